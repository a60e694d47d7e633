import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Diskkit 1.0

TestCase {
    id: testCase
    name: "BlCache"

    FakeService { id: um }
    FakeService { id: settings }
    FakeService { id: monit }
    QtObject {
        id: push
        signal messagesReceived(var messages)
    }

    Component {
        id: cacheComponent
        Viewkit.BlCache {}
    }

    SignalSpy { id: initializedSpy; signalName: "initialized" }

    property var cache

    function groupsReply() {
        return {"person_groups": [
        {"person_group_id": "ga", "name": "admin", "persons": ["a1"]},
        {"person_group_id": "go", "name": "observer", "persons": ["o1"]},
        {"person_group_id": "gi", "name": "isystem", "persons": []},
        {"person_group_id": "g1", "name": "Бухгалтерия", "persons": ["p1", "p2"]},
        {"person_group_id": "g2", "name": "Склад", "persons": ["p3"]}
        ]}
    }
    function personsReply() {
        return {"persons": [
            {"person_id": "a1", "person_group_id": "ga", "role": "ADMIN"},
            {"person_id": "o1", "person_group_id": "go", "role": "OBSERVER"},
            {"person_id": "p1", "person_group_id": "g1", "role": "USER", "has_certificate": true},
            {"person_id": "p2", "person_group_id": "g1", "role": "OPERATOR"},
            {"person_id": "p3", "person_group_id": "g2", "role": "USER"}
        ]}
    }

    function init() {
        um.reset()
        settings.reset()
        monit.reset()
        Services.userManagement = um
        Services.settingsX = settings
        Services.monitX = monit
        Services.push = push
        cache = createTemporaryObject(cacheComponent, testCase)
        Viewkit.Bl.cache = cache
        initializedSpy.target = cache
        initializedSpy.clear()
    }
    function cleanup() {
        Viewkit.Bl.cache = undefined
    }

    function signIn(role, myId, myGroup) {
        cache.me.id = myId
        cache.me.groupId = myGroup
        cache.me.role = role
        var result = {"ok": false, "error": undefined}
        cache.fillFromServer(function () { result.ok = true }, function (e) { result.error = e })
        um.reply("whoAmI", {"person_id": myId, "rights": ["WORKFLOW_TRANSFER"]})
        if (role === "ADMIN")
            um.reply("getAvailableRights", {"rights": ["ADMIN_OF_CHARGES"]})
        um.reply("getPersonGroups", groupsReply())
        if (role === "ADMIN" || role === "OBSERVER")
            um.reply("getGroupSchedulableWorkflowTypes", {"schedulable_workflow_types": [
                {"person_group_id": "g1", "workflow_types": ["queue"]}]})
        um.reply("getPersons", personsReply())
        if (role === "ADMIN")
            um.reply("getSchedulableWorkflowTypes", {"schedulable_workflow_types": [
                {"person_id": "p1", "workflow_types": ["queue"]}]})
        if (role === "ADMIN" || role === "OPERATOR")
            um.reply("getChangePersonRequests", {"change_person_requests": [
                {"change_person_request_id": "r1", "type": "CREATE", "person_group_id": "g1", "change_request": {"person_id": "p9"}},
                {"change_person_request_id": "r2", "type": "TRANSFER", "person_group_id": "g2", "change_request": {"person_id": "p3"}}]})
        compare(um.pending().length, 0)
        return result
    }

    function test_signIn_data() {
        return [
            {tag: "USER", role: "USER", calls: ["whoAmI", "getPersonGroups", "getPersons"]},
            {tag: "ADMIN", role: "ADMIN", calls: ["whoAmI", "getAvailableRights", "getPersonGroups",
                                                  "getGroupSchedulableWorkflowTypes", "getPersons",
                                                  "getSchedulableWorkflowTypes", "getChangePersonRequests"]},
            {tag: "OPERATOR", role: "OPERATOR", calls: ["whoAmI", "getPersonGroups", "getPersons", "getChangePersonRequests"]},
            {tag: "OBSERVER", role: "OBSERVER", calls: ["whoAmI", "getPersonGroups", "getGroupSchedulableWorkflowTypes", "getPersons"]}
        ]
    }
    function test_signIn(row) {
        var result = signIn(row.role, "p1", "g1")
        verify(result.ok)
        compare(initializedSpy.count, 1)
        compare(um.names(), row.calls)
        compare(um.calls[um.names().indexOf("getPersons")].args[0], ["a1", "o1", "p1", "p2", "p3"])
        compare(cache.personGroups.map(function (g) { return g.person_group_id }), ["g1", "g2"])
        compare(cache.specialGroupIds, ["ga", "gi", "go"])
        compare(cache.currentPerson.person_id, "p1")
        compare(cache.currentGroup.name, "Бухгалтерия")
        verify(cache.me.hasCertificate())
        verify(cache.me.hasWorkflowTransferRight())
        compare(cache.me[row.role === "USER" ? "user" : row.role.toLowerCase()], true)
        var creates = row.role === "ADMIN" || row.role === "OPERATOR" ? 1 : 0
        compare(cache.groupAccountCounters.g1, 2 + creates)
        compare(cache.groupAccountCounters.users, 3 + creates)
        compare(cache.groupAccountCounters.ga, 1)
        if (row.role === "ADMIN") {
            compare(cache.availableRights.rights, ["ADMIN_OF_CHARGES"])
            compare(cache.findPersonById("p1").schedulable_workflow_types, ["queue"])
            compare(cache.findPersonGroupById("g1").schedulable_workflow_types, ["queue"])
        }
    }

    function test_failureStopsTheChain() {
        cache.me.role = "USER"
        var error
        cache.fillFromServer(function () { fail("no success expected") }, function (e) { error = e })
        um.reply("whoAmI", {"person_id": "p1"})
        um.fail("getPersonGroups", {"code": 503, "category": "http"})
        compare(error.code, 503)
        compare(um.pending().length, 0)
        compare(initializedSpy.count, 0)
    }

    function test_queries() {
        signIn("ADMIN", "a1", "ga")
        compare(cache.getPersons().length, 5)
        compare(cache.getPersons({"usersFilter": true, "users": true}).map(function (p) { return p.person_id }), ["p1", "p2", "p3"])
        compare(cache.getPersons({"person_group_id": "g2"})[0].person_id, "p3")
        compare(cache.filterGroups("БУХ").length, 1)
        compare(cache.filterGroups("").length, 2)
        compare(cache.getPersonGroupName({"person_group_id": "go"}), "observer")
        compare(cache.getGroupOperator({"person_group_id": "g1"}).person_id, "p2")
        verify(!cache.hasOperator({"person_group_id": "g2"}))
        verify(!cache.hasOperator({}))
        compare(cache.getChangePersonRequests({"person_group_id": "g2"}).length, 1)
        compare(cache.getPersonChangeRequest({"person_id": "p3"}).change_person_request_id, "r2")
        compare(cache.findPersonById("p3", "g1"), undefined)
        compare(cache.getPersonsById(["p3", "zz"]).length, 1)
        compare(Viewkit.Bl.rolesFromGroupFilter({"person_group_id": "go"}), ["OBSERVER"])
    }

    function test_counters() {
        signIn("ADMIN", "a1", "ga")
        cache.updatePersons([cache.findPersonById("p3")], false)
        compare(cache.groupAccountCounters.g2, 1)
        // A new person joins its group's list and counter.
        cache.updatePersons([{"person_id": "p4", "person_group_id": "g2"}], false)
        compare(cache.groupAccountCounters.g2, 2)
        compare(cache.groupAccountCounters.users, 5)
        compare(cache.findPersonGroupById("g2").persons, ["p3", "p4"])
        // A person in a special group moves no "users".
        cache.updatePersons([{"person_id": "a2", "person_group_id": "ga"}], false)
        compare(cache.groupAccountCounters.ga, 2)
        compare(cache.groupAccountCounters.users, 5)
        // A "TRANSFER" request leaves the counters; a "CREATE" one moves them.
        cache.deleteChangePersonRequests(["r2"])
        compare(cache.groupAccountCounters.g2, 2)
        cache.updateChangePersonRequests([{"change_person_request_id": "r3", "type": "CREATE", "person_group_id": "g2"}])
        compare(cache.groupAccountCounters.g2, 3)
        compare(cache.groupAccountCounters.users, 6)
        cache.deleteChangePersonRequests(["r3"])
        compare(cache.groupAccountCounters.g2, 2)
        compare(cache.groupAccountCounters.users, 5)
        compare(cache.deletePersons([{"person_id": "p4", "person_group_id": "g2"}, {"person_id": "zz", "person_group_id": "g2"}]), ["p4"])
        compare(cache.groupAccountCounters.g2, 1)
        compare(cache.findPersonGroupById("g2").persons, ["p3"])
        cache.recalcGroupAccountCounters([cache.findPersonGroupById("g1")])
        compare(cache.groupAccountCounters.g1, 3)
        cache.deletePersonGroup(cache.findPersonGroupById("g1"))
        compare(cache.groupAccountCounters.users, 1)
        compare(cache.groupAccountCounters.g1, undefined)
    }

    // A person moved to another group leaves the old group's map, list and
    // counter.
    function test_transfer() {
        signIn("ADMIN", "a1", "ga")
        cache.updatePersons([{"person_id": "p3", "person_group_id": "g1", "role": "USER"}], false)
        compare(cache.groupAccountCounters.g2, 0)
        compare(cache.groupAccountCounters.g1, 4)
        compare(cache.groupAccountCounters.users, 4)
        compare(cache.findPersonGroupById("g2").persons, [])
        compare(cache.findPersonGroupById("g1").persons, ["p1", "p2", "p3"])
        compare(cache.findPersonById("p3", "g2"), undefined)
        compare(cache.getPersons({"person_group_id": "g1"}).length, 3)
    }

    function test_certificateExpiry() {
        var now = Math.floor(Date.now() / 1000)
        cache.alertCertificatePeriod = 0
        cache.updatePersonGroups([{"person_group_id": "g1", "name": "d"}], true)
        cache.updatePersons([{"person_id": "p1", "person_group_id": "g1", "certificate": {"not_after": now - 10}}], true)
        cache.recalcExpiringCertCounters()
        compare(cache.findPersonById("p1").certificate.expired, undefined)
        compare(cache.personGroups[0].expired_cert_count, 0)
        cache.alertCertificatePeriod = 3600
        cache.updatePersons([
            {"person_id": "p1", "person_group_id": "g1", "certificate": {"not_after": now - 10}},
            {"person_id": "p2", "person_group_id": "g1", "certificate": {"not_after": now + 3000, "pk_not_after": now + 60}},
            {"person_id": "p3", "person_group_id": "g1", "certificate": {"not_after": now + 7200}}], true)
        cache.recalcExpiringCertCounters()
        verify(cache.findPersonById("p1").certificate.expired)
        verify(!cache.findPersonById("p1").certificate.expiring)
        verify(cache.findPersonById("p2").certificate.expiring)
        verify(!cache.findPersonById("p3").certificate.expiring)
        compare(cache.personGroups[0].expiring_cert_count, 1)
        compare(cache.personGroups[0].expired_cert_count, 1)
    }

    function test_xmlSchemas() {
        var list
        cache.getXmlSchemas(function (l) { list = l })
        monit.reply("getXmlSchema", {"xml_schema": [{"id": 1, "removed": true}, {"id": 2}, {"id": 3, "removed": true}, {"id": 4}]})
        compare(list.map(function (s) { return s.id }), [2, 4, 1, 3])
        cache.getXmlSchemas(function (l) { list = l })
        compare(monit.pending().length, 0)
        cache.updateXmlSchema({"id": 2, "v": 2}, true)
        compare(cache.xmlSchemas.map(function (s) { return s.id }), [4, 1, 3, 2])
        cache.updateXmlSchema({"id": 1}, false)
        compare(cache.xmlSchemas.map(function (s) { return s.id }), [4, 1, 3, 2])
        cache.updateXmlSchema({"id": 5}, false)
        compare(cache.xmlSchemas.map(function (s) { return s.id }), [4, 1, 5, 3, 2])
    }

    function test_referenceBooks() {
        var got, failed = 0
        cache.loadServerRefs(["okved"], function (refs) { got = refs }, function () { ++failed })
        settings.reply("getReferenceBooks", {"refs": {"okved": [{"code": "1", "text": "a"}]}})
        compare(got.okved.length, 1)
        compare(cache.serverRefs.okved[0].text, "a")
        cache.loadServerRefs(["x"], undefined, function (e) { ++failed; compare(e, undefined) })
        settings.reply("getReferenceBooks", {})
        compare(failed, 1)
        compare(cache.loadServerRefS("unknown"), undefined)
        settings.syncReplies = {"getReferenceBooksS": {"success": true, "response": {"refs": {}}}}
        compare(cache.loadServerRefS("unknown"), undefined)
        compare(cache.serverRefs.unknown, undefined)
        settings.syncReplies = {"getReferenceBooksS": {"success": true, "response": {"refs": {"oktmo": [1]}}}}
        compare(cache.loadServerRefS("oktmo"), [1])
    }

    function test_userSettings() {
        var path = Extensions.userDataFolder + "/user_settings.json"
        Diskkit.removeFile(path)
        compare(cache.me.settings.loadUserSettingsFromFile(), undefined)
        verify(cache.me.settings.saveUserSettings("useMonitoringCounters", true))
        compare(cache.me.settings.useMonitoringCounters, true)
        compare(JSON.parse(Diskkit.readTextFile(path, "UTF-8")), {"useMonitoringCounters": true})
        var fresh = createTemporaryObject(cacheComponent, testCase)
        var revision = fresh.settingsRevision
        compare(fresh.me.settings.loadUserSettings("useMonitoringCounters"), true)
        // What is bound to the setting reads it again.
        verify(fresh.settingsRevision > revision)
        compare(fresh.me.settings.useMonitoringCounters, true)
        // A file that does not parse reads as empty and is written anew.
        Diskkit.createTextFile(path, "UTF-8", "{broken")
        ignoreWarning(/Файл настроек пользователя .* не разобран.*/)
        compare(fresh.me.settings.loadUserSettings("useMonitoringCounters"), undefined)
        ignoreWarning(/Файл настроек пользователя .* не разобран.*/)
        verify(fresh.me.settings.saveUserSettings("columns", ["a"]))
        compare(JSON.parse(Diskkit.readTextFile(path, "UTF-8")), {"columns": ["a"]})
    }

    function test_allowedOnDemand() {
        signIn("ADMIN", "a1", "ga")
        var error
        cache.getGroupAllowedWorkflows("nope", undefined, function (e) { error = e })
        compare(error, "getPersonGroupAllowedWorkflows: Ошибка, не найдена группа nope")
        cache.getPersonAllowedXmlSchemas("nope", undefined, function (e) { error = e })
        compare(error, "getPersonAllowedXmlSchemas: Ошибка, не найден пользователь nope")
        var got
        cache.getPersonAllowedWorkflows("p1", function (r) { got = r })
        um.reply("getPersonAllowedWorkflows", {"workflow_types": ["t"]})
        compare(cache.findPersonById("p1").allowedWorkflows.workflow_types, ["t"])
        cache.getPersonAllowedXmlSchemas("p1", function (r) { got = r })
        compare(monit.pending("getAvailableXmlSchemas")[0].args[0], "p1")
        monit.reply("getAvailableXmlSchemas", {"xml_schemas_info": [1]})
        cache.updateAllowedXmlSchemas("p1", [2])
        compare(cache.findPersonById("p1").xmlSchemas.xml_schemas_info, [2])
    }
}

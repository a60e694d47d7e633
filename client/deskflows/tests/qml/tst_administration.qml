import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

TestCase {
    id: testCase
    name: "Administration"

    Deskflows.QmlRequestFactory { id: factory; baseUrl: peerUrl }
    Deskflows.AdminService { id: admin; requestFactory: factory }
    Deskflows.UserManagement { id: users; requestFactory: factory }

    function awaitCall(call) {
        var outcome = { done: false }
        call(function (response) { outcome.done = true; outcome.response = response },
             function (error) { outcome.done = true; outcome.error = error })
        tryVerify(function () { return outcome.done }, 10000)
        return outcome
    }

    function test_calls_data() {
        var A = function (method) { return "/nuvex/orvo/service/admin/proto/Admin?method=" + method + "&format=json" }
        var U = "/nuvex/orvo/service/user_management/"
        return [
            { tag: "getHolidays", call: function (o, e) { admin.getHolidays(o, e) }, path: A("getHolidays"), body: {} },
            { tag: "checkCaFiles", call: function (o, e) { admin.checkCaFiles(o, e) }, path: A("checkCaFiles"), body: {} },
            { tag: "selftest", call: function (o, e) { admin.selftest(o, e) }, path: A("selftest"), body: {} },
            { tag: "deleteCertificate", call: function (o, e) { admin.deleteCertificate(["c1"], o, e) }, path: A("deleteCertificate"), body: { "entity_ids": ["c1"] } },
            { tag: "removeCa", call: function (o, e) { admin.removeCa("ca-1", o, e) }, path: A("removeCa"), body: { "ca_id": "ca-1" } },
            { tag: "createCa", call: function (o, e) { admin.createCa({ "name": "CA" }, o, e) }, path: A("createCa"), body: { "name": "CA" } },
            { tag: "whoAmI", call: function (o, e) { users.whoAmI(o, e) }, path: U + "whoAmI", method: "GET" },
            { tag: "createPerson", call: function (o, e) { users.createPerson({ "login": "l" }, o, e) }, path: U + "createPerson", body: { "login": "l" } },
            { tag: "createBranch", call: function (o, e) { users.createBranch({ "name": "Филиал" }, o, e) }, path: U + "createBranch", body: { "name": "Филиал" } },
            { tag: "getPersonGroups", call: function (o, e) { users.getPersonGroups(["g"], o, e) }, path: U + "getPersonGroups", body: { "ids": ["g"] } },
            { tag: "deletePersonGroup", call: function (o, e) { users.deletePersonGroup(["g"], o, e) }, path: U + "deletePersonGroup", body: { "group_ids": ["g"] } },
            { tag: "setPersonRights", call: function (o, e) { users.setPersonRights("p", ["R"], o, e) }, path: U + "setPersonRights", body: { "person_id": "p", "rights": ["R"] } },
            { tag: "getPersonWorkflowSlots", call: function (o, e) { users.getPersonWorkflowSlots("s", "20261217", "t", o, e) }, path: U + "getPersonWorkflowSlots",
              body: { "schedule_id": "s", "day": "20261217", "schedule_timeslot_id": "t" } },
            { tag: "generateSlots", call: function (o, e) { users.generateSlots("s", 1, 2, o, e) }, path: U + "generateSlots",
              body: { "schedule_id": "s", "interval": { "start": 1, "end": 2 } } },
        ]
    }

    function test_calls(data) {
        var outcome = awaitCall(data.call)
        compare(outcome.error, undefined)
        compare(outcome.response.method, data.method || "POST")
        compare(outcome.response.path, data.path)
        if (data.body !== undefined)
            compare(JSON.parse(outcome.response.body), data.body)
    }

    function test_a_failing_self_test_is_not_logged() {
        var saved = admin.baseUrl
        admin.baseUrl = "/reply?status=500&body=selftest-failed-marker&x="
        var outcome = awaitCall(function (o, e) { admin.selftest(o, e) })
        admin.baseUrl = saved
        verify(outcome.error !== undefined)
        awaitCall(function (o, e) { factory.get("/reply?status=500&body=other-failure-marker", undefined, o, e) })
        tryVerify(function () { return processLog.text().indexOf("other-failure-marker") >= 0 }, 5000)
        verify(processLog.text().indexOf("selftest-failed-marker") < 0)
    }

    function test_persons_and_all_requests() {
        // Every path of this factory gets one canned reply.
        var body = JSON.stringify({ "persons": [{ "person_id": "p" }], "change_person_requests": [{ "id": "r" }] })
        var canned = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.QmlRequestFactory {}", testCase)
        canned.baseUrl = peerUrl + "/reply?status=200&body=" + encodeURIComponent(body) + "&x="
        var stub = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.UserManagement {}", testCase)
        stub.requestFactory = canned
        var outcome = awaitCall(function (o, e) { stub.getPersonsAndAllRequests(["p"], o, e) })
        compare(outcome.error, undefined)
        compare(outcome.response.persons[0].person_id, "p")
        compare(outcome.response.change_person_requests[0].id, "r")

        canned.baseUrl = peerUrl + "/reply?status=500&body=x&x="
        var failures = 0
        var failed = awaitCall(function (o, e) { stub.getPersonsAndAllRequests(["p"], o, function (err) { ++failures; e(err) }) })
        wait(100)
        compare(failed.response, undefined)
        compare(failures, 1)
        stub.destroy()
        canned.destroy()
    }
}

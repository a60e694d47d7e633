import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

TestCase {
    id: testCase
    name: "BlPushManager"

    FakeService { id: um }
    QtObject {
        id: push
        signal messagesReceived(var messages)
    }
    QtObject {
        id: window
        property var notices: []
        function notify(level, text, error) {
            notices.push([level, text, error])
        }
    }

    Component {
        id: cacheComponent
        Viewkit.BlCache {}
    }

    SignalSpy { id: updatedSpy; target: Viewkit.BlPushManager; signalName: "blCacheUpdated" }
    SignalSpy { id: messagesSpy; target: Viewkit.BlPushManager; signalName: "messagesReceived" }

    property var cache

    function init() {
        um.reset()
        Services.userManagement = um
        Services.push = push
        Controls.Utils.mainWindow = window
        window.notices = []
        cache = createTemporaryObject(cacheComponent, testCase)
        Viewkit.Bl.cache = cache
        cache.updatePersonGroups([{"person_group_id": "g1", "name": "Бухгалтерия", "persons": ["p1", "p2"]}], true)
        cache.updatePersons([{"person_id": "p1", "person_group_id": "g1"}, {"person_id": "p2", "person_group_id": "g1"}], true)
        cache.updateChangePersonRequests([
            {"change_person_request_id": "r1", "type": "CREATE", "person_group_id": "g1"},
            {"change_person_request_id": "r2", "type": "TRANSFER", "person_group_id": "g1"}])
        updatedSpy.clear()
        messagesSpy.clear()
    }
    function cleanup() {
        Controls.Utils.mainWindow = undefined
        Viewkit.Bl.cache = undefined
    }

    function test_notificationsOnly() {
        push.messagesReceived([{"type": "notification", "text": "a"}, {"type": "workflow"}, {"type": "notification", "text": "b"}])
        compare(messagesSpy.count, 1)
        compare(messagesSpy.signalArguments[0][0].map(function (m) { return m.text }), ["a", "b"])
        compare(updatedSpy.count, 0)
    }

    function test_personCreatedFromRequest() {
        push.messagesReceived([{"type": "person", "subtype": "created", "person_id": "p3", "person_group_id": "g1",
                                "change_person_request_id": "r1"}])
        compare(cache.changePersonRequests.length, 1)
        compare(um.pending("getPersons")[0].args[0], ["p3"])
        um.reply("getPersons", {"persons": [{"person_id": "p3", "person_group_id": "g1"}]})
        compare(updatedSpy.count, 1)
        var changes = updatedSpy.signalArguments[0][0]
        compare(changes.change_person_requests.forDelete, ["r1"])
        compare(changes.persons.forUpdate[0].person_id, "p3")
        compare(cache.groupAccountCounters.g1, 3)
        compare(cache.findPersonGroupById("g1").persons, ["p1", "p2", "p3"])
    }

    function test_personDeletedWithRequest() {
        push.messagesReceived([{"type": "person", "subtype": "deleted", "person_id": "p2", "person_group_id": "g1",
                                "change_person_request_id": "r2"}])
        compare(updatedSpy.count, 1)
        var changes = updatedSpy.signalArguments[0][0]
        compare(changes.persons.forDelete, ["p2"])
        compare(changes.change_person_requests, {})
        compare(cache.changePersonRequests.map(function (r) { return r.change_person_request_id }), ["r1"])
        compare(um.calls.length, 0)
    }

    function test_requestDeletedNotCached() {
        push.messagesReceived([{"type": "change_person_request", "subtype": "deleted", "change_person_request_id": "zz"}])
        compare(updatedSpy.count, 1)
        compare(updatedSpy.signalArguments[0][0].change_person_requests.forDelete, undefined)
    }

    function test_requestChanged() {
        push.messagesReceived([{"type": "change_person_request", "subtype": "changed", "change_person_request_id": "r2"}])
        compare(updatedSpy.count, 0)
        um.reply("getChangePersonRequests", {"change_person_requests": [
            {"change_person_request_id": "r2", "type": "TRANSFER", "person_group_id": "g1", "state": "REJECTED"}]})
        compare(updatedSpy.count, 1)
        compare(updatedSpy.signalArguments[0][0].change_person_requests.forUpdate[0].state, "REJECTED")
    }

    function test_timeslots() {
        push.messagesReceived([{"type": "schedule_timeslot", "subtype": "created", "schedule_timeslot_id": 1},
                               {"type": "schedule_timeslot", "subtype": "deleted", "schedule_timeslot_id": 2}])
        compare(updatedSpy.count, 1)
        compare(updatedSpy.signalArguments[0][0].schedule_timeslots, {"incoming": true, "forUpdate": [1], "forDelete": [2]})
        compare(cache.changePersonRequests.length, 2)
    }

    // A later batch waits for the earlier one's reload, so a person it
    // deletes stays deleted.
    function test_overlappingBatches() {
        push.messagesReceived([{"type": "person", "subtype": "changed", "person_id": "p2", "person_group_id": "g1"}])
        push.messagesReceived([{"type": "person", "subtype": "deleted", "person_id": "p2", "person_group_id": "g1"}])
        compare(um.pending().length, 1)
        verify(cache.findPersonById("p2") !== undefined)
        um.reply("getPersons", {"persons": [{"person_id": "p2", "person_group_id": "g1", "last_name": "Старое"}]})
        compare(updatedSpy.count, 2)
        compare(updatedSpy.signalArguments[0][0].persons.forUpdate[0].person_id, "p2")
        compare(updatedSpy.signalArguments[1][0].persons.forDelete, ["p2"])
        compare(cache.findPersonById("p2"), undefined)
        compare(cache.groupAccountCounters.g1, 2)
    }

    // A failed reload is reported; the rest of the batch still runs and
    // what was applied is told.
    function test_failingReload() {
        push.messagesReceived([
            {"type": "change_person_request", "subtype": "deleted", "change_person_request_id": "r1"},
            {"type": "change_person_request", "subtype": "changed", "change_person_request_id": "r2"},
            {"type": "person", "subtype": "deleted", "person_id": "p1", "person_group_id": "g1"},
            {"type": "person", "subtype": "changed", "person_id": "p2", "person_group_id": "g1"}])
        um.fail("getChangePersonRequests", {"code": 503, "category": "http"})
        compare(window.notices.length, 1)
        compare(window.notices[0][0], "critical")
        compare(window.notices[0][1], "Ошибка при получении данных с сервера: ")
        compare(window.notices[0][2].code, 503)
        um.fail("getPersons", {"code": 7, "category": "curl"})
        compare(window.notices.length, 2)
        compare(updatedSpy.count, 1)
        var changes = updatedSpy.signalArguments[0][0]
        compare(changes.change_person_requests.forDelete, ["r1"])
        compare(changes.change_person_requests.forUpdate, undefined)
        compare(changes.persons.forDelete, ["p1"])
        compare(changes.persons.forUpdate, undefined)
        // The next batch runs.
        push.messagesReceived([{"type": "person", "subtype": "deleted", "person_id": "p2", "person_group_id": "g1"}])
        compare(updatedSpy.count, 2)
    }
}

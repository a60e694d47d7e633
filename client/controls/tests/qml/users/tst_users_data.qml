import QtQuick 2.15
import QtTest 1.2
import "../../../qml/UsersTab/UsersData.js" as UsersData

TestCase {
    name: "UsersData"

    readonly property var bl: ({
        "accountStates": {"new": "Новая", "notActive": "Не активна", "active": "Активна", "blocked": "Заблокирована",
                          "toTransfer": "К переносу", "toRemove": "К удалению"},
        "changePersonRequest": {"types": {"create": "CREATE", "transfer": "TRANSFER", "remove": "REMOVE"},
                                "states": {"new": "NEW", "rejected": "REJECTED"}},
        "userRoleUser": "USER",
        "getPersonFio": function(p) { return [p.last_name, p.first_name].filter(function(x) { return x }).join(" ") },
        "groupName": function(id) { return id === undefined ? "" : "Группа " + id },
        "certRequestText": function(s) { return s === "created" ? "Создан" : "" },
        "pkNotAfter": function(cert) { return cert.not_after },
        "dateText": function(utc) { return "d" + utc },
        "dateTimeText": function(utc) { return "t" + utc }
    })

    function person(id, login, extra) {
        var p = {"person_id": id, "role": "USER", "login": login, "last_name": "Ф" + id, "first_name": "И",
                 "person_group_id": 1, "created_at": 100 + id, "blocked": false}
        for (var k in extra)
            p[k] = extra[k]
        return p
    }

    function test_creation_request_row() {
        var request = {"change_person_request_id": 9, "type": "CREATE", "state": "NEW", "person_group_id": 2,
                       "change_request": {"login": "new.user", "last_name": "Новый"}}
        var entries = UsersData.merge([person(1, "a")], [request])
        compare(entries.length, 2)
        var row = UsersData.makeRow(entries[1], bl)
        compare(row.stateName, "Новая")
        compare(row.createdAt, "")
        compare(row.certRequestStateName, "")
        compare(row.userRole, "USER")
        compare(row.group, "Группа 2")
        request.state = "REJECTED"
        UsersData.updateRequests(entries, [request], bl)
        compare(entries.length, 2)
        compare(UsersData.makeRow(entries[1], bl).stateName, "Не активна")
    }

    function test_request_of_a_person_and_its_removal() {
        var logged = []
        var entries = UsersData.merge([person(1, "a", {"blocked": true})],
                                      [{"change_person_request_id": 5, "type": "TRANSFER", "state": "NEW",
                                        "change_request": {"person_id": 1}},
                                       {"change_person_request_id": 6, "type": "REMOVE", "state": "NEW",
                                        "change_request": {"person_id": 42}}],
                                      function(t) { logged.push(t) })
        compare(entries.length, 1)
        compare(logged, ["Не найден пользователь для change_person_request, person_id: 42 requestId: 6"])
        compare(UsersData.makeRow(entries[0], bl).stateName, "К переносу")
        UsersData.deleteRequests(entries, [5])
        compare(entries.length, 1)
        compare(UsersData.makeRow(entries[0], bl).stateName, "Заблокирована")
        compare(UsersData.indexOfRequest(entries, undefined), -1)
    }

    function test_person_changes() {
        var entries = UsersData.merge([person(1, "a"), person(2, "b")], [])
        UsersData.updatePersons(entries, [person(2, "b2"), person(3, "c")])
        compare(entries.map(function(e) { return e.person.login }), ["a", "b2", "c"])
        UsersData.deletePersons(entries, [1])
        compare(UsersData.indexOfPerson(entries, 1), -1)
        compare(UsersData.indexOfPerson(entries, 3), 1)
    }

    function test_search_ignores_case() {
        var row = UsersData.makeRow({"person": person(1, "Ivan.Petrov")}, bl)
        verify(UsersData.matches(row, "PETR", {}))
        verify(!UsersData.matches(row, "sidorov", {}))
        verify(UsersData.matches(row, "", {"status": "Активна"}))
        verify(!UsersData.matches(row, "", {"status": "Новая"}))
    }

    function test_sort_puts_empty_values_first_when_ascending() {
        var rows = [{"v": 3}, {"v": undefined}, {"v": 1}]
        compare(UsersData.sortRows(rows, "v", true).map(function(r) { return r.v }), [undefined, 1, 3])
        compare(UsersData.sortRows(rows, "v", false).map(function(r) { return r.v }), [3, 1, undefined])
    }

    function test_selection_survives_by_identity() {
        var a = {"person": person(1, "a")}
        var b = {"person": person(2, "b")}
        var rows = [UsersData.makeRow(b, bl), UsersData.makeRow({"person": person(1, "a-changed")}, bl)]
        compare(UsersData.selectedIndexes(rows, [a]), [1])
        compare(UsersData.selectedIndexes(rows, [{"person": person(7, "x")}]), [])
    }

    function test_certificate_columns() {
        var row = UsersData.makeRow({"person": person(1, "a", {"certificate": {"not_after": 500, "expired": true},
                                                                "certificate_request_status": "created"})}, bl)
        compare(row.certNotAfter, "d500")
        compare(row.certNotAfterUtc, 500)
        verify(row.certExpired)
        verify(!row.certExpiring)
        compare(row.certRequestStateName, "Создан")
        compare(UsersData.makeRow({"person": person(2, "b")}, bl).certNotAfter, "")
    }
}

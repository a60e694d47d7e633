// Gallery page: the user accounts table with a request row, blocked and
// expiring accounts, and a selected row whose certificate has expired.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Rectangle {
    width: 1240
    height: 460
    color: "#eeeeee"

    Viewkit.BlCache { id: cache }

    Controls.DialogBanner {
        width: parent.width
        title: "Учетные записи пользователей"
        subtitle: "Запрос на создание, блокировка, срок сертификата, выбранные строки"
    }

    Controls.UsersTab {
        id: users
        objectName: "users"
        x: 20
        y: 85
        width: 1200
        height: 355
    }

    Component.onCompleted: {
        cache.updatePersonGroups([{"person_group_id": 10, "name": "Отдел продаж"},
                                  {"person_group_id": 11, "name": "Бухгалтерия"}], true)
        Viewkit.Bl.cache = cache
        var day = 86400
        var person = function (id, role, login, last, first, middle, extra) {
            var p = {"person_id": id, "role": role, "login": login, "last_name": last, "first_name": first,
                     "middle_name": middle, "person_group_id": 10, "created_at": 1735725600 + id * day,
                     "certificate_request_status": "created",
                     "certificate": {"not_after": 1798718400, "expiring": false, "expired": false}}
            for (var k in extra)
                p[k] = extra[k]
            return p
        }
        users.assignData([
            person(1, "ADMIN", "a.belova", "Белова", "Анна", "Сергеевна", {}),
            person(2, "USER", "i.ivanov", "Иванов", "Иван", "Петрович",
                   {"certificate": {"not_after": 1735725600, "expired": true}}),
            person(3, "OBSERVER", "p.petrov", "Петров", "Пётр", "", {"blocked": true}),
            person(4, "USER", "s.sidorova", "Сидорова", "Светлана", "Олеговна",
                   {"person_group_id": 11, "certificate": {"not_after": 1767225600, "expiring": true}}),
            person(5, "OPERATOR", "o.orlov", "Орлов", "Олег", "", {"certificate": undefined,
                                                                 "certificate_request_status": "no_data"}),
            person(6, "GENERAL_ADMIN", "g.glavnov", "Главнов", "Глеб", "", {"person_group_id": 11})
        ], [{"change_person_request_id": 50, "type": "CREATE", "state": "NEW", "person_group_id": 11,
             "change_request": {"login": "n.novikova", "last_name": "Новикова", "first_name": "Ольга"}}])
        // Selected, once the rows are shown: the account whose certificate
        // has expired.
        Qt.callLater(users.selectPerson, {"person_id": 2})
    }
}

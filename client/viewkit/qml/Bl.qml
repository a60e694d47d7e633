// The business vocabulary of the administration screens and shared
// controls: roles, special groups, request, account and flow states,
// rights, HTTP defaults and person functions; `cache` is the application's
// one business-data cache, assigned by the client at start.
pragma Singleton
import QtQuick 2.15

QtObject {
    id: bl

    property var cache

    readonly property QtObject userRoles: QtObject {
        readonly property string user: "USER"
        readonly property string observer: "OBSERVER"
        readonly property string admin: "ADMIN"
        readonly property string informationSystem: "INFORMATION_SYSTEM"
        readonly property string generalAdmin: "GENERAL_ADMIN"
        readonly property string operator: "OPERATOR"

        readonly property Dictionary rolesInfo: Dictionary {
            ListModel {
                ListElement { code: "USER"; text: qsTr("Пользователь") }
                ListElement { code: "OBSERVER"; text: qsTr("Обозреватель") }
                ListElement { code: "ADMIN"; text: qsTr("Администратор") }
                ListElement { code: "INFORMATION_SYSTEM"; text: qsTr("Информационная система") }
                ListElement { code: "GENERAL_ADMIN"; text: qsTr("Главный администратор") }
                ListElement { code: "OPERATOR"; text: qsTr("Оператор") }
            }
        }

        function addRole(code, dbRole, text) {
            rolesInfo.append({"code": code, "dbRole": dbRole, "text": text})
        }
        function addRoleInfo(code, propertyName, value) {
            var index = rolesInfo.findIndex(code)
            if (index >= 0)
                rolesInfo.setProperty(index, propertyName, value)
        }
    }

    readonly property var adminGroupName: ({"dbName": "admin", "businesName": qsTr("Администраторы")})
    readonly property var isystemGroupName: ({"dbName": "isystem", "businesName": qsTr("Информационные системы")})
    readonly property var observerGroupName: ({"dbName": "observer", "businesName": qsTr("Обозреватели")})

    readonly property QtObject changePersonRequest: QtObject {
        readonly property var types: ({"create": "CREATE", "transfer": "TRANSFER", "remove": "REMOVE"})
        readonly property var states: ({"new": "NEW", "rejected": "REJECTED"})
        readonly property Dictionary typesInfo: Dictionary {
            ListModel {
                ListElement { code: "CREATE"; text: qsTr("Создание нового пользователя") }
                ListElement { code: "TRANSFER"; text: qsTr("Перенос пользователя") }
                ListElement { code: "REMOVE"; text: qsTr("Удаление пользователя") }
            }
        }
        readonly property Dictionary statesInfo: Dictionary {
            ListModel {
                ListElement { code: "NEW"; text: qsTr("Новая") }
                ListElement { code: "REJECTED"; text: qsTr("Отклонена") }
            }
        }
    }

    readonly property var accountStates: ({
        "new": qsTr("Новая"), "notActive": qsTr("Не активна"), "active": qsTr("Активна"),
        "blocked": qsTr("Заблокирована"), "toTransfer": qsTr("К переносу"), "toRemove": qsTr("К удалению")
    })

    readonly property QtObject certRequestStates: QtObject {
        readonly property string noData: "no_data"
        readonly property string dataFilled: "data_filled"
        readonly property string created: "created"
        readonly property string downloaded: "downloaded"
        readonly property string approved: "approved_by_operator"
        readonly property Dictionary info: Dictionary {
            ListModel {
                ListElement { code: "no_data"; text: qsTr("Нет данных") }
                ListElement { code: "data_filled"; text: qsTr("Данные заполнены") }
                ListElement { code: "created"; text: qsTr("Создан") }
                ListElement { code: "downloaded"; text: qsTr("Выгружен") }
                ListElement { code: "approved_by_operator"; text: qsTr("Согласовано оператором") }
            }
        }
    }

    readonly property var timeSlotStates: ({"booked": "BOOKED", "preBooked": "PRE-BOOKED", "free": "FREE", "final": "FINAL"})

    readonly property QtObject internalFlowStates: QtObject {
        readonly property string modification: "MODIFICATION"
        readonly property string approval: "APPROVAL"
        readonly property string approved: "APPROVED"
        readonly property Dictionary info: Dictionary {
            textRole: "name"
            ListModel {
                ListElement { code: "MODIFICATION"; name: qsTr("На доработке"); icon: "../img/in_work.png"; historyStatus: qsTr("Направлен на доработку") }
                ListElement { code: "APPROVAL"; name: qsTr("На утверждении"); icon: "../img/new.png"; historyStatus: qsTr("Направлен на утверждение") }
                ListElement { code: "APPROVED"; name: qsTr("Утвержден"); icon: "../img/ended_ok.png"; historyStatus: qsTr("Утвержден") }
            }
        }
    }

    readonly property var rights: ({
        "adminOfCharges": "ADMIN_OF_CHARGES", "generalAdminOfCharges": "GENERAL_ADMIN_OF_CHARGES",
        "workflowTransfer": "WORKFLOW_TRANSFER", "noSendingToSmev": "NO_SENDING_TO_SMEV",
        "sendingToSmev": "SENDING_TO_SMEV"
    })

    readonly property var http: ({"connectTimeoutSec": 20, "timeoutSec": 120})

    readonly property var cleanPkcs10Data: ({
        "snils": "", "innfl": "", "inn": "", "email": "", "street": "", "locality": "", "state": "77",
        "ogrn": "", "organization_name": "", "common_name": "", "title": ""
    })
    // A sample organisation's data (no real one): the test fixtures of the
    // certificate request screens fill their forms from it.
    readonly property var defaultPkcs10Data: ({
        "snils": "11223344595", "innfl": "770312345678", "inn": "7703123457", "email": "sample@example.org",
        "street": "ул. Образцовая, д. 1", "locality": "г. Москва", "state": "77", "ogrn": "1027700123450",
        "organization_name": "ООО \"Образец\"", "common_name": "ООО \"Образец\"", "title": "Директор"
    })

    readonly property string downloadFileMsg: qsTr("Подождите, выполняется сохранение файлов")
    readonly property string informSystem: qsTr("Информационная система")

    function _findIndex(list, member, id) {
        if (!list)
            return -1
        for (var i = 0; i < list.length; ++i)
            if (list[i] && list[i][member] === id)
                return i
        return -1
    }
    function findPersonIndexById(persons, personId) {
        return _findIndex(persons, "person_id", personId)
    }
    function findPersonById(persons, personId) {
        var index = findPersonIndexById(persons, personId)
        return index < 0 ? undefined : persons[index]
    }
    function findXmlSchemaIndexById(xmlSchemas, id) {
        return _findIndex(xmlSchemas, "id", id)
    }
    function findXmlSchemaById(xmlSchemas, id) {
        var index = findXmlSchemaIndexById(xmlSchemas, id)
        return index < 0 ? undefined : xmlSchemas[index]
    }

    function getBusinesPersonGroupName(personGroup) {
        if (!personGroup)
            return ""
        var specials = [adminGroupName, isystemGroupName, observerGroupName]
        for (var i = 0; i < specials.length; ++i)
            if (personGroup.name === specials[i].dbName)
                return specials[i].businesName
        return personGroup.name
    }

    function getPersonFio(person) {
        if (!person)
            return ""
        if (person.role === userRoles.informationSystem)
            return person.first_name ? person.first_name : ""
        var parts = []
        var names = [person.last_name, person.first_name, person.middle_name]
        for (var i = 0; i < names.length; ++i)
            if (names[i])
                parts.push(names[i])
        return parts.join(" ")
    }

    function getPersonShortFio(person) {
        if (!person)
            return ""
        return (person.last_name ? person.last_name : "") + " "
                + (person.first_name ? person.first_name.charAt(0) + "." : "")
                + (person.middle_name ? person.middle_name.charAt(0) + "." : "")
    }

    function rolesFromGroupFilter(group) {
        if (!group)
            return []
        if (group.users)
            return [userRoles.user]
        var id = group.person_group_id
        if (cache) {
            if (cache.groupAdmins && id === cache.groupAdmins.person_group_id)
                return [userRoles.admin, userRoles.generalAdmin]
            if (cache.groupInformationSystems && id === cache.groupInformationSystems.person_group_id)
                return [userRoles.informationSystem]
            if (cache.groupObservers && id === cache.groupObservers.person_group_id)
                return [userRoles.observer]
        }
        return id !== undefined && id !== null && id !== "" ? [userRoles.user] : []
    }

    function isMe(person) {
        return !!person && !!cache && person.person_id === cache.me.id
    }
    function checkRight(person, right) {
        return !!person && Array.isArray(person.rights) && person.rights.indexOf(right) >= 0
    }
    function _hasAnyRight(person, list) {
        for (var i = 0; i < list.length; ++i)
            if (checkRight(person, list[i]))
                return true
        return false
    }
    function hasInternalDocflowRights(person) {
        return _hasAnyRight(person, [rights.workflowTransfer, rights.noSendingToSmev, rights.sendingToSmev])
    }
    function hasInternalDocflowRightsNoTransfer(person) {
        return _hasAnyRight(person, [rights.noSendingToSmev, rights.sendingToSmev])
    }
    function pkNotBefore(cert) {
        return cert.pk_not_before !== undefined && cert.pk_not_before !== null ? cert.pk_not_before : cert.not_before
    }
    function pkNotAfter(cert) {
        return cert.pk_not_after !== undefined && cert.pk_not_after !== null ? cert.pk_not_after : cert.not_after
    }
}

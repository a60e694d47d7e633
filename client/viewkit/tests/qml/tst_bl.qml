import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

TestCase {
    name: "Bl"

    function test_roles() {
        var r = Viewkit.Bl.userRoles
        compare(r.user, "USER")
        compare(r.generalAdmin, "GENERAL_ADMIN")
        compare(r.rolesInfo.value("OPERATOR"), "Оператор")
        compare(r.rolesInfo.value("INFORMATION_SYSTEM"), "Информационная система")
        r.addRoleInfo("ADMIN", "icon", "admin.png")
        compare(r.rolesInfo.roleText("icon", "ADMIN"), "admin.png")
        r.addRoleInfo("NOBODY", "icon", "x.png")
        compare(r.rolesInfo.findIndex("NOBODY"), -1)
    }

    function test_states() {
        compare(Viewkit.Bl.changePersonRequest.typesInfo.value("TRANSFER"), "Перенос пользователя")
        compare(Viewkit.Bl.changePersonRequest.statesInfo.value("REJECTED"), "Отклонена")
        compare(Viewkit.Bl.certRequestStates.info.value("approved_by_operator"), "Согласовано оператором")
        compare(Viewkit.Bl.internalFlowStates.info.roleText("historyStatus", "APPROVAL"), "Направлен на утверждение")
        compare(Viewkit.Bl.internalFlowStates.info.roleText("icon", "APPROVED"), "../img/ended_ok.png")
        compare(Viewkit.Bl.accountStates.toTransfer, "К переносу")
        compare(Viewkit.Bl.timeSlotStates.preBooked, "PRE-BOOKED")
        compare(Viewkit.Bl.http.connectTimeoutSec, 20)
        compare(Viewkit.Bl.http.timeoutSec, 120)
        compare(Object.keys(Viewkit.Bl.cleanPkcs10Data).join(","),
                "snils,innfl,inn,email,street,locality,state,ogrn,organization_name,common_name,title")
        compare(Viewkit.Bl.cleanPkcs10Data.state, "77")
        compare(Object.keys(Viewkit.Bl.defaultPkcs10Data).join(","), Object.keys(Viewkit.Bl.cleanPkcs10Data).join(","))
        verify(Viewkit.Validator.inn(Viewkit.Bl.defaultPkcs10Data.inn))
        verify(Viewkit.Validator.snils(Viewkit.Bl.defaultPkcs10Data.snils))
        verify(Viewkit.Validator.ogrn(Viewkit.Bl.defaultPkcs10Data.ogrn))
    }

    function test_personNames() {
        var Bl = Viewkit.Bl
        compare(Bl.getPersonShortFio({"first_name": "Иван", "middle_name": "Петрович"}), " И.П.")
        compare(Bl.getPersonShortFio({"last_name": "Сидоров", "first_name": "Иван"}), "Сидоров И.")
        compare(Bl.getPersonFio({"role": "INFORMATION_SYSTEM", "last_name": "x"}), "")
        compare(Bl.getPersonFio({"role": "INFORMATION_SYSTEM", "first_name": "ЕГИСЗ"}), "ЕГИСЗ")
        compare(Bl.getPersonFio({"role": "USER", "last_name": "Сидоров", "middle_name": "Петрович"}), "Сидоров Петрович")
        compare(Bl.getBusinesPersonGroupName({"name": "observer"}), "Обозреватели")
        compare(Bl.getBusinesPersonGroupName({"name": "Бухгалтерия"}), "Бухгалтерия")
        compare(Bl.getBusinesPersonGroupName(undefined), "")
    }

    function test_rights() {
        var Bl = Viewkit.Bl
        verify(!Bl.hasInternalDocflowRights({}))
        verify(!Bl.hasInternalDocflowRights({"rights": []}))
        verify(Bl.hasInternalDocflowRights({"rights": ["WORKFLOW_TRANSFER"]}))
        verify(!Bl.hasInternalDocflowRightsNoTransfer({"rights": ["WORKFLOW_TRANSFER"]}))
        verify(Bl.hasInternalDocflowRightsNoTransfer({"rights": ["SENDING_TO_SMEV"]}))
        verify(Bl.checkRight({"rights": ["ADMIN_OF_CHARGES"]}, Bl.rights.adminOfCharges))
        compare(Bl.pkNotAfter({"not_after": 5}), 5)
        compare(Bl.pkNotAfter({"not_after": 5, "pk_not_after": 3}), 3)
        compare(Bl.findPersonIndexById([{"person_id": "1"}, {"person_id": "2"}], "2"), 1)
        compare(Bl.findXmlSchemaById([{"id": 4}], 5), undefined)
    }

    function test_rolesFromGroupFilter() {
        var Bl = Viewkit.Bl
        var saved = Bl.cache
        Bl.cache = {"groupAdmins": {"person_group_id": "a"}, "groupObservers": {"person_group_id": "o"},
                    "groupInformationSystems": {"person_group_id": "i"}, "me": {"id": "7"}}
        compare(Bl.rolesFromGroupFilter(undefined), [])
        compare(Bl.rolesFromGroupFilter({"usersFilter": true, "users": true}), ["USER"])
        compare(Bl.rolesFromGroupFilter({"person_group_id": "a"}), ["ADMIN", "GENERAL_ADMIN"])
        compare(Bl.rolesFromGroupFilter({"person_group_id": "i"}), ["INFORMATION_SYSTEM"])
        compare(Bl.rolesFromGroupFilter({"person_group_id": "o"}), ["OBSERVER"])
        compare(Bl.rolesFromGroupFilter({"person_group_id": "d"}), ["USER"])
        compare(Bl.rolesFromGroupFilter({"name": "no id"}), [])
        verify(Bl.isMe({"person_id": "7"}))
        verify(!Bl.isMe({"person_id": "8"}))
        Bl.cache = saved
    }
}

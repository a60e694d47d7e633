// Persons, operators, administrators, observers and information systems,
// person groups and allowed workflows, change requests, rights, branches,
// offices and schedules, on plain paths of the platform server.
import QtQuick 2.7

BaseQmlService {
    readonly property string prefix: "/nuvex/orvo/service/user_management/"

    function whoAmI(onSuccess, onError) { getDirectly(prefix + "whoAmI", onSuccess, onError) }
    function getAvailableRights(onSuccess, onError) { getDirectly(prefix + "getAvailableRights", onSuccess, onError) }
    function createPerson(request, onSuccess, onError) { postDirectly(prefix + "createPerson", request, onSuccess, onError) }
    function createOperator(request, onSuccess, onError) { postDirectly(prefix + "createOperator", request, onSuccess, onError) }
    function createAdmin(request, onSuccess, onError) { postDirectly(prefix + "createAdmin", request, onSuccess, onError) }
    function createObserver(request, onSuccess, onError) { postDirectly(prefix + "createObserver", request, onSuccess, onError) }
    function modifyPerson(request, onSuccess, onError) { postDirectly(prefix + "modifyPerson", request, onSuccess, onError) }
    function createInformationSystem(request, onSuccess, onError) { postDirectly(prefix + "createInformationSystem", request, onSuccess, onError) }
    function modifyInformationSystem(request, onSuccess, onError) { postDirectly(prefix + "modifyInformationSystem", request, onSuccess, onError) }
    function modifyAdmin(request, onSuccess, onError) { postDirectly(prefix + "modifyAdmin", request, onSuccess, onError) }
    function modifyObserver(request, onSuccess, onError) { postDirectly(prefix + "modifyObserver", request, onSuccess, onError) }
    function modifyPkcs10Data(request, onSuccess, onError) { postDirectly(prefix + "modifyPkcs10Data", request, onSuccess, onError) }
    function modifyOperator(request, onSuccess, onError) { postDirectly(prefix + "modifyOperator", request, onSuccess, onError) }
    function modifyGeneralAdmin(request, onSuccess, onError) { postDirectly(prefix + "modifyGeneralAdmin", request, onSuccess, onError) }
    function transferPerson(request, onSuccess, onError) { postDirectly(prefix + "transferPerson", request, onSuccess, onError) }
    function createPersonGroup(request, onSuccess, onError) { postDirectly(prefix + "createPersonGroup", request, onSuccess, onError) }
    function modifyPersonGroup(request, onSuccess, onError) { postDirectly(prefix + "modifyPersonGroup", request, onSuccess, onError) }
    function modifyAllowedWorkflow(request, onSuccess, onError) { postDirectly(prefix + "modifyAllowedWorkflow", request, onSuccess, onError) }
    function requestPersonCreation(request, onSuccess, onError) { postDirectly(prefix + "requestPersonCreation", request, onSuccess, onError) }
    function modifyPersonCreationRequest(request, onSuccess, onError) { postDirectly(prefix + "modifyPersonCreationRequest", request, onSuccess, onError) }
    function requestPersonTransfer(request, onSuccess, onError) { postDirectly(prefix + "requestPersonTransfer", request, onSuccess, onError) }
    function rejectChangePersonRequest(request, onSuccess, onError) { postDirectly(prefix + "rejectChangePersonRequest", request, onSuccess, onError) }
    function setApprovedByOperator(request, onSuccess, onError) { postDirectly(prefix + "setApprovedByOperator", request, onSuccess, onError) }
    function createBranch(branch, onSuccess, onError) { postDirectly(prefix + "createBranch", branch, onSuccess, onError) }
    function modifyBranch(branch, onSuccess, onError) { postDirectly(prefix + "modifyBranch", branch, onSuccess, onError) }
    function createOffice(office, onSuccess, onError) { postDirectly(prefix + "createOffice", office, onSuccess, onError) }
    function modifyOffice(office, onSuccess, onError) { postDirectly(prefix + "modifyOffice", office, onSuccess, onError) }
    function createBasicSchedule(basicSchedule, onSuccess, onError) { postDirectly(prefix + "createBasicSchedule", basicSchedule, onSuccess, onError) }
    function modifyBasicSchedule(basicSchedule, onSuccess, onError) { postDirectly(prefix + "modifyBasicSchedule", basicSchedule, onSuccess, onError) }
    function createPersonSchedule(personSchedule, onSuccess, onError) { postDirectly(prefix + "createPersonSchedule", personSchedule, onSuccess, onError) }
    function modifyPersonSchedule(personSchedule, onSuccess, onError) { postDirectly(prefix + "modifyPersonSchedule", personSchedule, onSuccess, onError) }
    function deletePerson(personIds, onSuccess, onError) {
        postDirectly(prefix + "deletePerson", { "ids": personIds }, onSuccess, onError)
    }
    function blockPerson(personId, onSuccess, onError) {
        postDirectly(prefix + "blockPerson", { "person_id": personId }, onSuccess, onError)
    }
    function unblockPerson(personId, onSuccess, onError) {
        postDirectly(prefix + "unblockPerson", { "person_id": personId }, onSuccess, onError)
    }
    function getPersons(personIds, onSuccess, onError) {
        postDirectly(prefix + "getPersons", { "ids": personIds }, onSuccess, onError)
    }
    function getPersonsForAllowedWorkflows(types, onSuccess, onError) {
        postDirectly(prefix + "getPersonsForAllowedWorkflows", { "workflow_types": types }, onSuccess, onError)
    }
    function getPersonAllowedWorkflows(personId, onSuccess, onError) {
        postDirectly(prefix + "getPersonAllowedWorkflows", { "person_id": personId }, onSuccess, onError)
    }
    function getGroupAllowedWorkflows(personGroupId, onSuccess, onError) {
        postDirectly(prefix + "getGroupAllowedWorkflows", { "person_group_id": personGroupId }, onSuccess, onError)
    }
    function getPersonGroups(ids, onSuccess, onError) {
        postDirectly(prefix + "getPersonGroups", { "ids": ids }, onSuccess, onError)
    }
    function getPersonGroupsWithWorkflowType(workflowType, onSuccess, onError) {
        postDirectly(prefix + "getPersonGroupsWithWorkflowType", { "workflow_type": workflowType }, onSuccess, onError)
    }
    function deletePersonGroup(ids, onSuccess, onError) {
        postDirectly(prefix + "deletePersonGroup", { "group_ids": ids }, onSuccess, onError)
    }
    function getChangePersonRequests(requestIds, onSuccess, onError) {
        postDirectly(prefix + "getChangePersonRequests", { "ids": requestIds }, onSuccess, onError)
    }
    function requestPersonDeletion(personId, onSuccess, onError) {
        postDirectly(prefix + "requestPersonDeletion", { "person_id": personId }, onSuccess, onError)
    }
    function approveChangePersonRequest(requestId, onSuccess, onError) {
        postDirectly(prefix + "approveChangePersonRequest", { "change_person_request_id": requestId }, onSuccess, onError)
    }
    function deleteChangePersonRequest(requestIds, onSuccess, onError) {
        postDirectly(prefix + "deleteChangePersonRequest", { "ids": requestIds }, onSuccess, onError)
    }
    function setOperatorIsEditing(editing, onSuccess, onError) {
        postDirectly(prefix + "setOperatorIsEditing", { "operator_is_editing": editing }, onSuccess, onError)
    }
    function getPersonRights(personId, onSuccess, onError) {
        postDirectly(prefix + "getPersonRights", { "person_id": personId }, onSuccess, onError)
    }
    function setPersonRights(personId, rights, onSuccess, onError) {
        postDirectly(prefix + "setPersonRights", { "person_id": personId, "rights": rights }, onSuccess, onError)
    }
    function getBranches(personGroupId, onSuccess, onError) {
        postDirectly(prefix + "getBranches", { "person_group_id": personGroupId }, onSuccess, onError)
    }
    function deleteBranch(branchId, onSuccess, onError) {
        postDirectly(prefix + "deleteBranch", { "branch_id": branchId }, onSuccess, onError)
    }
    function getOffices(branchId, onSuccess, onError) {
        postDirectly(prefix + "getOffices", { "branch_id": branchId }, onSuccess, onError)
    }
    function deleteOffice(officeId, onSuccess, onError) {
        postDirectly(prefix + "deleteOffice", { "office_id": officeId }, onSuccess, onError)
    }
    function getBasicSchedules(basicScheduleIds, onSuccess, onError) {
        postDirectly(prefix + "getBasicSchedules", { "basic_schedule_ids": basicScheduleIds }, onSuccess, onError)
    }
    function deleteBasicSchedule(basicScheduleId, onSuccess, onError) {
        postDirectly(prefix + "deleteBasicSchedule", { "basic_schedule_id": basicScheduleId }, onSuccess, onError)
    }
    function getSchedulableWorkflowTypes(personIds, onSuccess, onError) {
        postDirectly(prefix + "getSchedulableWorkflowTypes", { "person_ids": personIds }, onSuccess, onError)
    }
    function getPersonSchedule(personIds, onSuccess, onError) {
        postDirectly(prefix + "getPersonSchedule", { "person_ids": personIds }, onSuccess, onError)
    }
    function getGroupSchedulableWorkflowTypes(groupIds, onSuccess, onError) {
        postDirectly(prefix + "getGroupSchedulableWorkflowTypes", { "group_ids": groupIds }, onSuccess, onError)
    }
    function deletePersonSchedule(scheduleId, onSuccess, onError) {
        postDirectly(prefix + "deletePersonSchedule", { "schedule_id": scheduleId }, onSuccess, onError)
    }
    function getPersonAbsence(personId, onSuccess, onError) {
        postDirectly(prefix + "getPersonAbsence", { "person_id": personId }, onSuccess, onError)
    }
    function setPersonAbsence(personId, daysOff, onSuccess, onError) {
        postDirectly(prefix + "setPersonAbsence", { "person_id": personId, "days_off": daysOff }, onSuccess, onError)
    }
    function getPersonWorkflowSlots(scheduleId, day, timeslotId, onSuccess, onError) {
        postDirectly(prefix + "getPersonWorkflowSlots", { "schedule_id": scheduleId, "day": day, "schedule_timeslot_id": timeslotId }, onSuccess, onError)
    }
    function getMergedSchedule(scheduleId, day, onSuccess, onError) {
        postDirectly(prefix + "getMergedSchedule", { "schedule_id": scheduleId, "day": day }, onSuccess, onError)
    }
    function getPersonScheduleForDate(scheduleId, day, onSuccess, onError) {
        postDirectly(prefix + "getPersonScheduleForDate", { "schedule_id": scheduleId, "day": day }, onSuccess, onError)
    }
    function deleteSlot(scheduleId, start, onSuccess, onError) {
        postDirectly(prefix + "deleteSlot", { "schedule_id": scheduleId, "start": start }, onSuccess, onError)
    }
    function freeSlot(timeslotId, onSuccess, onError) {
        postDirectly(prefix + "freeSlot", { "schedule_timeslot_id": timeslotId }, onSuccess, onError)
    }
    function generateSlots(scheduleId, start, end, onSuccess, onError) {
        postDirectly(prefix + "generateSlots", { "schedule_id": scheduleId, "interval": { "start": start, "end": end } },
                     onSuccess, onError)
    }
    // The persons and every change request, whoever it concerns.
    function getPersonsAndAllRequests(personIds, onSuccess, onError) {
        getPersons(personIds, function (reply) {
            var persons = reply ? reply.persons : undefined
            getChangePersonRequests([], function (requests) {
                if (typeof onSuccess === "function")
                    onSuccess({ "persons": persons, "change_person_requests": requests ? requests.change_person_requests : undefined })
            }, onError)
        }, onError)
    }
}

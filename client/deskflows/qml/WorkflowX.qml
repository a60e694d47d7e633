// Workflow administration at the platform server, on plain paths below the
// workflow prefix.
import QtQuick 2.7

BaseQmlService {
    readonly property string prefix: "/nuvex/orvo/service/workflow/"

    function archiveWorkflows(request, onSuccess, onError) { postDirectly(prefix + "archiveWorkflows", request, onSuccess, onError) }
    function unarchiveWorkflows(request, onSuccess, onError) { postDirectly(prefix + "unarchiveWorkflows", request, onSuccess, onError) }
    function takeWorkflowOwnership(request, onSuccess, onError) { postDirectly(prefix + "takeWorkflowOwnership", request, onSuccess, onError) }
    function modifyExpiresAt(request, onSuccess, onError) { postDirectly(prefix + "modifyExpiresAt", request, onSuccess, onError) }
    function modifyExpiresAtS(request) { return postSyncDirectly(prefix + "modifyExpiresAt", request) }
    function transferWorkflows(request, onSuccess, onError) { postDirectly(prefix + "transferWorkflows", request, onSuccess, onError) }
    function setWorkflowOwner(request, onSuccess, onError) { postDirectly(prefix + "setWorkflowOwner", request, onSuccess, onError) }
    function redirectWorkflowsFromPerson(srcPersonId, dstPersonId, onSuccess, onError) {
        postDirectly(prefix + "redirectWorkflowsFromPerson", { "src_person_id": srcPersonId, "dst_person_id": dstPersonId },
                     onSuccess, onError)
    }
}

// Monitoring at the platform server: server information, update files and
// times, workflow history and statistics, XML schemas.
import QtQuick 2.7

BaseQmlService {
    id: monit

    baseUrl: "/nuvex/orvo/service/monit/proto/Monit"

    // False until the first server information arrives.
    readonly property alias certificate_issue_enabled: monit._certificateIssueEnabled
    property bool _certificateIssueEnabled: false

    function getServerInfo(onSuccess, onFail) {
        post("getServerInfo", emptyRequest, function (reply) {
            // A server that does not name the member issues no certificates.
            _certificateIssueEnabled = !!(reply && reply.certificate_issue_enabled)
            if (typeof onSuccess === "function")
                onSuccess(reply)
        }, onFail)
    }

    function getUpdateTime(onSuccess, onError) { post("getUpdateTime", emptyRequest, onSuccess, onError) }
    function getUpdateFile(request, onSuccess, onError) { post("getUpdateFile", request, onSuccess, onError) }
    function getUpdateFileFromClient(base64signature, onSuccess, onError) {
        post("getUpdateFile", { "update_file_signature": base64signature, "update_type": "CLIENT" }, onSuccess, onError)
    }
    function getUpdateFileFromAdmin(base64signature, onSuccess, onError) {
        post("getUpdateFile", { "update_file_signature": base64signature, "update_type": "ADMIN" }, onSuccess, onError)
    }
    function getWorkflowHistory(request, onSuccess, onError) { post("getWorkflowHistory", request, onSuccess, onError) }
    function getInternalWorkflowHistory(request, onSuccess, onError) { post("getInternalWorkflowHistory", request, onSuccess, onError) }
    function getWorkflows(request, onSuccess, onError) { post("getWorkflows", request, onSuccess, onError) }
    function getWorkflowsCount(request, onSuccess, onError) { post("getWorkflowsCount", request, onSuccess, onError) }
    function getWorkflowStatistics(request, onSuccess, onError) { post("getWorkflowStatistics", request, onSuccess, onError) }
    function setUpdateTime(request, onSuccess, onError) { post("setUpdateTime", request, onSuccess, onError) }
    function getXmlSchema(onSuccess, onError) { post("getXmlSchema", emptyRequest, onSuccess, onError) }
    function getAvailableXmlSchemas(personId, onSuccess, onError) {
        post("getAvailableXmlSchemas", personId ? { "info_system_id": personId } : {}, onSuccess, onError)
    }
    function getPersonWorkflowStatistics(request, onSuccess, onError) { post("getPersonWorkflowStatistics", request, onSuccess, onError) }
}

// Workflow versions, as the local core service serves the monitoring service.
import QtQuick 2.7

BaseQmlService {
    baseUrl: "/nuvex/orvo/service/monit/proto/Monit"
    target: "client"

    function getAllWorkflowVersions(onSuccess, onFail) {
        post("getAllWorkflowVersions", emptyRequest, onSuccess, onFail)
    }

    // request: "workflow_type".
    function getWorkflowVersion(request, onSuccess, onFail) {
        post("getWorkflowVersion", request, onSuccess, onFail)
    }
}

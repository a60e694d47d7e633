// The workflow service of the local core service.
import QtQuick 2.7

BaseQmlService {
    baseUrl: "/nuvex/orvo/service/workflow/proto/Workflow"
    target: "client"

    function getEnabledWorkflowTypes(onSuccess, onError, requestParams) {
        post("getEnabledWorkflowTypes", emptyRequest, onSuccess, onError, requestParams)
    }

    function createWorkflow(request, onSuccess, onError) {
        post("createWorkflow", request, onSuccess, onError)
    }

    function getAcceptableEvents(request, onSuccess, onError) {
        post("getAcceptableEvents", request, onSuccess, onError)
    }

    function processEvent(request, onSuccess, onError) {
        post("processEvent", request, onSuccess, onError)
    }

    function validateDocumentData(request, onSuccess, onError) {
        post("validateDocumentData", request, onSuccess, onError)
    }
}

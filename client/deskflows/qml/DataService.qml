// Workflow views, counts and links at the platform server.
import QtQuick 2.7

BaseQmlService {
    baseUrl: "/nuvex/orvo/service/data/proto/Data"

    function getWorkflowViews(request, onSuccess, onError) { post("getWorkflowViews", request, onSuccess, onError) }
    function getWorkflowsCount(request, onSuccess, onError) { post("getWorkflowsCount", request, onSuccess, onError) }
    function getWorkflowLinks(request, onSuccess, onError) { post("getWorkflowLinks", request, onSuccess, onError) }
}

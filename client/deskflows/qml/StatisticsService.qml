// Payment statistics at the platform server.
import QtQuick 2.7

BaseQmlService {
    readonly property string prefix: "/nuvex/orvo/service/workflow_statistics/"

    function getGisGmpStatistics(request, onSuccess, onError) { postDirectly(prefix + "getGisGmpStatistics", request, onSuccess, onError) }
    function getGisGmpGeneralStatistics(request, onSuccess, onError) { postDirectly(prefix + "getGisGmpGeneralStatistics", request, onSuccess, onError) }
}

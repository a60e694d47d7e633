// Tasks at the platform server.
import QtQuick 2.7

BaseQmlService {
    baseUrl: "/nuvex/orvo/service/task/proto/Task"

    function executeTask(request, onSuccess, onError) { post("executeTask", request, onSuccess, onError) }
}

// Tasks at the platform server.
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

Deskflows.BaseQmlService {
    baseUrl: "/nuvex/orvo/service/task/proto/Task"

    function executeTask(request, onSuccess, onError) { post("executeTask", request, onSuccess, onError) }
}

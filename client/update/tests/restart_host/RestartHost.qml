// The update flow as the client runs it, against the platform's stand-in:
// the Monit calls go to it as JSON over loopback HTTP.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Update 1.0 as Update

Item {
    id: host

    // The stand-in's address, "http://127.0.0.1:<port>".
    property string serverUrl
    property string dataFolder

    signal finished(string outcome)

    QtObject {
        id: standin

        property QtObject monitX: QtObject {
            function _call(method, body, onSuccess, onError) {
                var xhr = new XMLHttpRequest()
                xhr.onreadystatechange = function () {
                    if (xhr.readyState !== XMLHttpRequest.DONE)
                        return
                    if (xhr.status === 200)
                        onSuccess(JSON.parse(xhr.responseText || "{}"))
                    else
                        onError({"code": xhr.status, "message": xhr.responseText})
                }
                xhr.open("POST", host.serverUrl + "/nuvex/orvo/service/monit/proto/Monit?method=" + method
                         + "&format=json")
                xhr.setRequestHeader("Content-Type", "application/json")
                xhr.send(JSON.stringify(body))
            }
            function getUpdateTime(onSuccess, onError) { _call("getUpdateTime", {}, onSuccess, onError) }
            function getServerInfo(onSuccess, onError) { _call("getServerInfo", {}, onSuccess, onError) }
            function getUpdateFileFromClient(signature, onSuccess, onError) {
                _call("getUpdateFile", {"update_file_signature": signature, "update_type": "CLIENT"},
                      onSuccess, onError)
            }
        }
        property QtObject auth: QtObject {
            function logout(onSuccess, onError) { onSuccess() }
        }
    }

    Update.QmlProductUpdater {
        id: updater
        services: standin
        dirUpdaterDataFolder: host.dataFolder
        fullVersion: "1.2.3.4"
        serverUrl: host.serverUrl
    }

    // The first start: the whole round, which ends with the restart dialog.
    function startRound() {
        updater.start(function () { host.finished("up to date") }, function () { host.finished("has update") })
    }

    // The start after the restart: the downloaded folders go in.
    function swap() {
        updater.checkUpdate(function () { host.finished("swapped") }, function () { host.finished("swap failed") })
    }
}

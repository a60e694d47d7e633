// The client's start-up of the service registry: the local factory is
// pointed at the local core service as soon as the application object
// exists, and `fiasInitializer` gives the address-register factory the
// server's endpoint whenever the network settings are applied.
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

QtObject {
    id: startup

    // The local core service: quick to refuse when it is not running, and
    // no overall time-out, so that the event long-poll may wait for events.
    readonly property var localSettings: ({
        "connectTimeoutSeconds": 3,
        "timeoutSeconds": 0,
        "keepAlive": true,
        "useProxy": false,
        "proxy": { "address": "127.0.0.1", "port": 8080 }
    })
    readonly property string localBaseUrl: "http://127.0.0.1:48700"

    readonly property QtObject fiasInitializer: QtObject {
        // The address register lives on the platform server under its own
        // path, reached with the server's settings and without a token.
        function setNetworkSettings(baseUrl, settings) {
            var fias = Deskflows.Services.fias
            fias.requestFactory.init(settings, baseUrl)
            fias.getVersion(undefined, function (error) {
                console.debug("Ошибка при инициализации ФИАС:", JSON.stringify(error))
            })
        }
    }

    Component.onCompleted: Deskflows.Services.requestFactory.init(localSettings, localBaseUrl)
}

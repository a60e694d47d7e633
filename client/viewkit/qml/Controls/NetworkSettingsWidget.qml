// The server's address and how to reach it (time-outs, proxy), with a
// button that tries a request with these values.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Netquery 1.0
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Rectangle {
    id: widget

    property Item busyScreen: ownBusyScreen
    property string userAgent: "orvo_client"
    property bool serverUrlFieldEnabled: true
    readonly property alias serverUrlField: serverUrl
    readonly property alias connectTimeoutField: connectTimeout
    readonly property alias timeoutField: timeout
    readonly property alias proxySettings: proxy
    readonly property alias successLabel: successLabel
    readonly property alias failureLabel: failureLabel
    readonly property alias checkButton: checkButton

    color: "white"
    border.color: "#dfe1e5"
    border.width: 1
    implicitHeight: column.implicitHeight + 10

    function _integer(text, def) {
        return text === "" ? def : parseInt(text, 10)
    }

    function setData(serverUrlValue, httpSettings, userAgentValue) {
        userAgent = userAgentValue ? userAgentValue : "orvo_client"
        if (serverUrlValue)
            serverUrl.text = serverUrlValue
        if (!httpSettings)
            return
        proxy.useProxy = httpSettings.use_proxy === true
        connectTimeout.text = String(Viewkit.Helper.valueOr(httpSettings.connect_timeout_sec, Viewkit.Bl.http.connectTimeoutSec))
        timeout.text = String(Viewkit.Helper.valueOr(httpSettings.timeout_sec, Viewkit.Bl.http.timeoutSec))
        if (httpSettings.proxy) {
            proxy.proxyAddress = Viewkit.Helper.valueOr(httpSettings.proxy.address, "")
            proxy.proxyPort = String(Viewkit.Helper.valueOr(httpSettings.proxy.port, ""))
            proxy.proxyUsername = Viewkit.Helper.valueOr(httpSettings.proxy.username, "")
            proxy.proxyPassword = Viewkit.Helper.valueOr(httpSettings.proxy.password, "")
        }
    }

    function getData() {
        return {
            "server_url": serverUrl.text,
            "httpSettings": {
                "connect_timeout_sec": _integer(connectTimeout.text, Viewkit.Bl.http.connectTimeoutSec),
                "timeout_sec": _integer(timeout.text, Viewkit.Bl.http.timeoutSec),
                "keep_alive": true,
                "user_agent": userAgent,
                "use_proxy": proxy.useProxy,
                "proxy": {
                    "address": proxy.proxyAddress,
                    "port": parseInt(proxy.proxyPort, 10),
                    "username": proxy.proxyUsername,
                    "password": proxy.proxyPassword
                }
            }
        }
    }

    function validate() {
        var valid = form.validate()
        return proxy.validate() && valid
    }

    function checkConnection() {
        successLabel.visible = false
        failureLabel.visible = false
        factory.baseUrl = serverUrl.text
        factory.settings.useProxy = proxy.useProxy
        factory.settings.connectTimeoutSeconds = _integer(connectTimeout.text, Viewkit.Bl.http.connectTimeoutSec)
        factory.settings.timeoutSeconds = _integer(timeout.text, Viewkit.Bl.http.timeoutSec)
        if (proxy.useProxy) {
            factory.settings.proxy.address = proxy.proxyAddress
            factory.settings.proxy.port = parseInt(proxy.proxyPort, 10)
            factory.settings.proxy.username = proxy.proxyUsername
            factory.settings.proxy.password = proxy.proxyPassword
        }
        var request = factory.create()
        busyScreen.visible = true
        request.get(function () {
            busyScreen.visible = false
            if (request.error.success) {
                successLabel.visible = true
            } else {
                var error = request.error
                // The person reads the transfer error in Russian; the log
                // keeps the transport's code and its own message.
                console.info("connection check failed, 'code': %1, 'category': %2, 'message': %3"
                             .arg(error.code).arg(error.category).arg(error.message))
                var message = Viewkit.ErrorTranslator.translate({ "code": error.code, "category": error.category,
                                                                  "message": error.message })
                failureLabel.text = qsTr("Ошибка подключения") + (message ? " (%1)".arg(message) : "")
                failureLabel.visible = true
            }
            request.destroy()
        })
    }

    NetqueryFactory {
        id: factory
        Component.onCompleted: {
            settings.connectTimeoutSeconds = Viewkit.Bl.http.connectTimeoutSec
            settings.timeoutSeconds = Viewkit.Bl.http.timeoutSec
        }
    }

    Viewkit.JsonObject {
        id: form
        Viewkit.JsonValue { bindControl: serverUrl; bindProperty: "text"; validator: Viewkit.Validator.notEmpty }
        Viewkit.JsonValue { bindControl: connectTimeout; bindProperty: "text"; validator: Viewkit.Validator.integer(1, 99999) }
        Viewkit.JsonValue { bindControl: timeout; bindProperty: "text"; validator: Viewkit.Validator.integer(1, 99999) }
    }

    Controls.ScrollView {
        anchors.fill: parent
        ColumnLayout {
            id: column
            width: widget.width
            spacing: 0
            RowLayout {
                Layout.topMargin: 15
                Layout.leftMargin: 15
                Layout.rightMargin: 15
                Controls.Label { text: qsTr("Адрес сервера:") }
                Controls.TextField {
                    id: serverUrl
                    objectName: "serverUrl"
                    Layout.fillWidth: true
                    enabled: widget.serverUrlFieldEnabled
                }
            }
            Controls.ProxySettings {
                id: proxy
                Layout.fillWidth: true
                Layout.topMargin: 10
                Layout.leftMargin: 15
                Layout.rightMargin: 15
            }
            // The time-out fields keep their width and give way only when
            // the dialog is narrower than the grid: nothing is cut off.
            GridLayout {
                columns: 2
                columnSpacing: 10
                Layout.fillWidth: true
                Layout.leftMargin: 15
                Layout.rightMargin: 15
                Controls.Label { text: qsTr("Тайм-аут подключения к серверу:") }
                Controls.TextField {
                    id: connectTimeout
                    objectName: "connectTimeout"
                    text: String(Viewkit.Bl.http.connectTimeoutSec)
                    Layout.fillWidth: true
                    Layout.minimumWidth: 60
                    Layout.maximumWidth: implicitWidth
                }
                Controls.Label { text: qsTr("Тайм-аут соединения с сервером:") }
                Controls.TextField {
                    id: timeout
                    objectName: "timeout"
                    text: String(Viewkit.Bl.http.timeoutSec)
                    Layout.fillWidth: true
                    Layout.minimumWidth: 60
                    Layout.maximumWidth: implicitWidth
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 15
                Layout.rightMargin: 15
                Layout.topMargin: 10
                Controls.PushButton {
                    id: checkButton
                    text: qsTr("Проверка подключения")
                    onClicked: widget.checkConnection()
                }
                WordWrapLabel {
                    id: successLabel
                    visible: false
                    text: qsTr("Подключение установлено")
                    color: "#31960c"
                }
                WordWrapLabel {
                    id: failureLabel
                    visible: false
                    Layout.fillWidth: true
                    color: "#ff0000"
                }
            }
        }
    }

    Controls.BusyScreen {
        id: ownBusyScreen
        anchors.fill: parent
        visible: false
        text: qsTr("Проверка подключения")
    }
}

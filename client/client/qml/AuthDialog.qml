// The client's sign-in dialog: checks that the local core service answers,
// applies the server's network settings, signs the person in and hands over
// to the application object; its link edits the global network settings.
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Client 1.0 as Client
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.AuthDialog {
    id: dialog

    objectName: "authDialog"

    readonly property var _config: Client.App.config ? Client.App.config : ({})
    // The open network settings dialog, if any.
    property var networkSettingsDialog: null

    brandName: _config.brandName ? _config.brandName : ""
    productName: _config.productName ? _config.productName : ""
    productFullName: _config.productFullName ? _config.productFullName : ""
    productVersion: Client.App.version

    Component.onCompleted: {
        // The overlays keep inside the picture's frame.
        errorScreen.anchors.margins = 10
        busyScreen.anchors.margins = 10
        onOkButtonClicked = signIn
        onNetworkSettingsClicked = openNetworkSettings
        Deskflows.Services.auth.target = "client"
        loadUsernamesAndPasswords()
    }

    function signIn() {
        _busy(true)
        Deskflows.Services.settings.getGlobalSettings(function (reply) {
            if (reply && reply.settings)
                Client.App.setNetworkSettings(reply.settings.server_http_settings, reply.settings.server_url)
            _dropEarlierToken(_probe)
        }, function (error) {
            console.error(JSON.stringify(error))
            _fail(Viewkit.ErrorTranslator.translate(error, "client"))
        })
    }

    function openNetworkSettings() {
        var settingsDialog = networkSettingsComponent.createObject(dialog)
        if (!settingsDialog)
            return
        networkSettingsDialog = settingsDialog
        settingsDialog.load()
    }

    // Implementation

    function _busy(on) {
        busyScreen.visible = on
    }

    function _fail(text) {
        _busy(false)
        errorScreen.text = text
        errorScreen.visible = true
    }

    // A sign-in whose data load failed leaves its token behind; the probe
    // below must go out without one, so it is given back first.
    function _dropEarlierToken(next) {
        var auth = Deskflows.Services.auth
        if (Deskflows.Services.requestFactory.token.empty) {
            next()
            return
        }
        auth.logout(function () {
            auth.resetToken()
            next()
        }, function () {
            auth.resetToken()
            next()
        })
    }

    // Without a token the core must refuse the call: anything else is not
    // the local core service the client expects.
    function _probe() {
        Deskflows.Services.workflow.getEnabledWorkflowTypes(function () {
            _busy(false)
            console.error("expect: authorization failed")
            _fail(qsTr("Неверный ответ"))
        }, function (error) {
            if (error && error.category === "http" && error.code === 401) {
                _login()
                return
            }
            console.error(error && error.message !== undefined ? error.message : JSON.stringify(error))
            if (error && error.code === 3)
                _fail(qsTr("Введите корректные параметры подключения в разделе «Настройки подключения»"))
            else
                _fail(Viewkit.ErrorTranslator.translate(error, "client"))
        }, { "errorLogDisabled": true })
    }

    function _login() {
        Deskflows.Services.auth.login(username, password, function () {
            saveUsernamesAndPasswords()
            _busy(false)
            accept()
        }, function (error) {
            console.error(JSON.stringify(error))
            if (error && error.category === "http" && error.code === 401)
                _fail(qsTr("Неверное имя пользователя или пароль"))
            else if (error && error.category === "client_core" && error.code === 29)
                _fail(Viewkit.ErrorTranslator.translate(error, "client") + createAccessDeniedPostfix(error))
            else
                _fail(Viewkit.ErrorTranslator.translate(error, "client"))
        })
    }

    property Component networkSettingsComponent: Component {
        Viewkit.NetworkSettingsDialog {
            id: settingsDialog

            objectName: "networkSettingsDialog"
            version: Client.App.fullVersion.trim()

            Component.onCompleted: {
                onOkClicked = save
                errorScreen.clicked.connect(_closeAfterLoadFailure)
            }

            property bool _loadFailed: false

            function load() {
                busyScreen.visible = true
                Deskflows.Services.settings.getGlobalSettings(function (reply) {
                    busyScreen.visible = false
                    var settings = reply && reply.settings ? reply.settings : {}
                    setNetworkSettings(settings.server_url, settings.server_http_settings)
                }, function (error) {
                    console.error(JSON.stringify(error))
                    busyScreen.visible = false
                    _loadFailed = true
                    errorScreen.text = Viewkit.ErrorTranslator.translate(error, "client")
                    errorScreen.visible = true
                })
            }

            function save() {
                var entered = getNetworkSettings()
                var request = { "settings": { "server_url": entered.server_url,
                                              "server_http_settings": entered.httpSettings } }
                busyScreen.visible = true
                Deskflows.Services.settings.setGlobalSettings(request, function () {
                    busyScreen.visible = false
                    accept()
                }, function (error) {
                    console.error(error && error.message !== undefined ? error.message : JSON.stringify(error))
                    busyScreen.visible = false
                    // The core takes them only from an administrator of this computer.
                    if (error && error.category === "client_core" && error.code === 403)
                        errorScreen.text = qsTr("Настройки подключения может изменить только администратор этого компьютера")
                    else
                        errorScreen.text = Viewkit.ErrorTranslator.translate(error, "client")
                    errorScreen.visible = true
                })
            }

            function _closeAfterLoadFailure() {
                if (_loadFailed)
                    reject()
            }

            onAccepted: dialog.networkSettingsDialog = null
            onRejected: dialog.networkSettingsDialog = null
        }
    }
}

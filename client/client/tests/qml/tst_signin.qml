import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Client 1.0 as Client
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

TestCase {
    id: test
    name: "SignIn"
    when: windowShown

    property var dialog: null
    property var dialogComponent: null

    function initTestCase() {
        // Creating the application object points the local factory at the
        // local core service; the tests move it to the peer.
        verify(Client.App.services)
        compare(Deskflows.Services.requestFactory.baseUrl, "http://127.0.0.1:48700")
        compare(Deskflows.Services.requestFactory.settings.connectTimeoutSeconds, 3)
        compare(Deskflows.Services.requestFactory.settings.timeoutSeconds, 0)
        compare(Deskflows.Services.requestFactory.settings.keepAlive, true)
        compare(Deskflows.Services.requestFactory.settings.useProxy, false)
        verify(Viewkit.Bl.cache === Client.App._cache)
        dialogComponent = Qt.createComponent("qrc:/tarvik.nuvex.orvo.client/qml/AuthDialog.qml")
        compare(dialogComponent.status, Component.Ready, dialogComponent.errorString())
    }

    function init() {
        peer.control("reset")
        Deskflows.Services.requestFactory.init(undefined, peerUrl)
        Deskflows.Services.auth.resetToken()
        dialog = dialogComponent.createObject(null)
        verify(dialog)
    }

    function cleanup() {
        if (dialog)
            dialog.destroy()
        dialog = null
    }

    SignalSpy { id: accepted; signalName: "accepted" }

    function signIn(name, password) {
        accepted.clear()
        accepted.target = dialog
        dialog.errorScreen.visible = false
        dialog.username = name
        dialog.password = password
        dialog.onOkButtonClicked()
        verify(dialog.busyScreen.visible)
        tryVerify(function () { return !dialog.busyScreen.visible }, 10000)
    }

    function requests(method) {
        return peer.control("requests").requests.filter(function (r) { return !method || r.method === method })
    }

    function test_dialog_setup() {
        compare(Deskflows.Services.auth.target, "client")
        compare(dialog.productVersion, Client.App.version)
        compare(dialog.errorScreen.anchors.margins, 10)
        compare(dialog.busyScreen.anchors.margins, 10)
    }

    function test_failures_data() {
        return [
            { tag: "wrong password", name: "ivanov", password: "wrong",
              text: "Неверное имя пользователя или пароль" },
            { tag: "unknown person", name: "nobody", password: "x",
              text: "Неверное имя пользователя или пароль" },
            { tag: "core answers without a token", name: "ivanov", password: "Пароль-1", set: { probe: "list" },
              text: "Неверный ответ" },
            { tag: "global settings refused", name: "ivanov", password: "Пароль-1", set: { global_settings: null },
              translated: { code: 3, category: "client_core", message: "settings are not readable" } },
            { tag: "locked out for a while", name: "blocked", password: "x", lockedOut: true },
            { tag: "local service not running", name: "ivanov", password: "Пароль-1", url: refusedUrl,
              text: "Не запущена локальная служба. Обратитесь к Администратору." },
        ]
    }

    function test_failures(data) {
        if (data.set)
            peer.control("set", data.set)
        if (data.url)
            Deskflows.Services.requestFactory.init(undefined, data.url)
        signIn(data.name, data.password)
        verify(dialog.visible, "the dialog stays for another try")
        verify(dialog.errorScreen.visible)
        var text = data.text
        if (data.translated)
            text = Viewkit.ErrorTranslator.translate(data.translated, "client")
        if (data.lockedOut)
            text = Viewkit.ErrorTranslator.translate({ code: 29, category: "client_core", message: "access denied" }, "client")
                    + " Попробуйте авторизоваться после " + Viewkit.Helper.utcToString(1798000000, "HH:mm:ss") + "."
        compare(dialog.errorScreen.text, text)
        compare(accepted.count, 0)
        // No restart dialog before the main window exists.
        compare(Deskflows.Services.requestFactory._restartDialogShown, false)
        verify(Deskflows.Services.requestFactory.token.empty)
    }

    function test_sign_in() {
        signIn("ivanov", "Пароль-1")
        compare(accepted.count, 1)
        verify(!Deskflows.Services.requestFactory.token.empty)
        compare(Viewkit.Bl.cache.me.role, "USER")
        compare(Viewkit.Bl.cache.currentPerson.last_name, "Иванов")
        // The probe went out without a token and was refused first.
        var probe = requests("getEnabledWorkflowTypes")
        compare(probe.length, 1)
        compare(probe[0].bearer, "")
        // The server's settings reached the server and address-register factories.
        var server = Deskflows.Services.soapgate.requestFactory
        compare(server.baseUrl, peerUrl)
        compare(server.settings.connectTimeoutSeconds, 7)
        compare(server.settings.timeoutSeconds, 70)
        compare(Deskflows.Services.fias.requestFactory.baseUrl, peerUrl)
        tryCompare(Deskflows.Services.fias, "version", "2026.12")
        compare(Diskkit.readTextFile(dialog.lastUsernameFilePath, "UTF-8"), "ivanov")
    }

    // Settings without HTTP settings sign in with the defaults.
    function test_settings_without_http_settings() {
        peer.control("set", { global_settings: { settings: { server_url: peerUrl } } })
        var server = Deskflows.Services.soapgate.requestFactory
        server.settings.connectTimeoutSeconds = 1
        server.settings.timeoutSeconds = 1
        signIn("ivanov", "Пароль-1")
        compare(accepted.count, 1)
        compare(server.settings.connectTimeoutSeconds, 20)
        compare(server.settings.timeoutSeconds, 120)
        compare(server.settings.useProxy, false)
    }

    // A sign-in whose data load failed gives its token back before the next
    // try, whose probe is then refused as it must be.
    function test_failed_data_load_then_again() {
        peer.control("set", { fill_fails: true })
        signIn("ivanov", "Пароль-1")
        compare(accepted.count, 0)
        verify(dialog.errorScreen.visible)
        verify(!Deskflows.Services.requestFactory.token.empty, "the token of the failed load is still held")
        var first = requests("").filter(function (r) { return r.path === "/auth/new" }).length
        compare(first, 1)

        peer.control("set", { fill_fails: false })
        signIn("ivanov", "Пароль-1")
        compare(dialog.errorScreen.visible, false)
        compare(accepted.count, 1)
        var logout = requests("logout")
        compare(logout.length, 1)
        verify(logout[0].bearer !== "")
        var probes = requests("getEnabledWorkflowTypes")
        compare(probes.length, 2)
        compare(probes[1].bearer, "")
    }

    function test_network_settings() {
        dialog.openNetworkSettings()
        var settingsDialog = dialog.networkSettingsDialog
        verify(settingsDialog)
        tryVerify(function () { return !settingsDialog.busyScreen.visible })
        compare(settingsDialog.widget.serverUrlField.text, peerUrl)
        compare(settingsDialog.widget.connectTimeoutField.text, "7")
        compare(settingsDialog.version, Client.App.fullVersion.trim())
        settingsDialog.widget.serverUrlField.text = "http://127.0.0.1:1"
        settingsDialog.save()
        tryVerify(function () { return dialog.networkSettingsDialog === null })
        var stored = requests("setGlobalSettings")
        compare(stored.length, 1)
        var body = JSON.parse(stored[0].body)
        compare(body.settings.server_url, "http://127.0.0.1:1")
        compare(body.settings.server_http_settings.connect_timeout_sec, 7)
    }

    // A refused write keeps the dialog open with the error, and the proxy's
    // password stays out of the log.
    function test_network_settings_not_writable() {
        peer.control("set", { refuse_settings_write: true })
        dialog.openNetworkSettings()
        var settingsDialog = dialog.networkSettingsDialog
        tryVerify(function () { return !settingsDialog.busyScreen.visible })
        var proxy = settingsDialog.widget.proxySettings
        proxy.useProxy = true
        proxy.proxyAddress = "127.0.0.1"
        proxy.proxyPort = "3128"
        proxy.proxyUsername = "proxy-user"
        proxy.proxyPassword = "proxy-secret-9"
        settingsDialog.save()
        tryVerify(function () { return settingsDialog.errorScreen.visible })
        compare(settingsDialog.errorScreen.text, Viewkit.ErrorTranslator.translate(
                    { code: 4, category: "client_core", message: "settings are not writable" }, "client"))
        verify(dialog.networkSettingsDialog === settingsDialog, "the dialog stays open")
        verify(processLog.text().indexOf("proxy-secret-9") < 0)
        settingsDialog.reject()
    }

    // The core takes the settings from an administrator only: the dialog
    // says so, in place of a general error, and stays open.
    function test_network_settings_only_for_administrators() {
        peer.control("set", { not_an_administrator: true })
        dialog.openNetworkSettings()
        var settingsDialog = dialog.networkSettingsDialog
        tryVerify(function () { return !settingsDialog.busyScreen.visible })
        settingsDialog.widget.serverUrlField.text = "http://127.0.0.1:1"
        settingsDialog.save()
        tryVerify(function () { return settingsDialog.errorScreen.visible })
        compare(settingsDialog.errorScreen.text,
                "Настройки подключения может изменить только администратор этого компьютера")
        verify(dialog.networkSettingsDialog === settingsDialog, "the dialog stays open")
        settingsDialog.reject()
    }

    function test_network_settings_not_readable() {
        peer.control("set", { global_settings: null })
        dialog.openNetworkSettings()
        var settingsDialog = dialog.networkSettingsDialog
        tryVerify(function () { return settingsDialog.errorScreen.visible })
        compare(settingsDialog.errorScreen.text, Viewkit.ErrorTranslator.translate(
                    { code: 3, category: "client_core", message: "settings are not readable" }, "client"))
        settingsDialog.errorScreen.clicked()
        tryVerify(function () { return dialog.networkSettingsDialog === null })
    }

    function test_no_password_in_log() {
        signIn("ivanov", "wrong")
        signIn("ivanov", "Пароль-1")
        var log = processLog.text()
        verify(log.indexOf("Пароль-1") < 0)
        verify(log.indexOf("wrong") < 0)
    }
}

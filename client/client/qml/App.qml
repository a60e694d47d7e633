// The client's application object, the centre of everything after sign-in:
// the updater, the start of the service registry, the start and stop
// sequences, logout, keeping the local session alive, the periodic check of
// the person's signing key settings, the event long-poll and the reactions
// to renewed or lost server tokens.
pragma Singleton
import QtQuick 2.7
import QtQuick.Dialogs 1.2 as Dialogs
import Tarvik.Nuvex.Orvo.Certkit 1.0 as Certkit
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskbase 1.0 as Deskbase
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows
import Tarvik.Nuvex.Orvo.Diskkit 1.0
import Tarvik.Nuvex.Orvo.Update 1.0 as Update
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Deskbase.App {
    id: app

    relativeDataFolder: "orvo_client_2"

    // The person's own folder, under the user's configuration folder
    // ($XDG_CONFIG_HOME), never in the folder all users share; none
    // without a person or without a home.
    readonly property string userDataFolder: _personId !== "" && Diskkit.userAppDataFolder !== ""
                                             ? Diskkit.userAppDataFolder + "/Tarvik/" + relativeDataFolder
                                               + "/storage/" + _personId
                                             : ""
    property bool hasPersonLocalKey: false
    property bool hasPersonPkiKey: false
    property bool hasPk: false
    property bool savePkPin: false

    readonly property QtObject services: Services {}

    readonly property Update.QmlProductUpdater updater: Update.QmlProductUpdater {
        services: Deskflows.Services
        dontCheckReleases: app._configFlag("dontCheckReleases")
        dontCheckExtensions: app._configFlag("dontCheckExtensions")
        allowUnverifiedUpdate: app._configFlag("allowUnverifiedUpdate") && app._configTrusted()
        rootWindow: app.window
        dirUpdaterDataFolder: app.dataFolder
        fullVersion: app.fullVersion
        // The address register's factory carries the server's address.
        serverUrl: Deskflows.Services.fias.requestFactory.baseUrl
        translator: Viewkit.ErrorTranslator
        installerFileName: "selvan_orvo_client_installer.exe"
        showBusyScreen: app._showUpdateBusyScreen
        hideBusyScreen: app._hideUpdateBusyScreen
    }

    // Keeps the local application session alive.
    readonly property Timer prolongTimer: Timer {
        interval: 10000
        repeat: true
        onTriggered: Deskflows.Services.auth.prolong(undefined, function (error) {
            console.error(JSON.stringify(error))
        })
    }

    // Compares the person's signing key settings with the key found for
    // the certificate, at start and every 10 minutes.
    readonly property Timer personSettingsTimer: Timer {
        property Certkit.CertInfo certInfo: Certkit.CertInfo {}
        property string previousCert: ""
        property bool firstRun: true

        interval: 600000
        repeat: true
        triggeredOnStart: true
        onTriggered: app._syncPersonalSettings()
    }

    // The next event pull after a failed one, 1 s at first and up to 30 s.
    readonly property Timer pullRetryTimer: Timer {
        repeat: false
        onTriggered: app._pull()
    }
    readonly property int pullRetryFirstMs: 1000
    readonly property int pullRetryLastMs: 30000
    readonly property alias polling: app._polling

    property string _personId
    property bool _polling: false
    property int _pullRetryMs: 0
    property bool _renewalDialogShown: false
    property bool _restarting: false
    property var _startupWindow: null
    property Viewkit.BlCache _cache: Viewkit.BlCache {}
    // Ends the program; the tests put their own in its place.
    property var _quit: function () {
        Qt.quit()
    }
    // Brings the person back to the sign-in, in a new copy of the program;
    // the tests put their own in its place.
    property var _signInAgain: function () {
        _restartProgram()
    }

    Component.onCompleted: {
        Viewkit.Bl.cache = _cache
        Deskflows.Services.requestFactory.sessionRefused.connect(_returnToSignIn)
    }

    // Runs after a successful sign-in.
    function start() {
        updater.start(_startAfterUpdateCheck, function () {
            logout()
        })
    }

    function stop() {
        sendEvent("app.STOPPING")
        prolongTimer.stop()
        _stopPolling()
        clean()
    }

    function logout() {
        stop()
        if (window)
            window.close()
        else
            forceLogout()
    }

    function forceLogout() {
        _stopPolling()
        Deskflows.Services.auth.logout(function () {
            _quit()
        }, function (error) {
            console.warn(error && error.message !== undefined ? error.message : JSON.stringify(error))
            _quit()
        })
    }

    // The server's address and HTTP settings from the global settings;
    // members that are absent (or settings without HTTP settings at all)
    // take the defaults.
    function setNetworkSettings(httpSettings, baseUrl) {
        var http = httpSettings ? httpSettings : {}
        var factory = Deskflows.Services.soapgate.requestFactory
        var settings = factory.settings
        factory.baseUrl = baseUrl ? baseUrl : ""
        settings.useProxy = http.use_proxy === true
        settings.connectTimeoutSeconds = _number(http.connect_timeout_sec, 20)
        settings.timeoutSeconds = _number(http.timeout_sec, 120)
        if (http.proxy) {
            settings.proxy.address = _text(http.proxy.address)
            settings.proxy.port = _number(http.proxy.port, 0)
            settings.proxy.username = _text(http.proxy.username)
            settings.proxy.password = _text(http.proxy.password)
        }
        services.fiasInitializer.setNetworkSettings(factory.baseUrl, settings)
    }

    // Implementation

    function _configFlag(name) {
        return !!config && config[name] === true
    }

    // A setting that lets code in is obeyed only from an "app.json" that
    // none but the administrators can change.
    function _configTrusted() {
        var why = Diskkit.untrustedWriter(dataFolder + "/app.json")
        if (why)
            console.warn("app.json: allowUnverifiedUpdate is not obeyed: " + why)
        return !why
    }

    function _number(value, fallback) {
        return value === undefined || value === null ? fallback : value
    }

    function _text(value) {
        return value === undefined || value === null ? "" : value
    }

    function _startAfterUpdateCheck() {
        prolongTimer.stop()
        clean()
        prolongTimer.start()
        var me = Viewkit.Bl.cache.me
        _personId = me.id !== undefined && me.id !== null ? String(me.id) : ""
        _openUserDataFolder()
        loadMainWindow()
        if (config && config.productFullName)
            window.title = config.productFullName
        Deskextras.Extensions.loadDescriptors(extensionsFolder, "online")
        onEvent("app.SERVER_EVENT:SERVER_TOKEN_CHANGED", function (eventName, event) {
            if (event && event.server_token)
                Deskflows.Services.soapgate.requestFactory.token.resetByCopy(event.server_token)
        })
        onEvent("app.SERVER_EVENT:EXPAND_TOKEN_ERROR", function () {
            _showRenewalDialog()
        })
        if (me.operator) {
            sendEvent("app.STARTING_OPERATOR")
            _startPolling()
        } else if (me.user) {
            sendEvent("app.STARTING")
            _loadWorkflowTypes()
            personSettingsTimer.start()
        }
        var userButton = window ? window.getUiElement("user_tool_button") : undefined
        if (userButton)
            userButton.text = Viewkit.Bl.getPersonShortFio(Viewkit.Bl.cache.currentPerson)
    }

    // The person's own folder: the extensions' and the business cache's
    // settings ("user_settings.json") live there from run to run, readable
    // by nobody else (0700). Without a person id there is no folder, so
    // that nobody writes into one shared by all.
    function _openUserDataFolder() {
        Deskextras.Extensions.userDataFolder = userDataFolder
        if (userDataFolder === "")
            return
        if (!Diskkit.createPrivateDir(userDataFolder))
            console.error("Не удалось создать папку пользователя " + userDataFolder)
        Viewkit.Bl.cache.me.settings.loadUserSettings("useMonitoringCounters")
    }

    function _loadWorkflowTypes() {
        Deskflows.Services.monit.getAllWorkflowVersions(function (reply) {
            if (reply && reply.workflow_versions)
                setWorkflowVersions(reply.workflow_versions)
            Deskflows.Services.workflow.getEnabledWorkflowTypes(function (types) {
                enabledWorkflowTypes = types && types.workflow_types ? types.workflow_types : []
                for (var i = 0; i < enabledWorkflowTypes.length; ++i)
                    sendEvent("app.WORKFLOW_TYPE_ENABLED:" + enabledWorkflowTypes[i])
                sendEvent("app.STARTED")
                _startPolling()
            }, function (error) {
                console.error(error && error.message !== undefined ? error.message : JSON.stringify(error))
            })
        }, function (error) {
            console.error(error && error.message !== undefined ? error.message : JSON.stringify(error))
        })
    }

    function _startPolling() {
        _polling = true
        _pullRetryMs = 0
        _pull()
    }

    function _stopPolling() {
        _polling = false
        pullRetryTimer.stop()
    }

    // One pull outstanding at a time. A failed pull is tried again later,
    // so that renewed server tokens still arrive after a hiccup of the
    // local service; a refused session (401) will not heal: polling ends,
    // and the factory's refusal brings the person back to the sign-in.
    function _pull() {
        if (!_polling)
            return
        Deskflows.Services.event.pull(function (reply) {
            if (!_polling)
                return
            _pullRetryMs = 0
            var events = reply && Array.isArray(reply.events) ? reply.events : []
            var destroyed = false
            for (var i = 0; i < events.length; ++i) {
                sendEvent("app.SERVER_EVENT:" + events[i].type, events[i])
                if (events[i].type === "APP_SESSION_DESTROYED")
                    destroyed = true
            }
            if (destroyed)
                _stopPolling()
            else
                _pull()
        }, function (error) {
            console.error(JSON.stringify(error))
            if (!_polling)
                return
            if (error && error.category === "http" && error.code === 401) {
                _stopPolling()
                return
            }
            _pullRetryMs = _nextPullRetryMs(_pullRetryMs)
            pullRetryTimer.interval = _pullRetryMs
            pullRetryTimer.start()
        })
    }

    function _nextPullRetryMs(current) {
        return current === 0 ? pullRetryFirstMs : Math.min(current * 2, pullRetryLastMs)
    }

    function _showRenewalDialog() {
        if (_renewalDialogShown || _restarting || !window)
            return
        var dialog = _renewalDialog.createObject(window, { "centerInWindow": window })
        if (!dialog)
            return
        _renewalDialogShown = true
        dialog.show()
    }

    // The new copy starts as this one ends, not beside it: the session ends
    // first, whatever dialogs are open over the main window.
    function _restartProgram() {
        if (_restarting)
            return
        _restarting = true
        Qt.application.aboutToQuit.connect(function () {
            // Only the file this program was started from, while it still is.
            if (!Utils.restartProgram())
                console.warn("App: the program could not be started again; start it by hand")
        })
        if (window)
            window.forceQuit()
        else
            forceLogout()
    }

    // The local core no longer knows the session (it was started anew while
    // the person answered no restart offer, or the session ended): the
    // person signs in again, in a new copy that offers the name last used.
    function _returnToSignIn() {
        console.info("App: the local service refused the session; back to the sign-in")
        _stopPolling()
        _signInAgain()
    }

    function _syncPersonalSettings() {
        sendEvent("app.START_SYNC_PERSONAL_SETTINGS")
        var settingsService = Deskflows.Services.settings
        var finish = function () {
            sendEvent("app.FINISH_SYNC_PERSONAL_SETTINGS")
        }
        settingsService.getPersonalSettings(function (reply) {
            if (!reply || !reply.settings)
                return
            var settings = reply.settings
            if (!_updatePersonalSettings(settings)) {
                finish()
                return
            }
            settingsService.setPersonalSettings({ "settings": settings }, finish, function (error) {
                console.error("Unable to sync personal settings: " + JSON.stringify(error))
                finish()
                _notify(qsTr("Были внесены изменения в настройки подписи. За полной информацией, обратитесь к администратору. "), error)
            })
        }, function (error) {
            console.error(JSON.stringify(error))
            finish()
            _notify("", error)
        })
    }

    function _notify(headText, error) {
        if (window)
            window.notify("critical", headText, error)
    }

    // Brings the person's key settings in line with the key found for the
    // certificate; true when they changed and must be stored.
    function _updatePersonalSettings(settings) {
        var sync = personSettingsTimer
        var key = settings.person_private_key
        hasPersonLocalKey = key !== undefined && key !== null
        hasPersonPkiKey = settings.pki_info !== undefined && settings.pki_info !== null
        if (key) {
            savePkPin = key.save_pk_pin === true
            hasPk = key.has_pk === true
        }
        var cert = key && key.cert ? key.cert : ""
        var certChanged = cert !== sync.previousCert
        var changed = false
        if (certChanged && !(key && key.cert_download_error)) {
            if (cert !== "") {
                sync.certInfo.base64Cert = cert
                var found = sync.certInfo.privateKeyInfo
                var pairs = [["container_name", found.containerName], ["prov_name", found.provName],
                             ["prov_type", found.provType], ["key_spec", found.keySpec]]
                for (var i = 0; i < pairs.length; ++i) {
                    if (key[pairs[i][0]] !== pairs[i][1]) {
                        key[pairs[i][0]] = pairs[i][1]
                        changed = true
                    }
                }
                if (key.container_pin !== undefined && !sync.firstRun) {
                    key.save_container_pin = false
                    key.container_pin = ""
                    changed = true
                }
            } else {
                delete settings.person_private_key
                changed = true
            }
            sync.previousCert = cert
        }
        if (certChanged && !sync.firstRun)
            _notify(qsTr("Были внесены изменения в настройки подписи. За полной информацией, обратитесь к администратору."))
        sync.firstRun = false
        if (hasPk && changed)
            hasPk = false
        return changed
    }

    function _showUpdateBusyScreen(text) {
        if (window) {
            window.showBusyScreen(text, true)
            return
        }
        if (!_startupWindow)
            _startupWindow = _updateStartupWindow.createObject(null)
        _startupWindow.text = text
        _startupWindow.show()
    }

    function _hideUpdateBusyScreen() {
        if (window) {
            window.hideBusyScreen(true)
            return
        }
        if (_startupWindow) {
            _startupWindow.close()
            _startupWindow.destroy()
            _startupWindow = null
        }
    }

    readonly property Component _updateStartupWindow: Component {
        Controls.StartupWindow {
            title: qsTr("Проверка обновлений")
        }
    }

    readonly property Component _renewalDialog: Component {
        Controls.MessageDialog {
            objectName: "renewalDialog"
            width: 400
            title: qsTr("Ошибка продления сеанса")
            text: qsTr("Не удалось продлить сеанс. Перезапустить программу?")
            modality: Qt.ApplicationModal
            icon: Dialogs.StandardIcon.Critical
            standardButtons: Dialogs.StandardButton.Ok
            destroyOnClose: true
            onOk: app._restartProgram()
            onRejected: app._renewalDialogShown = false
        }
    }
}

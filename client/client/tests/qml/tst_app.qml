import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Client 1.0 as Client
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows
import Tarvik.Nuvex.Orvo.Diskkit 1.0
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

// One application's life, step by step: the steps build on one another.
TestCase {
    id: test
    name: "App"
    when: windowShown

    property var events: []
    property int quits: 0
    readonly property var app: Client.App

    Connections {
        target: Client.App
        // The start empties the subscriptions before the window comes: the
        // test listens from then on.
        function onWindowChanged() {
            if (!Client.App.window)
                return
            var names = ["app.STARTING", "app.STARTING_OPERATOR", "app.WORKFLOW_TYPE_ENABLED", "app.STARTED",
                         "app.STOPPING", "app.START_SYNC_PERSONAL_SETTINGS", "app.FINISH_SYNC_PERSONAL_SETTINGS",
                         "app.SERVER_EVENT:WORKFLOW_DEBUG", "app.SERVER_EVENT:APP_SESSION_DESTROYED"]
            for (var i = 0; i < names.length; ++i)
                Client.App.onEvent(names[i], function (name) { test.events.push(name) })
        }
    }

    function initTestCase() {
        peer.control("reset")
        app._quit = function () { ++test.quits }
        Deskflows.Services.requestFactory.init(undefined, peerUrl)
        app.config = { "dontCheckReleases": true, "dontCheckExtensions": true, "productFullName": "Орво: проверка" }
        app.setNetworkSettings(undefined, peerUrl)
        var signedIn = false
        Deskflows.Services.auth.login("ivanov", "Пароль-1", function () { signedIn = true }, function (error) {
            fail(JSON.stringify(error))
        })
        tryVerify(function () { return signedIn }, 10000)
    }

    function requests(method) {
        return peer.control("requests").requests.filter(function (r) { return r.method === method })
    }

    function test_1_start() {
        compare(app.updater.dontCheckReleases, true)
        compare(app.updater.dontCheckExtensions, true)
        compare(app.updater.allowUnverifiedUpdate, false)
        compare(app.updater.serverUrl, peerUrl)
        compare(app.updater.dirUpdaterDataFolder, app.dataFolder)
        app.start()
        tryVerify(function () { return events.indexOf("app.STARTED") >= 0 }, 10000)
        compare(events[0], "app.STARTING")
        compare(events.filter(function (e) { return e !== "app.START_SYNC_PERSONAL_SETTINGS" }),
                ["app.STARTING", "app.WORKFLOW_TYPE_ENABLED:letter", "app.WORKFLOW_TYPE_ENABLED:report",
                 "app.STARTED"])
        verify(app.window)
        compare(app.window.title, "Орво: проверка")
        compare(app.enabledWorkflowTypes, ["letter", "report"])
        compare(app.getWorkflowVersion("letter"), "2")
        verify(app.prolongTimer.running)
        compare(app.prolongTimer.interval, 10000)
        verify(app.personSettingsTimer.running)
        compare(app.personSettingsTimer.interval, 600000)
        verify(app.polling)
        compare(app.userDataFolder,
                Diskkit.userAppDataFolder + "/Tarvik/orvo_client_2/storage/11111111-2222-3333-4444-555555555555")
        verify(app.userDataFolder.indexOf(app.dataFolder) !== 0)
        // Personal settings without "settings": no finish event.
        compare(events.indexOf("app.FINISH_SYNC_PERSONAL_SETTINGS"), -1)
    }

    Component {
        id: nextRunCache
        Viewkit.BlCache {}
    }

    // The person's folder is the registry's user data folder: a setting an
    // extension saves there is read back by the next run, and the counter
    // setting of the navigation reaches the cache at start.
    function test_1a_user_settings_survive_a_restart() {
        compare(Deskextras.Extensions.userDataFolder, app.userDataFolder)
        verify(Diskkit.exists(app.userDataFolder))
        var settings = Viewkit.Bl.cache.me.settings
        compare(settings.userDataFilePath, app.userDataFolder + "/user_settings.json")
        verify(settings.saveUserSettings("sample_extension", { "columns": ["type", "state"] }))
        verify(settings.saveUserSettings("useMonitoringCounters", true))

        // The next run: a new cache and a start that opens the folder again.
        var cache = Viewkit.Bl.cache
        var fresh = createTemporaryObject(nextRunCache, test)
        Viewkit.Bl.cache = fresh
        Deskextras.Extensions.userDataFolder = ""
        app._openUserDataFolder()
        Viewkit.Bl.cache = cache
        compare(Deskextras.Extensions.userDataFolder, app.userDataFolder)
        compare(fresh.me.settings.useMonitoringCounters, true)
        compare(fresh.me.settings.loadUserSettings("sample_extension"), { "columns": ["type", "state"] })
    }

    function test_2_server_token_renewed() {
        peer.control("pull", { "events": [{ "type": "SERVER_TOKEN_CHANGED", "server_token": "renewed-7" }] })
        tryVerify(function () {
            Deskflows.Services.userManagement.whoAmI()
            wait(100)
            var who = peer.control("requests").requests.filter(function (r) { return r.path.indexOf("whoAmI") >= 0 })
            return who.length > 0 && who[who.length - 1].bearer === "renewed-7"
        }, 5000)
    }

    // A failed pull is tried again after 1 s, then 2 s...; a success starts
    // from 1 s again.
    function test_3_pull_retried() {
        peer.control("pull", { "status": 500 })
        tryCompare(app, "_pullRetryMs", 1000, 5000)
        verify(app.polling)
        verify(app.pullRetryTimer.running)
        peer.control("pull", { "status": 502 })
        tryCompare(app, "_pullRetryMs", 2000, 5000)
        peer.control("pull", { "events": [{ "type": "WORKFLOW_DEBUG" }] })
        tryVerify(function () { return events.indexOf("app.SERVER_EVENT:WORKFLOW_DEBUG") >= 0 }, 5000)
        compare(app._pullRetryMs, 0)
        verify(app.polling)
        compare(app._nextPullRetryMs(16000), 30000)
        compare(app._nextPullRetryMs(30000), 30000)
    }

    // The local service no longer knows the session: no offer that Escape
    // could turn down, the person goes back to the sign-in; once.
    function test_4_pull_unauthorized() {
        var signInAgain = 0
        app._signInAgain = function () { ++signInAgain }
        peer.control("pull", { "status": 401 })
        tryVerify(function () { return signInAgain === 1 }, 5000)
        verify(!app.polling)
        verify(!app._renewalDialogShown)
        compare(findChild(app.window, "renewalDialog"), null)
        peer.control("pull", { "status": 401 })
        app._startPolling()
        tryVerify(function () { return !app.polling }, 5000)
        compare(signInAgain, 1)
    }

    function test_5_expand_token_error_once() {
        app._startPolling()
        peer.control("pull", { "events": [{ "type": "EXPAND_TOKEN_ERROR" }, { "type": "EXPAND_TOKEN_ERROR" }] })
        tryVerify(function () { return app._renewalDialogShown }, 5000)
        wait(100)
        var dialog = findChild(app.window, "renewalDialog")
        verify(dialog)
        dialog.reject()
        // The second event found the first dialog on screen: none is left.
        tryVerify(function () { return findChild(app.window, "renewalDialog") === null })
        verify(!app._renewalDialogShown)
    }

    function test_6_session_destroyed() {
        events = []
        peer.control("pull", { "events": [{ "type": "WORKFLOW_DEBUG" }, { "type": "APP_SESSION_DESTROYED" }] })
        tryVerify(function () { return events.indexOf("app.SERVER_EVENT:APP_SESSION_DESTROYED") >= 0 }, 5000)
        compare(events, ["app.SERVER_EVENT:WORKFLOW_DEBUG", "app.SERVER_EVENT:APP_SESSION_DESTROYED"])
        verify(!app.polling)
    }

    function test_7_prolong() {
        var before = requests("prolong").length
        app.prolongTimer.triggered()
        tryVerify(function () { return requests("prolong").length === before + 1 }, 5000)
        verify(requests("prolong")[before].bearer !== "")
    }

    function test_8_personal_settings() {
        events = []
        peer.control("set", { "personal_settings": { "settings": { "pki_info": { "cert": "QUJD" } } } })
        app.personSettingsTimer.triggered()
        tryVerify(function () { return events.indexOf("app.FINISH_SYNC_PERSONAL_SETTINGS") >= 0 }, 5000)
        verify(app.hasPersonPkiKey)
        verify(!app.hasPersonLocalKey)
        compare(requests("setPersonalSettings").length, 0)
    }

    // One synchronisation round, to its finish event.
    function syncRound() {
        events = []
        app.personSettingsTimer.triggered()
        tryVerify(function () { return events.indexOf("app.FINISH_SYNC_PERSONAL_SETTINGS") >= 0 }, 5000)
    }

    // The first synchronisation after start neither tells of a changed
    // certificate nor clears a stored PIN; a later change does both.
    function test_8a_certificate_changes() {
        var sync = app.personSettingsTimer
        sync.firstRun = true
        sync.previousCert = ""
        var key = { "cert": "QUJD", "container_name": "c1", "prov_name": "p", "prov_type": 80, "key_spec": 1,
                    "container_pin": "1234", "save_container_pin": true, "has_pk": true, "save_pk_pin": true }
        peer.control("set", { "personal_settings": { "settings": { "person_private_key": key } } })
        var before = requests("setPersonalSettings").length
        syncRound()
        compare(requests("setPersonalSettings").length, before + 1)
        var stored = JSON.parse(requests("setPersonalSettings")[before].body).settings.person_private_key
        compare(stored.container_pin, "1234")
        compare(stored.save_container_pin, true)
        compare(stored.container_name, sync.certInfo.privateKeyInfo.containerName)
        verify(!app.window.notificationScreen.visible)
        verify(app.hasPersonLocalKey)
        verify(app.savePkPin)
        verify(!app.hasPk, "a changed key leaves the PIN to be entered again")

        key.cert = "REVG"
        peer.control("set", { "personal_settings": { "settings": { "person_private_key": key } } })
        syncRound()
        compare(requests("setPersonalSettings").length, before + 2)
        stored = JSON.parse(requests("setPersonalSettings")[before + 1].body).settings.person_private_key
        compare(stored.container_pin, "")
        compare(stored.save_container_pin, false)
        tryVerify(function () { return app.window.notificationScreen.visible })
        verify(app.window.notificationScreen.text.indexOf(
                   "Были внесены изменения в настройки подписи. За полной информацией, обратитесь к администратору.") === 0)
        app.window.notificationScreen.visible = false

        // Without a certificate the key goes from the settings.
        peer.control("set", { "personal_settings": { "settings": { "pki_info": {} } } })
        app.hasPersonLocalKey = true
        syncRound()
        compare(requests("setPersonalSettings").length, before + 3)
        compare(JSON.parse(requests("setPersonalSettings")[before + 2].body).settings.person_private_key, undefined)
        verify(!app.hasPersonLocalKey)
        app.window.notificationScreen.visible = false
    }

    function test_8b_personal_settings_not_readable() {
        events = []
        app.window.notificationScreen.visible = false
        peer.control("set", { "personal_settings": null })
        app.personSettingsTimer.triggered()
        tryVerify(function () { return events.indexOf("app.FINISH_SYNC_PERSONAL_SETTINGS") >= 0 }, 5000)
        compare(events, ["app.START_SYNC_PERSONAL_SETTINGS", "app.FINISH_SYNC_PERSONAL_SETTINGS"])
        tryVerify(function () { return app.window.notificationScreen.visible })
        compare(app.window.notificationScreen.text, Viewkit.ErrorTranslator.translate(
                    { code: 6, category: "client_core", message: "personal settings are not readable" }))
        app.window.notificationScreen.visible = false
    }

    // Logging out stops, closes the window (which stops again: the first
    // stop's clean-up has taken the test's subscription by then) and signs
    // out at the core before quitting.
    function test_9_logout() {
        events = []
        app.logout()
        tryCompare(test, "quits", 1, 5000)
        compare(events, ["app.STOPPING"])
        verify(!app.window.visible)
        verify(!app.prolongTimer.running)
        compare(requests("logout").length, 1)
        verify(Deskflows.Services.requestFactory.token.empty)
    }
}

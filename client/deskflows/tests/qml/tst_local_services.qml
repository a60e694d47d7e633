import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

TestCase {
    id: testCase
    name: "LocalServices"

    Deskflows.QmlRequestFactory { id: local }
    Deskflows.QmlRequestFactory { id: server; baseUrl: peerUrl }
    Deskflows.AuthService {
        id: auth
        requestFactory: local
        target: "client"
        onSoapgateTokenChanged: server.token.reset(auth.serverToken)
    }
    Deskflows.EventService { id: events; requestFactory: local }
    Deskflows.SettingsService { id: settings; requestFactory: local }
    Deskflows.WorkflowService { id: workflow; requestFactory: local }
    Deskflows.MonitService { id: monit; requestFactory: local }

    // The application's business-data cache as sign-in fills it; the client
    // assigns its own at start (`fillError` makes the fill fail).
    QtObject {
        id: cacheDouble
        property var me: ({})
        property var fillError
        property int fillCalls: 0
        function fillFromServer(onSuccess, onError) {
            ++fillCalls
            if (fillError !== undefined)
                onError(fillError)
            else
                onSuccess()
        }
    }

    function initTestCase() {
        Viewkit.Bl.cache = cacheDouble
        local.init({ "connectTimeoutSeconds": 3, "timeoutSeconds": 0, "keepAlive": true, "useProxy": false }, peerUrl)
    }

    function init() {
        auth.resetToken()
        auth.serverToken.clear()
        server.token.clear()
        Viewkit.Bl.cache.fillError = undefined
        Viewkit.Bl.cache.fillCalls = 0
        Viewkit.Bl.cache.me = {}
    }

    function signIn(name, password, checkToken) {
        var outcome = { done: false }
        auth.login(name, password, function () { outcome.done = true; outcome.ok = true },
                   function (error) {
                       outcome.done = true
                       outcome.error = { code: error.code, category: error.category, responseBody: error.responseBody }
                   }, checkToken)
        return outcome
    }

    function awaitCall(call) {
        var outcome = { done: false }
        call(function (response) { outcome.done = true; outcome.response = response },
             function (error) { outcome.done = true; outcome.error = error })
        tryVerify(function () { return outcome.done }, 10000)
        return outcome
    }

    function test_sign_in_stores_both_tokens_and_fills_the_cache() {
        var outcome = signIn("ivanov", "Пароль-1")
        tryVerify(function () { return outcome.done }, 10000)
        verify(outcome.ok)
        verify(!local.token.empty)
        compare(auth.tokenPayload.pid, "p-7")
        compare(Viewkit.Bl.cache.me.id, "p-7")
        compare(Viewkit.Bl.cache.me.groupId, "g-1")
        compare(Viewkit.Bl.cache.me.role, "USER")
        compare(auth.serverToken.str(), "server-token-1")
        compare(server.token.str(), "server-token-1")
        compare(Viewkit.Bl.cache.fillCalls, 1)

        // Local calls carry the local token until logout.
        var pulled = awaitCall(function (ok, fail) { events.pull(ok, fail) })
        compare(pulled.response.path, "/nuvex/orvo/client/core/proto/EventService?method=pull&format=json")
        verify(testCase.header(pulled.response, "Authorization").indexOf("Bearer ey") === 0)
        awaitCall(function (ok, fail) { auth.logout(ok, fail) })
        verify(local.token.empty)
        compare(auth.serverToken.str(), "server-token-1")
        var after = awaitCall(function (ok, fail) { events.pull(ok, fail) })
        compare(testCase.header(after.response, "Authorization"), undefined)
    }

    function test_one_token_for_both_uses() {
        var outcome = signIn("single", "one")
        tryVerify(function () { return outcome.done }, 10000)
        verify(outcome.ok)
        compare(auth.serverToken.str(), local.token.str())
        compare(server.token.str(), local.token.str())
    }

    function test_sign_in_failures_data() {
        return [
            { tag: "wrong password", name: "ivanov", password: "nope", code: 401, category: "http" },
            { tag: "unknown person", name: "petrov", password: "x", code: 401, category: "http" },
            { tag: "blocked", name: "blocked", password: "b", code: 29, category: "client_core",
              body: "{\"blocked_until\": 1798000000}" },
        ]
    }

    function test_sign_in_failures(data) {
        var outcome = signIn(data.name, data.password)
        tryVerify(function () { return outcome.done }, 10000)
        verify(!outcome.ok)
        compare(outcome.error.code, data.code)
        compare(outcome.error.category, data.category)
        if (data.body)
            compare(outcome.error.responseBody, data.body)
        verify(local.token.empty)
        compare(Viewkit.Bl.cache.fillCalls, 0)
    }

    function test_a_refusing_check_leaves_both_callbacks_uncalled() {
        var checked
        var outcome = signIn("ivanov", "Пароль-1", function (payload) { checked = payload; return false })
        tryVerify(function () { return checked !== undefined }, 10000)
        wait(100)
        verify(!outcome.done)
        compare(checked.rol, "USER")
        verify(!local.token.empty)
        compare(Viewkit.Bl.cache.fillCalls, 0)
    }

    function test_a_failed_cache_fill_reports_its_error() {
        Viewkit.Bl.cache.fillError = { "code": 5, "category": "http", "message": "cache" }
        var outcome = signIn("ivanov", "Пароль-1")
        tryVerify(function () { return outcome.done }, 10000)
        verify(!outcome.ok)
        compare(outcome.error.code, 5)
    }

    function test_a_failed_logout_keeps_the_token() {
        local.token.resetByCopy("kept")
        var saved = local.baseUrl
        local.baseUrl = refusedUrl
        var outcome = awaitCall(function (ok, fail) { auth.logout(ok, fail) })
        local.baseUrl = saved
        verify(outcome.error !== undefined)
        compare(local.token.str(), "kept")
        auth.resetToken()
        verify(local.token.empty)
        compare(auth.tokenPayload, undefined)
    }

    function test_the_sign_in_factory_follows_the_local_factory() {
        local.init({ "connectTimeoutSeconds": 7, "userAgent": "orvo_client" }, refusedUrl)
        compare(auth._signInFactory.baseUrl, refusedUrl)
        compare(auth._signInFactory.settings.connectTimeoutSeconds, 7)
        compare(auth._signInFactory.settings.userAgent, "orvo_client")
        compare(auth._signInFactory.settings.timeoutSeconds, 0)
        var outcome = signIn("ivanov", "Пароль-1")
        tryVerify(function () { return outcome.done }, 10000)
        compare(outcome.error.category, "curl")
        local.init({ "connectTimeoutSeconds": 3, "userAgent": "" }, peerUrl)
    }

    function test_method_table_data() {
        return [
            { tag: "getGlobalSettings", call: function (ok, fail) { settings.getGlobalSettings(ok, fail) },
              path: "/nuvex/orvo/client/core/proto/SettingsService?method=getGlobalSettings&format=json", body: {} },
            { tag: "setGlobalSettings", call: function (ok, fail) { settings.setGlobalSettings({ "settings": { "server_url": "u" } }, ok, fail) },
              path: "/nuvex/orvo/client/core/proto/SettingsService?method=setGlobalSettings&format=json",
              body: { "settings": { "server_url": "u" } } },
            { tag: "getPersonalSettings", call: function (ok, fail) { settings.getPersonalSettings(ok, fail) },
              path: "/nuvex/orvo/client/core/proto/SettingsService?method=getPersonalSettings&format=json", body: {} },
            { tag: "getEnabledWorkflowTypes", call: function (ok, fail) { workflow.getEnabledWorkflowTypes(ok, fail) },
              path: "/nuvex/orvo/service/workflow/proto/Workflow?method=getEnabledWorkflowTypes&format=json", body: {} },
            { tag: "processEvent", call: function (ok, fail) { workflow.processEvent({ "workflow_id": "w" }, ok, fail) },
              path: "/nuvex/orvo/service/workflow/proto/Workflow?method=processEvent&format=json", body: { "workflow_id": "w" } },
            { tag: "getWorkflowVersion", call: function (ok, fail) { monit.getWorkflowVersion({ "workflow_type": "t" }, ok, fail) },
              path: "/nuvex/orvo/service/monit/proto/Monit?method=getWorkflowVersion&format=json", body: { "workflow_type": "t" } },
            { tag: "prolong", call: function (ok, fail) { auth.prolong(ok, fail) },
              path: "/nuvex/orvo/client/core/proto/AuthService?method=prolong&format=json", body: {} },
        ]
    }

    function test_method_table(data) {
        var outcome = awaitCall(data.call)
        compare(outcome.response.method, "POST")
        compare(outcome.response.path, data.path)
        compare(JSON.parse(outcome.response.body), data.body)
    }

    function test_the_client_crypto_service_is_a_file_of_the_folder() {
        var component = Qt.createComponent("qrc:/tarvik.nuvex.orvo.deskflows/qml/ClientCryptoService.qml")
        compare(component.status, Component.Ready, component.errorString())
        var crypto = component.createObject(testCase, { "requestFactory": local })
        compare(crypto.target, "client")
        var outcome = awaitCall(function (ok, fail) { crypto.signCms({ "data": "AAE=", "attached": false }, ok, fail) })
        compare(outcome.response.path, "/nuvex/orvo/client/core/proto/CryptoService?method=signCms&format=json")
        crypto.destroy()
    }

    function test_secret_bodies_stay_out_of_the_log() {
        awaitCall(function (ok, fail) {
            settings.setPersonalSettings({ "settings": { "person_private_key": { "container_pin": "pin-4711" } } }, ok, fail)
        })
        var outcome = signIn("ivanov", "Пароль-1")
        tryVerify(function () { return outcome.done }, 10000)
        var log = processLog.text()
        verify(log.indexOf("pin-4711") < 0)
        verify(log.indexOf("Пароль-1") < 0)
        verify(log.indexOf(local.token.str()) < 0)
    }

    function header(record, name) {
        for (var i = 0; i < record.headers.length; ++i) {
            if (record.headers[i][0].toLowerCase() === name.toLowerCase())
                return record.headers[i][1]
        }
        return undefined
    }
}

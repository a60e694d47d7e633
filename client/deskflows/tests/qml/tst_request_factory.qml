import QtQuick 2.7
import QtQuick.Window 2.2
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

TestCase {
    id: testCase
    name: "QmlRequestFactory"

    Deskflows.QmlRequestFactory { id: factory; baseUrl: peerUrl }

    SignalSpy { id: postInitSpy; target: factory; signalName: "postInit" }

    Window { id: mainWindow; width: 200; height: 100 }

    // Stands in for the restart dialog: records what it was asked to show.
    property var shownDialogs: []
    Component {
        id: recordingDialog
        QtObject {
            property string title
            property string text
            property int standardButtons
            function show() { testCase.shownDialogs.push({ "title": title, "text": text }) }
        }
    }

    function send(target, verb, path, method, request, params) {
        var outcome = { done: false, successArgs: undefined, errors: [] }
        var onSuccess = function () { outcome.successArgs = Array.prototype.slice.call(arguments); outcome.done = true }
        var onError = function (error) {
            var copy = (typeof error === "object" && error !== null)
                    ? { code: error.code, category: error.category, message: error.message,
                        responseBody: error.responseBody } : error
            outcome.errors.push(copy)
            outcome.done = true
        }
        if (verb === "get")
            target.get(path, method, onSuccess, onError, params)
        else
            target.post(path, method, request, onSuccess, onError, params)
        tryVerify(function () { return outcome.done }, 10000)
        return outcome
    }

    function header(record, name) {
        for (var i = 0; i < record.headers.length; ++i) {
            if (record.headers[i][0].toLowerCase() === name.toLowerCase())
                return record.headers[i][1]
        }
        return undefined
    }

    function reply(status, body, headers) {
        var path = "/reply?status=" + status + "&body=" + encodeURIComponent(body || "")
        for (var i = 0; headers && i < headers.length; ++i)
            path += "&header=" + encodeURIComponent(headers[i])
        return path
    }

    function cleanup() {
        factory.token.clear()
        Controls.Utils.mainWindow = undefined
        shownDialogs = []
    }

    function test_defaults_and_init() {
        compare(factory.settings.connectTimeoutSeconds, 20)
        compare(factory.settings.timeoutSeconds, 120)
        var other = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.QmlRequestFactory {}", testCase)
        var spy = Qt.createQmlObject("import QtTest 1.2; SignalSpy { signalName: 'postInit' }", testCase)
        spy.target = other
        other.init({ "connectTimeoutSeconds": 3, "timeoutSeconds": 0, "keepAlive": true, "useProxy": false,
                     "proxy": { "address": "127.0.0.1", "port": 8080 } }, "http://127.0.0.1:48700")
        compare(spy.count, 1)
        compare(other.baseUrl, "http://127.0.0.1:48700")
        compare(other.settings.connectTimeoutSeconds, 3)
        compare(other.settings.timeoutSeconds, 0)
        compare(other.settings.proxy.address, "127.0.0.1")
        compare(other.settings.proxy.port, 8080)
        // Absent members keep their values; a port of 0 is not copied; a
        // factory's own settings object may be the source.
        other.init({ "proxy": { "address": "proxy.local", "port": 0 }, "userAgent": "orvo_client" })
        compare(other.settings.connectTimeoutSeconds, 3)
        compare(other.settings.proxy.port, 8080)
        compare(other.settings.userAgent, "orvo_client")
        factory.init(other.settings)
        compare(factory.baseUrl, peerUrl)
        compare(factory.settings.connectTimeoutSeconds, 3)
        compare(factory.settings.userAgent, "orvo_client")
        factory.init({ "connectTimeoutSeconds": 20, "timeoutSeconds": 120, "userAgent": "" })
        spy.destroy()
        other.destroy()
    }

    function test_post_builds_path_headers_token_and_body() {
        factory.token.resetByCopy("local-token")
        var params = {}
        var outcome = send(factory, "post", "/nuvex/orvo/client/core/proto/AuthService", "prolong", { "a": 1 }, params)
        var record = outcome.successArgs[0]
        compare(record.method, "POST")
        compare(record.path, "/nuvex/orvo/client/core/proto/AuthService?method=prolong&format=json")
        compare(header(record, "Content-Type"), "application/json")
        compare(header(record, "Authorization"), "Bearer local-token")
        compare(header(record, "Expect"), undefined)
        compare(JSON.parse(record.body).a, 1)
        // The caller's parameters got the one "Expect" entry.
        compare(params.headers.length, 1)
        compare(Object.keys(params.headers[0])[0], "Expect")
    }

    function test_get_of_a_plain_path_sends_no_query_and_no_bearer() {
        var outcome = send(factory, "get", "/plain/path", undefined, undefined,
                           { "headers": [{ "X-Extra": "1" }, { "X-Extra": "2" }] })
        var record = outcome.successArgs[0]
        compare(record.method, "GET")
        compare(record.path, "/plain/path")
        compare(header(record, "Authorization"), undefined)
        compare(header(record, "X-Extra"), "2")
    }

    function test_a_caller_expect_entry_is_kept() {
        var params = { "headers": [{ "Expect": "100-continue" }] }
        var outcome = send(factory, "post", "/x", undefined, { "b": 2 }, params)
        compare(params.headers.length, 1)
        compare(header(outcome.successArgs[0], "Expect"), "100-continue")
    }

    function test_success_results_data() {
        return [
            { tag: "empty body", body: "", params: undefined, args: 0 },
            { tag: "false", body: "false", params: undefined, args: 0 },
            { tag: "zero", body: "0", params: undefined, args: 0 },
            { tag: "object", body: "{\"x\":1}", params: undefined, args: 1, x: 1 },
            { tag: "text", body: "{\"x\":1}", params: { "resultType": "string" }, args: 1, text: "{\"x\":1}" },
        ]
    }

    function test_success_results(data) {
        var outcome = send(factory, "get", reply(200, data.body), undefined, undefined, data.params)
        compare(outcome.errors.length, 0)
        compare(outcome.successArgs.length, data.args)
        if (data.x !== undefined)
            compare(outcome.successArgs[0].x, data.x)
        if (data.text !== undefined)
            compare(outcome.successArgs[0], data.text)
    }

    function test_a_throwing_success_callback_reports_one_json_error() {
        var errors = []
        var done = false
        factory.get(reply(200, "{}"), undefined, function () { throw new Error("boom") },
                    function (error) { errors.push(error); done = true })
        tryVerify(function () { return done }, 10000)
        wait(50)
        compare(errors.length, 1)
        compare(errors[0].code, 1)
        compare(errors[0].category, "json")
        compare(errors[0].message, "boom")
    }

    function test_errors_data() {
        return [
            { tag: "error headers", path: reply(500, "body", ["X-ORVO-Error-Code:29", "X-ORVO-Error-Category:client_core",
                                                             "X-ORVO-Error-Message:access denied"]),
              code: 29, category: "client_core", message: "access denied" },
            { tag: "lower-case error headers", path: reply(401, "", ["x-orvo-error-code:7", "x-orvo-error-category:http_client"]),
              code: 7, category: "http_client" },
            { tag: "body kept on request", path: reply(500, "why", ["X-ORVO-Error-Code:3"]),
              params: { "getResponseBodyOnOrvoError": true }, code: 3, responseBody: "why" },
            { tag: "description", path: reply(500, "{\"description\":\"Сбой сервиса\"}"), text: "Сбой сервиса" },
            { tag: "status only", path: reply(404, "nothing"), code: 404, category: "http" },
            // The core's answer to a call without a token: the sign-in
            // dialog and the event poll take "http" 401 as "sign in".
            { tag: "missing token", path: reply(401, ""), code: 401, category: "http" },
            // The core's answer to a refused token: its own triple.
            { tag: "refused token", path: reply(500, "", ["X-ORVO-Error-Code:2", "X-ORVO-Error-Category:client_core",
                                                          "X-ORVO-Error-Message:unauthorized: the session has ended"]),
              code: 2, category: "client_core", message: "unauthorized: the session has ended" },
            { tag: "refused", url: refusedUrl, path: "/x", category: "curl", code: 7 },
        ]
    }

    function test_errors(data) {
        var saved = factory.baseUrl
        if (data.url)
            factory.baseUrl = data.url
        var outcome = send(factory, "get", data.path, undefined, undefined, data.params)
        factory.baseUrl = saved
        compare(outcome.successArgs, undefined)
        compare(outcome.errors.length, 1)
        var error = outcome.errors[0]
        if (data.text !== undefined) {
            compare(error, data.text)
            return
        }
        compare(error.code, data.code)
        if (data.category !== undefined)
            compare(error.category, data.category)
        if (data.message !== undefined)
            compare(error.message, data.message)
        compare(error.responseBody, data.responseBody)
    }

    function test_synchronous_calls() {
        var ok = factory.postSync("/svc", "getGlobalSettings", { "q": 1 })
        verify(ok.success)
        compare(ok.response.path, "/svc?method=getGlobalSettings&format=json")
        compare(JSON.parse(ok.response.body).q, 1)
        var failed = factory.getSync(reply(404, "x"), undefined)
        verify(!failed.success)
        // The request is gone; its error was copied.
        compare(failed.error.category, "http")
        compare(failed.error.code, 404)
        var bad = factory.getSync(reply(200, "{not json"), undefined)
        verify(!bad.success)
        compare(bad.error.category, "json")
        compare(bad.error.code, 1)
    }

    function test_a_synchronous_call_without_time_out_is_bounded() {
        var saved = factory.syncTimeoutLimitSeconds
        factory.settings.timeoutSeconds = 0
        factory.syncTimeoutLimitSeconds = 1
        var started = Date.now()
        var outcome = factory.getSync(reply(200, "late", []) + "&delay=4000", undefined)
        var elapsed = Date.now() - started
        factory.syncTimeoutLimitSeconds = saved
        compare(factory.settings.timeoutSeconds, 0)
        factory.settings.timeoutSeconds = 120
        verify(!outcome.success)
        compare(outcome.error.category, "curl")
        compare(outcome.error.code, 28)
        verify(elapsed < 3500, "took " + elapsed + " ms")
    }

    function test_restart_dialog_once_per_factory_and_only_with_a_main_window() {
        var server = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.QmlRequestFactory {}", testCase)
        server.restartDialog = recordingDialog
        server.baseUrl = refusedUrl
        send(server, "get", "/x")
        compare(shownDialogs.length, 0)
        Controls.Utils.mainWindow = mainWindow
        send(server, "get", "/x")
        compare(shownDialogs.length, 1)
        compare(shownDialogs[0].title, "Ошибка подключения")
        compare(shownDialogs[0].text, "Нет связи с сервером. Программа будет перезапущена.")
        send(server, "get", "/x")
        compare(shownDialogs.length, 1)
        server.destroy()

        var local = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.QmlRequestFactory {}", testCase)
        local.restartDialog = recordingDialog
        local.baseUrl = refusedUrl
        send(local, "get", "/x", undefined, undefined, { "target": "client" })
        compare(shownDialogs.length, 2)
        compare(shownDialogs[1].title, "Ошибка локальной службы")
        compare(shownDialogs[1].text, "Не запущена локальная служба. Обратитесь к Администратору.\nПрограмма будет перезапущена.")
        local.destroy()
    }

    // A local call with a token that the core refuses, once the main window
    // is open: the session is gone, said once per factory. Calls without a
    // token (the sign-in's probe), to another service, or before the main
    // window, say nothing.
    function test_refused_session_data() {
        var refused = reply(401, "")
        var ended = reply(401, "", ["X-ORVO-Error-Code:2", "X-ORVO-Error-Category:client_core",
                                    "X-ORVO-Error-Message:unauthorized: the session of this token has ended"])
        return [
            { tag: "token not readable", path: refused, token: "t", target: "client", window: true, said: 1 },
            { tag: "session ended", path: ended, token: "t", target: "client", window: true, said: 1 },
            { tag: "no token", path: refused, token: "", target: "client", window: true, said: 0 },
            { tag: "another service", path: refused, token: "t", target: "", window: true, said: 0 },
            { tag: "no main window", path: refused, token: "t", target: "client", window: false, said: 0 },
            { tag: "forbidden", path: reply(403, ""), token: "t", target: "client", window: true, said: 0 },
            { tag: "wrong password", path: reply(500, "", ["X-ORVO-Error-Code:15", "X-ORVO-Error-Category:client_core"]),
              token: "t", target: "client", window: true, said: 0 }
        ]
    }

    function test_refused_session(row) {
        var local = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.QmlRequestFactory {}", testCase)
        var spy = Qt.createQmlObject("import QtTest 1.2; SignalSpy { signalName: \"sessionRefused\" }", local)
        spy.target = local
        local.baseUrl = peerUrl
        local.errorLogger = undefined
        if (row.token !== "")
            local.token.resetByCopy(row.token)
        var saved = Controls.Utils.mainWindow
        Controls.Utils.mainWindow = row.window ? mainWindow : undefined
        var params = function () { return row.target !== "" ? { "target": row.target } : {} }
        send(local, "get", row.path, undefined, undefined, params())
        send(local, "post", row.path, "m", {}, params())
        var sync = local.getSync(row.path, undefined, params())
        Controls.Utils.mainWindow = saved
        verify(!sync.success)
        compare(spy.count, row.said)
        local.destroy()
    }

    function test_logging_keeps_secret_bodies_out() {
        send(factory, "post", "/logged", undefined, { "marker": "plain-body-7" }, { "logEnabled": true })
        send(factory, "post", "/secret", undefined, { "password": "secret-body-9" },
             { "logEnabled": true, "properties": [{ "secureClear": true }] })
        send(factory, "get", reply(403, "secret-reply-3"), undefined, undefined,
             { "properties": [{ "secureClear": true }] })
        tryVerify(function () { return processLog.text().indexOf("/secret") >= 0 }, 5000)
        var log = processLog.text()
        verify(log.indexOf("request url: " + peerUrl + "/logged") >= 0)
        verify(log.indexOf("plain-body-7") >= 0)
        verify(log.indexOf("HTTP request error, 'code': 403, 'category': http") >= 0)
        verify(log.indexOf("secret-body-9") < 0)
        verify(log.indexOf("response body:\nsecret-reply-3") < 0, log)
    }
}

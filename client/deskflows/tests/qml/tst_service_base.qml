import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

TestCase {
    id: testCase
    name: "ServiceBase"

    Deskflows.QmlRequestFactory { id: factory; baseUrl: peerUrl }
    Deskflows.BaseQmlService { id: local; baseUrl: "/nuvex/orvo/client/core/proto/EventService"; target: "client"; requestFactory: factory }
    Deskflows.BaseQmlService { id: logged; baseUrl: "/svc"; logEnabled: true; requestFactory: factory }

    function await(call) {
        var outcome = { done: false }
        call(function (response) { outcome.done = true; outcome.response = response },
             function (error) { outcome.done = true; outcome.error = error })
        tryVerify(function () { return outcome.done }, 10000)
        return outcome
    }

    function test_method_and_direct_calls() {
        var posted = await(function (ok, fail) { local.post("pull", local.emptyRequest, ok, fail) })
        compare(posted.response.path, "/nuvex/orvo/client/core/proto/EventService?method=pull&format=json")
        compare(posted.response.body, "{}")
        var got = await(function (ok, fail) { local.get("getGlobalSettings", ok, fail) })
        compare(got.response.method, "GET")
        compare(got.response.path, "/nuvex/orvo/client/core/proto/EventService?method=getGlobalSettings&format=json")
        var direct = await(function (ok, fail) { local.postDirectly("/direct", undefined, ok, fail) })
        compare(direct.response.path, "/direct")
        compare(direct.response.body, "")
        var getDirect = await(function (ok, fail) { local.getDirectly("/plain", ok, fail) })
        compare(getDirect.response.path, "/plain")
        var sync = local.postSync("pull", { "x": 1 })
        verify(sync.success)
        compare(sync.response.path, "/nuvex/orvo/client/core/proto/EventService?method=pull&format=json")
        compare(local.postSyncDirectly("/d", {}).response.path, "/d")
        compare(local.getSyncDirectly("/g").response.method, "GET")
    }

    function test_request_parameters_are_completed_in_place() {
        var params = {}
        await(function (ok, fail) { local.post("pull", {}, ok, fail, params) })
        compare(params.target, "client")
        compare(params.headers.length, 1)
        compare(Object.keys(params.headers[0])[0], "Expect")
        compare(params.logEnabled, undefined)

        var loggedParams = {}
        await(function (ok, fail) { logged.get("m", ok, fail, loggedParams) })
        compare(loggedParams.logEnabled, true)
        compare(loggedParams.target, undefined)
        var quiet = { "logEnabled": false }
        await(function (ok, fail) { logged.get("quiet-call", ok, fail, quiet) })
        compare(quiet.logEnabled, false)
        tryVerify(function () { return processLog.text().indexOf("/svc?method=m&format=json") >= 0 }, 5000)
        verify(processLog.text().indexOf("quiet-call") < 0)
    }

    // ServerRequest

    QtObject { id: busy; property bool visible: false }
    QtObject { id: errorScreen; property bool visible: false; property string text }
    Deskflows.ServerRequest { id: chain; busyScreen: busy; errorScreen: errorScreen }
    Deskflows.ServerRequest { id: bare }
    SignalSpy { id: startedSpy; target: bare; signalName: "started" }
    SignalSpy { id: finishedSpy; target: bare; signalName: "finished" }
    SignalSpy { id: errorSpy; target: bare; signalName: "error" }

    function succeeding(value, ok, fail) { ok(value) }
    function failing(value, ok, fail) { fail(value) }
    function withoutArguments(ok, fail) { ok(arguments.length) }

    function test_chain_keeps_the_busy_screen_after_success_only() {
        var received
        chain.send(succeeding, ["first"], function (r) { received = r }, true)
        compare(received, "first")
        verify(busy.visible)
        chain.send(failing, [{ "code": 5, "category": "x", "message": "Сломалось" }], undefined, true)
        verify(!busy.visible)
        verify(errorScreen.visible)
        compare(errorScreen.text, "Сломалось")
        var handled
        errorScreen.visible = false
        chain.send(failing, ["own"], undefined, false, function (e) { handled = e })
        compare(handled, "own")
        verify(!errorScreen.visible)
        chain.send(withoutArguments, "not an array", function (r) { received = r }, false)
        compare(received, 2)
        verify(!busy.visible)
        chain.send("not a function", [])
        verify(!busy.visible)
    }

    function test_without_screens_the_signals_tell() {
        bare.send(succeeding, [1], undefined, false)
        compare(startedSpy.count, 1)
        compare(finishedSpy.count, 1)
        bare.send(failing, ["Текст ошибки"], undefined, true)
        compare(finishedSpy.count, 2)
        compare(errorSpy.count, 1)
        compare(errorSpy.signalArguments[0][0], "Текст ошибки")
    }
}

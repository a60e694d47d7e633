import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Toolbelt 1.0

TestCase {
    name: "ProtoServiceOverHttp"

    Netcall { id: client; baseUrl: peerUrl }

    ProtoServiceOverHttp { id: echo; netcall: client; path: "/echo" }
    // "status 200" is no JSON; the method query lands after the peer's own.
    ProtoServiceOverHttp { id: plain; netcall: client; path: "/status?code=200&x=" }

    function call(service, method, data) {
        var outcome = { done: false }
        service.call(method, data,
                     function (r) { outcome.done = true; outcome.result = r },
                     function (e) {
                         outcome.done = true
                         outcome.error = e
                         // The request and its error object go right after.
                         if (e) {
                             outcome.category = e.category
                             outcome.code = e.code
                         }
                     })
        tryVerify(function () { return outcome.done }, 10000)
        return outcome
    }

    function test_path_gets_the_method_query() {
        var request = client.createRequest()
        request.pathQuery = "/echo"
        request.method = "GET"
        var done = false
        request.finished.connect(function () { done = true })
        request.start()
        tryVerify(function () { return done }, 10000)
        compare(request.responseHeaders["X-Echo-Method"], "GET")
        request.destroy()
    }

    function test_reply_is_parsed() {
        var outcome = call(echo, "getX", { a: [1, "б"] })
        compare(outcome.result.a[1], "б")
    }

    function test_reply_that_is_no_json() {
        var outcome = call(plain, "x", {})
        compare(outcome.error.code, 1)
        compare(outcome.error.category, "json")
        verify(outcome.error.details.length > 0)
    }

    function test_null_reply_calls_onFail_with_undefined() {
        var outcome = call(echo, "x", null)
        verify(outcome.hasOwnProperty("error"))
        compare(outcome.error, undefined)
    }

    function test_http_error_reaches_onFail() {
        var service = Qt.createQmlObject('import Tarvik.Nuvex.Orvo.Toolbelt 1.0; ProtoServiceOverHttp {}', this)
        service.netcall = client
        service.path = "/status?code=404&x="
        var outcome = call(service, "m", {})
        compare(outcome.category, "http")
        compare(outcome.code, 404)
        service.destroy()
    }

    function test_uncreatable_and_types() {
        var e = Qt.createQmlObject('import Tarvik.Nuvex.Orvo.Toolbelt 1.0; ErrorCode {}', this)
        verify(e.success)
        compare(e.category, "system")
        e.destroy()
        compare(Validate.validateInn("7707083893", false), true)
        compare(Roskazna.checkValue("123"), "3")
        compare(Utils.stoul("ff", 16), "255")
        verify(Logger.isLogging() === false)
    }
}

import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Toolbelt 1.0

TestCase {
    name: "Async"

    Async { id: async }

    QtObject {
        id: probe
        function succeed(a, b, done) { done({ sum: a + b }) }
        function fail(done) {
            done({ error: { code: 7, category: "zip", message: "m", errorInfo: "detail" } })
        }
        function plainError(done) { done({ error: "text" }) }
    }

    function test_success() {
        var got
        async.invokeMethod(probe, "succeed", [1, 2], function (r) { got = r }, function () { fail("onFail") })
        compare(got.sum, 3)
    }

    function test_error_without_info() {
        var got
        async.invokeMethod(probe, "fail", [], function () { fail("onSuccess") }, function (e) { got = e })
        compare(got.code, 7)
        compare(got.category, "zip")
        verify(!got.hasOwnProperty("errorInfo"))
    }

    function test_error_member_that_is_no_object_is_success() {
        var got
        async.invokeMethod(probe, "plainError", [], function (r) { got = r }, function () { fail("onFail") })
        compare(got.error, "text")
    }

    function test_missing_method() {
        var got
        async.invokeMethod(probe, "nothing", [], null, function (e) { got = e })
        compare(got.error.message, "Отсутствует метод nothing")
    }
}

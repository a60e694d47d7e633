import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Diskkit 1.0

// The script utilities and validators against independent peers: Babel's
// Russian plural rules, python-stdnum's taxpayer numbers and Python's
// date parser (the cases come from make_cases.py).
TestCase {
    name: "Peers"

    property var cases

    function initTestCase() {
        verify(peerCases !== "", "no peer cases given")
        cases = JSON.parse(Diskkit.readTextFile(peerCases, "UTF-8"))
    }

    function test_plural() {
        compare(cases.plural.length, 1001)
        var forms = ["файл", "файла", "файлов"]
        for (var i = 0; i < cases.plural.length; ++i) {
            var c = cases.plural[i]
            compare(Viewkit.Helper.plural(c.n, forms[0], forms[1], forms[2]), forms[c.form], "n = " + c.n)
            compare(Viewkit.Helper.numberTextSuffix(c.n, forms[0], forms[1], forms[2]), forms[c.form], "n = " + c.n)
        }
    }

    function test_inn() {
        verify(cases.inn.length > 500)
        for (var i = 0; i < cases.inn.length; ++i)
            compare(Viewkit.Validator.inn(cases.inn[i].value), cases.inn[i].valid, cases.inn[i].value)
    }

    function test_dates() {
        for (var i = 0; i < cases.dates.length; ++i) {
            var c = cases.dates[i]
            var f = c.kind === "date" ? Viewkit.DatesValidator.isValidDate : Viewkit.DatesValidator.isValidDateTime
            compare(f(c.value), c.valid, c.value)
        }
    }
}

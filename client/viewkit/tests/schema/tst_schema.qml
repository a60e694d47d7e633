import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Diskkit 1.0

// Fills a scheme form with each row that make_schema_cases.py made and
// records what getData() gives and what validate() says, for
// check_schema.py to judge with a JSON Schema validator.
TestCase {
    id: testCase
    name: "SchemaForms"
    when: windowShown

    Component {
        id: widgetComponent
        Viewkit.JsonWidget { width: 500 }
    }

    function test_rows() {
        verify(peerCases !== "", "no scheme cases given")
        var cases = JSON.parse(Diskkit.readTextFile(peerCases, "UTF-8"))
        var results = []
        for (var i = 0; i < cases.schemes.length; ++i) {
            var w = createTemporaryObject(widgetComponent, testCase.parent)
            w.scheme = cases.schemes[i].scheme
            var rows = cases.schemes[i].rows
            var recorded = []
            for (var j = 0; j < rows.length; ++j) {
                w.setData(rows[j].data)
                var data = w.getData()
                recorded.push({"data": data, "valid": w.validate()})
            }
            results.push(recorded)
            w.destroy()
        }
        verify(Diskkit.createTextFile(peerCases + ".results.json", "utf-8", JSON.stringify(results)))
    }
}

import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Markupkit 1.0

TestCase {
    name: "Markupkit"

    XmlStreamReader { id: reader }

    function test_xpath_data() {
        return [
            { tag: "attributes", xpath: "//@n", texts: ["1", "2"] },
            { tag: "boolean", xpath: "count(//e) = 2", texts: ["true"] },
            { tag: "number unsupported", xpath: "count(//e)", texts: [] }
        ]
    }

    function test_xpath(data) {
        compare(Markupkit.xpathRequest("<r><e n='1'/><e n='2'/></r>", data.xpath), data.texts)
    }

    function test_stream_reader() {
        reader.data = "<a><b x='1'>t</b><c/></a>"
        var names = []
        while (reader.readNextElement()) names.push(reader.elementName())
        compare(names, ["a", "b", "c"])
    }

    function test_schema_of_missing_file() {
        var got = null
        Markupkit.parseXsdSchema("/nonexistent/schema.xsd", function (r) { got = r })
        tryVerify(function () { return got !== null }, 5000)
        compare(got.isValid, false)
        verify(got.parsingError.indexOf("Ошибка при чтении файла: ") === 0)
    }
}

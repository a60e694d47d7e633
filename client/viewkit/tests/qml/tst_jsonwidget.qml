import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Diskkit 1.0

TestCase {
    id: testCase
    name: "JsonWidget"
    when: windowShown
    width: 600
    height: 600

    Component {
        id: widgetComponent
        Viewkit.JsonWidget {
            width: 500
            property int checks: 0
            function evenLength(value) {
                ++checks
                return String(value).length % 2 === 0
            }
            function wrap(value) {
                return {getData: function (v) { return "<" + v + ">" }, setData: function (v) { return v.slice(1, -1) }}
            }
        }
    }
    SignalSpy { id: initSpy; signalName: "initialized" }

    function make(scheme) {
        var w = createTemporaryObject(widgetComponent, testCase)
        initSpy.target = w
        initSpy.clear()
        w.scheme = scheme
        return w
    }
    function grid(w) {
        for (var i = 0; i < w.children.length; ++i)
            if (w.children[i].columns === 2)
                return w.children[i]
        return null
    }

    function test_formLayout() {
        var scheme = {"params": [{"name": "a", "caption": "Первый"}, {"name": "b", "caption": "Второй", "optional": true}]}
        var w = make(scheme)
        compare(initSpy.count, 1)
        var g = grid(w)
        verify(g)
        compare(g.children.length, 4)
        compare(g.children[0].text, "Первый:*")
        compare(g.children[2].text, "Второй:")
        compare(g.columnSpacing, 10)
        scheme.params[0].control.text = "x"
        compare(w.getData(), {"a": "x"})
        scheme.params[1].control.text = "y"
        compare(w.getData(), {"a": "x", "b": "y"})
    }

    function test_validation() {
        var scheme = {"params": [
            {"name": "free", "caption": "Без проверки"},
            {"name": "required", "caption": "Обязательный", "validators": []},
            {"name": "inn", "caption": "ИНН", "validators": ["inn", {"id": "maximumLength", "params": [12]}]},
            {"name": "own", "caption": "Своя", "validators": "evenLength"},
            {"name": "opt", "caption": "Необязательный", "optional": true, "validators": ["kpp"]},
            {"name": "rx", "caption": "Шаблон", "validators": [{"id": "regExp", "params": ["\\d{3}"]}]}
        ]}
        var w = make(scheme)
        var p = scheme.params
        p[0].control.text = ""
        p[1].control.text = ""
        p[2].control.text = "7703123457"
        p[3].control.text = "ab"
        p[5].control.text = "123"
        verify(!w.validate())
        verify(!p[0].jsonValue.validateIndicatorVisible)
        verify(p[1].jsonValue.validateIndicatorVisible)
        compare(p[2].control.maximumLength, 12)
        p[1].control.text = "есть"
        verify(w.validate())
        verify(w.checks > 0)
        p[4].control.text = "12"
        verify(!w.validate())
        p[4].control.text = "770301001"
        verify(w.validate())
        p[5].control.text = "1234"
        verify(!w.validate())
    }

    // Names reach only the validators, the form's own functions and the
    // named Helper functions: "destroy", "evaluate" and the like do not.
    function test_namesStayInside() {
        var scheme = {"params": [
            {"name": "a", "caption": "А", "validators": ["destroy", "toString", "_notEmpty", "objectName", "forceActiveFocus", "getData", "evaluate"]},
            {"name": "b", "caption": "Б", "validators": "destroy"},
            {"name": "c", "caption": "В", "converters": ["evaluate", {"getData": {"id": "evaluate", "params": ["_"]},
                                                                      "setData": "evaluate"}]}
        ]}
        for (var i = 0; i < 7; ++i)
            ignoreWarning(/Не найдена функция, указанная в качестве валидатора в json-схеме .*/)
        for (var j = 0; j < 1; ++j)
            ignoreWarning("Не найдена функция, указанная в качестве конвертера в json-схеме evaluate")
        var w = make(scheme)
        scheme.params[0].control.text = "x"
        scheme.params[1].control.text = "Qt.quit()"
        scheme.params[2].control.text = "1 + 1"
        verify(w.validate())
        compare(w.getConvertedData(), {"a": "x", "b": "Qt.quit()", "c": "1 + 1"})
    }

    function test_converters() {
        var scheme = {"params": [
            {"name": "d", "caption": "Дата", "type": "date", "converters": ["isoDateToLocaleText", {"id": "isoDateToXml", "role": "xml"}]},
            {"name": "t", "caption": "Текст", "converters": [{"role": "pad", "getData": {"id": "padNumberToString", "params": ["_", 5, "0"]},
                                                             "setData": "valueOr"}]}
        ]}
        var w = make(scheme)
        w.setData({"d": "20230315", "t": "42"})
        compare(scheme.params[0].control.isoDate, "20230315")
        compare(w.getConvertedData(), {"d": "15.03.2023", "t": "42"})
        compare(w.getConvertedData("xml"), {"d": "2023-03-15", "t": "42"})
        compare(w.getConvertedData("pad"), {"d": "20230315", "t": "00042"})
        w.setConvertedData({"d": "01.02.2024", "t": "7"})
        compare(w.getData(), {"d": "20240201", "t": "7"})
    }

    function test_layout() {
        var scheme = {"params": [{"name": "a", "caption": "А"}, {"name": "b", "caption": "Б", "type": "date"},
                                 {"name": "c", "caption": "В"}],
                      "guiScheme": {"type": "layout", "items": [
                          "a",
                          {"type": "rowLayout", "items": [
                              {"path": "b"}, {"type": "horizontalSpacer"},
                              {"path": "c", "control": {"type": "hoursMinutesField", "properties": {"Layout.maximumWidth": 80}}}]},
                          "missing", {"type": "nothing"}]}}
        ignoreWarning("Не найден параметр missing")
        ignoreWarning("Не найден компонет nothing")
        var w = make(scheme)
        verify(scheme.params[0].control.text !== undefined)
        compare(scheme.params[1].control.isoDate, "")
        compare(scheme.params[2].control.placeholderText, "ЧЧ:ММ")
        compare(scheme.params[2].control.Layout.maximumWidth, 80)
        scheme.params[0].control.text = "x"
        scheme.params[2].control.text = "12:30"
        compare(w.getData(), {"a": "x", "b": "", "c": "12:30"})
    }

    // A document's text typed in lines, in a multi-line area that keeps
    // them (as the documents sample declares it): the lines survive the end
    // of editing, reach the data, and the area follows the cursor down.
    function test_multiLineTextKeepsItsLines() {
        var scheme = {"params": [{"name": "text", "caption": "Текст", "validators": []}, {"name": "b", "caption": "Б"}],
                      "guiScheme": {"type": "layout", "items": [
                          {"path": "text", "stretch": true, "controlFillWidth": true,
                           "control": {"type": "limitedTextArea",
                                       "properties": {"Layout.preferredHeight": 60, "convertToOneLine": false}}},
                          "b"]}}
        var w = make(scheme)
        var area = scheme.params[0].control
        area.forceActiveFocus()
        verify(area.textArea.activeFocus)
        var lines = ["1.", "2.", "", "3.", "4.", "5.", "6."]
        for (var i = 0; i < lines.length; ++i) {
            if (i > 0)
                keyClick(Qt.Key_Return)
            for (var j = 0; j < lines[i].length; ++j)
                keyClick(lines[i][j])
        }
        compare(area.text, lines.join("\n"))
        verify(area.flickableItem.contentY > 0, "the area did not scroll to its cursor")
        scheme.params[1].control.forceActiveFocus()
        compare(area.text, lines.join("\n"))
        verify(w.validate())
        compare(w.getData().text, "1.\n2.\n\n3.\n4.\n5.\n6.")
    }

    function test_replaceAndUnknownType() {
        var w = make({"params": [{"name": "old", "caption": "Старый"}]})
        w.scheme = {"params": [{"name": "new", "caption": "Новый"}]}
        compare(Object.keys(w.getData()), ["new"])
        compare(initSpy.count, 2)
        w.scheme = {"params": [{"name": "x", "caption": "X"}], "guiScheme": {"type": "other"}}
        compare(initSpy.count, 3)
        compare(w.getData(), {})
    }

    function test_schemeUrl() {
        var path = testFolder + "/scheme.json"
        Diskkit.createTextFile(path, "UTF-8", JSON.stringify({"params": [{"name": "f", "caption": "Файл"}]}))
        var w = createTemporaryObject(widgetComponent, testCase, {"schemeUrl": Diskkit.getUrlByFilepath(path)})
        compare(Object.keys(w.getData()), ["f"])
    }

    Component {
        id: dialogComponent
        Viewkit.DialogWithValidation {
            title: "Параметры"
            headerTitle: "Параметры запроса"
            width: 420
            property alias widget: jw
            jsonObject: [
                Viewkit.JsonValue { name: "params"; bindControl: jw; bindProperty: "formData"; validator: jw }
            ]
            Viewkit.JsonWidget {
                id: jw
                Layout.fillWidth: true
                property var formData
                Viewkit.JsonObjectPropertyBinder { property: "formData" }
                scheme: {"params": [{"name": "a", "caption": "Наименование", "validators": []}, {"name": "b", "caption": "ИНН", "validators": ["inn"]}]}
            }
        }
    }
    SignalSpy { id: acceptedSpy; signalName: "accepted" }
    SignalSpy { id: completedSpy; signalName: "validationCompleted" }

    function test_dialog() {
        var d = createTemporaryObject(dialogComponent, testCase, {"visible": true})
        acceptedSpy.target = d
        completedSpy.target = d
        acceptedSpy.clear()
        completedSpy.clear()
        var p = d.widget.scheme.params
        p[1].control.text = "7703123457"
        compare(d.okBtn.text, "ОК")
        d.okBtn.clicked()
        compare(acceptedSpy.count, 0)
        verify(d.visible)
        verify(p[0].jsonValue.validateIndicatorVisible)
        verify(!p[1].jsonValue.validateIndicatorVisible)
        d.acceptOnOk = false
        p[0].control.text = "ООО"
        compare(d.getData(), {"params": {"a": "ООО", "b": "7703123457"}})
        d.okBtn.clicked()
        compare(completedSpy.count, 1)
        compare(acceptedSpy.count, 0)
        verify(d.visible)
        d.acceptOnOk = true
        d.okBtn.clicked()
        compare(acceptedSpy.count, 1)
    }

    function test_dialogButtons() {
        var d = createTemporaryObject(dialogComponent, testCase, {"visible": true, "dependent": false})
        compare(d.okBtn.text, "Сохранить")
        d.readOnly = true
        verify(!d.okBtn.visible)
        d.close()
    }
}

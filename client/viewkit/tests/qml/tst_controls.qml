import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15 as QQC
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Diskkit 1.0

TestCase {
    id: testCase
    name: "Controls"
    when: windowShown
    width: 500
    height: 500

    ColumnLayout {
        width: 400
        Viewkit.HoursMinutesField { id: hours }
        Viewkit.GridComboBox {
            id: grid
            model: ListModel {
                ListElement { code: "a"; text: "А" }
                ListElement { code: "b"; text: "Б" }
            }
        }
        Viewkit.GridIntegerTextField { id: integer }
        Viewkit.SnilsTextField { id: snils }
        QQC.CheckBox {
            id: check
            property var value
            property var checkedValue: "Y"
            property var uncheckedValue: "N"
            Viewkit.CheckBoxPropertyBinder { property: "value" }
        }
        Item {
            QQC.ButtonGroup { id: radios; property var value; buttons: [r1, r2] }
            QQC.RadioButton { id: r1; property var value: "one" }
            QQC.RadioButton { id: r2; property var value: "two" }
            Viewkit.ButtonGroupPropertyBinder { target: radios; property: "value" }
        }
        Viewkit.GridLabelDynamicMandatory { id: mandatoryLabel; baseText: "ИНН:" }
        Viewkit.BaseWidget {
            id: section
            Controls.TextField { id: sectionField }
            jsonObject: [
                Viewkit.JsonValue { name: "a"; bindControl: sectionField; bindProperty: "text"; validator: Viewkit.Validator.notEmpty }
            ]
            additionalValidator: function () { return sectionField.text !== "stop" }
            afterGetData: function (data) { data.extra = 1; return data }
        }
    }

    function typeText(field, keys) {
        field.text = ""
        field.forceActiveFocus()
        for (var i = 0; i < keys.length; ++i)
            keyClick(keys[i])
    }

    function test_hoursMinutes() {
        typeText(hours, [Qt.Key_1, Qt.Key_2])
        compare(hours.text, "12:")
        typeText(hours, [Qt.Key_3])
        compare(hours.text, "")
        typeText(hours, [Qt.Key_1, Qt.Key_2])
        keyClick(Qt.Key_Backspace)
        compare(hours.text, "1")
        hours.text = "12:30"
        verify(hours.validate())
        // The whole text is one time: "29:00" holds "9:00", yet is no time.
        hours.text = "29:00"
        verify(!hours.validate())
        verify(hours._mark !== null)
        hours.text = ""
        verify(hours._mark === null)
        verify(!hours.validate(true))
        verify(hours._mark === null)
        hours.text = "x12:30"
        compare(hours.text, "12:30")
    }

    function test_comboBinder() {
        grid.value = "b"
        compare(grid.currentIndex, 1)
        grid.value = "zz"
        compare(grid.currentIndex, -1)
        grid.currentIndex = 0
        compare(grid.value, "a")
        grid.currentIndex = -1
        compare(grid.value, undefined)
    }

    function test_integerBinder() {
        integer.text = "42"
        compare(integer.value, 42)
        integer.text = ""
        compare(integer.value, "")
        integer.value = 7
        compare(integer.text, "7")
    }

    function test_maskBinder() {
        snils.value = "11223344595"
        compare(snils.text, "112-233-445 95")
        compare(snils.value, "11223344595")
    }

    function test_checkAndGroupBinders() {
        check.checked = true
        compare(check.value, "Y")
        check.value = "N"
        verify(!check.checked)
        check.value = "other"
        verify(!check.checked)
        radios.value = "two"
        verify(r2.checked)
        r1.checked = true
        compare(radios.value, "one")
        radios.value = "none"
        verify(!r1.checked && !r2.checked)
    }

    function test_mandatoryLabel() {
        compare(mandatoryLabel.text, "ИНН:*")
        mandatoryLabel.mandatory = false
        compare(mandatoryLabel.text, "ИНН:")
    }

    function test_baseWidget() {
        section.setData({"a": "x"})
        compare(sectionField.text, "x")
        compare(section.getData(), {"a": "x", "extra": 1})
        verify(section.validate())
        sectionField.text = "stop"
        verify(!section.validate())
        sectionField.text = ""
        verify(!section.validate())
        section.setData(undefined)
        compare(sectionField.text, "")
    }

    Component {
        id: modelHolder
        Item {
            property var model: []
            property var value
            Viewkit.ModelPropertyBinder { property: "value"; defaultModel: ["d"] }
        }
    }
    function test_modelBinder() {
        var holder = createTemporaryObject(modelHolder, testCase)
        compare(holder.model, ["d"])
        holder.model = ["a", "b", "a", "", ""]
        compare(holder.value, ["a", "b", "", ""])
        holder.value = ["z"]
        compare(holder.model, ["z"])
        holder.enabled = false
        holder.value = ["q"]
        compare(holder.model, ["z"])
    }

    function test_messages() {
        var dialog = Viewkit.Helper.showErrorMessage("Ошибка", "Текст", testCase)
        verify(dialog)
        compare(dialog.title, "Ошибка")
        compare(dialog.text, "Текст")
        verify(dialog.visible)
        dialog.close()
        compare(Viewkit.Helper.showMessage("other", "t", "m", testCase), undefined)
    }

    function test_saveAndOpen() {
        var folder = Diskkit.getUrlByFilepath(testFolder).toString()
        var url = Viewkit.Helper.saveAndOpenFile(folder, "../отчёт #1.txt", "текст", "UTF-8", testCase)
        compare(url, Diskkit.getUrlByFilepath(testFolder + "/отчёт #1.txt").toString())
        compare(Diskkit.readTextFile(testFolder + "/отчёт #1.txt", "UTF-8"), "текст")
        var url2 = Viewkit.Helper.saveAndOpenFile(folder, "отчёт #1.txt", "dGV4dA==", "base64", testCase)
        compare(url2, Diskkit.getUrlByFilepath(testFolder + "/отчёт #1 (1).txt").toString())
        compare(Diskkit.readTextFile(testFolder + "/отчёт #1 (1).txt", "UTF-8"), "text")
        var failed = Viewkit.Helper.saveAndOpenFile(folder, "..", "x", "UTF-8", testCase)
        compare(failed, "")
    }
}

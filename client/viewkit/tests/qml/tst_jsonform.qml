import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

TestCase {
    name: "JsonForm"
    when: windowShown
    width: 400
    height: 400

    Column {
        Controls.TextField { id: nameField }
        Controls.TextField { id: snilsField }
        Controls.TextField { id: disabledField }
        Controls.ComboBox { id: combo; model: ["a", "b", "c"] }
        Controls.SpinBox { id: spin; from: 0; to: 100 }
        Controls.TextField { id: nestedField }
        Controls.TextField { id: readBackField; inputMask: "999-999;_" }
    }
    Viewkit.JsonValue { id: readBackLeaf; bindControl: readBackField; bindProperty: "text" }

    // The leaf holds what the control shows, also when the control's form
    // of a new value is the one it already had.
    function test_maskedValueReadBack() {
        readBackLeaf.setData("123456")
        compare(readBackField.text, "123-456")
        compare(readBackLeaf.getData(), "123-456")
        readBackLeaf.setData("123456")
        compare(readBackLeaf.getData(), "123-456")
    }

    Viewkit.JsonObject {
        id: form
        property int changes: 0
        onValueChanged: ++changes

        Viewkit.JsonValue {
            id: nameLeaf
            name: "name"
            bindControl: nameField
            bindProperty: "text"
            fitFunc: "trim"
            validator: Viewkit.Validator.notEmpty
        }
        Viewkit.JsonValue {
            id: snilsLeaf
            name: "snils"
            bindControl: snilsField
            bindProperty: "text"
            validator: [Viewkit.Validator.notEmpty, snilsSpy]
        }
        Viewkit.JsonValue {
            id: disabledLeaf
            name: "off"
            enabled: false
            bindControl: disabledField
            bindProperty: "text"
            validator: Viewkit.Validator.notEmpty
        }
        Viewkit.JsonValue {
            id: comboLeaf
            name: "index"
            bindControl: combo
            bindProperty: "currentIndex"
        }
        Viewkit.JsonValue {
            id: spinLeaf
            name: "count"
            bindControl: spin
            bindProperty: "value"
        }
        Viewkit.JsonObject {
            id: nested
            name: "nested"
            undefinedIfEmpty: true
            Viewkit.JsonValue {
                name: "inner"
                bindControl: nestedField
                bindProperty: "text"
                validator: Viewkit.Validator.maximumLength(3)
            }
        }
    }

    property int snilsRuns: 0
    function snilsSpy(value) {
        ++snilsRuns
        return Viewkit.Validator.snils(value)
    }

    Viewkit.JsonObject {
        id: onlyDisabled
        Viewkit.JsonValue { name: "x"; enabled: false; value: 1 }
    }
    Viewkit.JsonObject {
        id: onlyDisabledUndefined
        undefinedIfEmpty: true
        Viewkit.JsonValue { name: "x"; enabled: false; value: 1 }
    }

    function init() {
        form.setData(undefined, true)
        snilsRuns = 0
    }

    function test_disabledOnly() {
        compare(onlyDisabled.getData(), {})
        compare(onlyDisabledUndefined.getData(), undefined)
    }

    function test_roundTrip() {
        form.setData({"name": "Иван", "snils": "11223344595", "index": 2, "count": 7, "nested": {"inner": "ab"}})
        compare(nameField.text, "Иван")
        compare(combo.currentIndex, 2)
        compare(spin.value, 7)
        compare(form.getData(), {"name": "Иван", "snils": "11223344595", "index": 2, "count": 7,
                                 "nested": {"inner": "ab"}})
        verify(form.validate())
        nameField.text = "Пётр"
        compare(nameLeaf.value, "Пётр")
        verify(form.changes > 0)
        compare(form.query("nested.inner").value, "ab")
        compare(form.query("nested.none"), undefined)
        compare(form.query(5), undefined)
    }

    function test_nullKeepsLeaf() {
        form.setData({"name": "Иван"})
        form.setData({"name": null})
        compare(nameField.text, "Иван")
    }

    // A reset index shows nothing chosen; a reset number is cleared, never -1.
    function test_resetClearsEveryLeaf() {
        form.setData({"name": "Иван", "index": 1, "count": 42, "nested": {"inner": "x"}})
        nameField.text = ""
        verify(!form.validate())
        verify(nameLeaf.validateIndicatorVisible)
        form.setData(undefined, true)
        compare(nameField.text, "")
        compare(combo.currentIndex, -1)
        compare(comboLeaf.getData(), -1)
        verify(spin.value !== -1)
        verify(spinLeaf.getData() !== -1)
        compare(spin.value, 0)
        verify(!nameLeaf.validateIndicatorVisible)
        compare(form.getData().nested, {"inner": ""})
    }

    function test_marksEveryInvalidLeaf() {
        nestedField.text = "long"
        verify(!form.validate())
        verify(nameLeaf.validateIndicatorVisible)
        verify(snilsLeaf.validateIndicatorVisible)
        verify(!disabledLeaf.validateIndicatorVisible)
        compare(snilsRuns, 0)          // stops at the first failing validator
        var mark = null
        for (var i = 0; i < nameField.children.length; ++i)
            if (nameField.children[i].border !== undefined && nameField.children[i].border.color == "#ff0000")
                mark = nameField.children[i]
        verify(mark)
        compare(mark.width, nameField.width)
        nameField.text = "x"
        verify(!nameLeaf.validateIndicatorVisible)   // an edit hides the mark
        form.hideAllValidateIndicators()
        verify(!snilsLeaf.validateIndicatorVisible)
    }

    function test_fitTrims() {
        nameField.text = "  Иван  "
        snilsField.text = "11223344595"
        verify(form.validate())
        compare(nameField.text, "Иван")
        compare(snilsRuns, 1)
    }

    function test_disabledLeafSkipped() {
        disabledField.text = "x"
        verify(!("off" in form.getData()))
        disabledLeaf.setDataIfDisabled = false
        form.setData({"off": "y"})
        compare(disabledField.text, "x")
        disabledLeaf.setDataIfDisabled = true
    }

    function test_notEmptyFlag() {
        nameLeaf.value = {}
        verify(!nameLeaf.notEmpty)
        nameLeaf.value = []
        verify(!nameLeaf.notEmpty)
        nameLeaf.value = 0
        verify(!nameLeaf.notEmpty)
        nameLeaf.value = "a"
        verify(nameLeaf.notEmpty)
    }

    function test_notAnObject() {
        ignoreWarning("value [5] is not an object")
        form.setData(5)
    }

    Controls.TextField { id: maskedField }
    Component {
        id: adjustedLeaf
        Viewkit.JsonValue { bindControl: maskedField; bindProperty: "text"; validator: Viewkit.Validator.maximumLength(5) }
    }
    function test_validatorAdjustsControl() {
        var leaf = createTemporaryObject(adjustedLeaf, this)
        compare(maskedField.maximumLength, 5)
        leaf.validator = [Viewkit.Validator.notEmpty, Viewkit.Validator.maximumLength(2)]
        compare(maskedField.maximumLength, 2)
    }
}

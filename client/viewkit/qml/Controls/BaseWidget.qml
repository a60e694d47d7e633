// A reusable form section: a column whose inner JSON object reads, writes
// and validates the section's members.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

ColumnLayout {
    id: widget

    property alias jsonObject: inner.data
    readonly property alias rawJsonObject: inner
    property alias joUndefinedIfEmpty: inner.undefinedIfEmpty
    property alias jsonObjectEnabled: inner.enabled
    property var jsonValue
    property var afterGetData
    property var beforeSetData
    property var afterSetData
    property var additionalValidator
    property bool additionalValidatorIfNotValid: false
    property bool emitValueChangedOnChildEnabledChanged: false

    signal valueChanged()

    function getData() {
        var data = inner.getData()
        if (typeof afterGetData === "function") {
            var replaced = afterGetData(data)
            if (replaced)
                data = replaced
        }
        return data
    }

    function setData(data) {
        if (data === undefined || data === null || data === "")
            return
        if (typeof beforeSetData === "function") {
            var replaced = beforeSetData(data)
            if (replaced)
                data = replaced
        }
        inner.setData(data)
        if (typeof afterSetData === "function")
            afterSetData(data)
    }

    function validate() {
        var valid = inner.validate()
        if ((valid || additionalValidatorIfNotValid) && typeof additionalValidator === "function")
            valid = additionalValidator() && valid
        return valid
    }

    Viewkit.JsonObject {
        id: inner
        onValueChanged: widget.valueChanged()
    }

    Component.onCompleted: {
        if (emitValueChangedOnChildEnabledChanged)
            inner.emitValueChangedOnChildEnabledChanged(true)
    }
}

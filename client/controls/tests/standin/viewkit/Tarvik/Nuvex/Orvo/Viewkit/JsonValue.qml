// Test stand-in: a form leaf bound to one property of one control.
import QtQuick 2.15

Item {
    property string name
    property Item bindControl
    property string bindProperty
    property var value: bindControl && bindProperty ? bindControl[bindProperty] : undefined
    property var validator
    readonly property bool validateIndicatorVisible: _marked
    property bool _marked: false
    visible: false

    function _run(v, value) {
        if (typeof v === "function")
            return v(value)
        if (v && typeof v.validate === "function")
            return v.validate(value)
        return true
    }

    function validate() {
        _marked = false
        var list = Array.isArray(validator) ? validator : [validator]
        for (var i = 0; i < list.length; ++i) {
            if (list[i] !== undefined && !_run(list[i], value)) {
                _marked = true
                return false
            }
        }
        return true
    }
}

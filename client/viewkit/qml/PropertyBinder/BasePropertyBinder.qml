// Keeps a plain value property of a control (or of any object) and the
// control's own state in step; derived binders say how the two translate.
import QtQuick 2.15

Item {
    id: binder

    property var target: parent
    property string property
    property var targetSetterFunc

    property bool _guard: false
    property bool _completed: false
    readonly property var _targetValue: target && property ? target[property] : undefined

    visible: false

    // Control to value: writes the plain value property of the target.
    function setBindProperty(value) {
        if (_guard || !target || !property)
            return
        _guard = true
        target[property] = value
        _guard = false
    }

    // Value to control.
    function _applyToControl(value) {
        if (_guard || !target || !property || typeof targetSetterFunc !== "function")
            return
        _guard = true
        targetSetterFunc(value)
        _guard = false
    }

    on_TargetValueChanged: if (_completed) _applyToControl(_targetValue)
    Component.onCompleted: {
        _completed = true
        _applyToControl(_targetValue)
    }
}

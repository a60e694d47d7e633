// A leaf of a JSON form: one value bound to one property of one control,
// with its validators and the invalid-data mark over that control.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Item {
    id: leaf

    property string name
    property var value
    property Item bindControl
    property string bindProperty
    property var validator
    property var fitFunc
    property bool readonly: false
    property bool showValidateIndicator: !readonly
    property bool setDataIfDisabled: true
    property bool emitParentValueChangedOnEnabledChanged: false
    readonly property bool validateIndicatorVisible: _mark !== null
    readonly property bool notEmpty: _isNotEmpty(value)
    property Component validateIndicator: Component {
        Viewkit.InvalidDataIndicator {}
    }

    property var _mark: null
    readonly property var _controlValue: bindControl && bindProperty ? bindControl[bindProperty] : undefined

    visible: false

    function _isNotEmpty(v) {
        if (!v)
            return false
        if (Array.isArray(v))
            return v.length > 0
        return !(typeof v === "object" && JSON.stringify(v) === "{}")
    }

    function getData() {
        return value
    }

    function setData(d, reset) {
        if (reset)
            hideValidateIndicator()
        if (readonly || (!enabled && !setDataIfDisabled))
            return
        value = d
        if (!bindControl || !bindProperty)
            return
        if (d !== undefined && d !== null) {
            bindControl[bindProperty] = d
            // The control may keep another form of it (an input mask adds
            // its separators); when that form is what it held already it
            // signals no change, so the leaf reads it back itself.
            value = bindControl[bindProperty]
            return
        }
        var current = bindControl[bindProperty]
        if (typeof current === "string") {
            bindControl[bindProperty] = ""
        } else if (typeof current === "number") {
            // Only an index means "nothing chosen" by -1; any other number
            // is cleared, so a reset field neither shows nor returns -1.
            if (bindProperty === "currentIndex") {
                bindControl[bindProperty] = -1
            } else {
                try {
                    bindControl[bindProperty] = undefined
                } catch (e) {
                    bindControl[bindProperty] = 0
                }
                value = d
            }
        }
    }

    function fit() {
        if (!bindControl || !bindProperty || fitFunc === undefined || fitFunc === null)
            return
        var current = bindControl[bindProperty]
        if (typeof fitFunc === "string") {
            if (current !== undefined && current !== null && typeof current[fitFunc] === "function")
                bindControl[bindProperty] = current[fitFunc]()
        } else if (typeof fitFunc === "function") {
            bindControl[bindProperty] = fitFunc(current)
        }
    }

    function _run(v) {
        if (typeof v === "function")
            return !!v(value)
        if (v && typeof v.validate === "function")
            return !!v.validate(value)
        return true
    }

    function validate() {
        hideValidateIndicator()
        if (!enabled || validator === undefined || validator === null)
            return true
        var valid = true
        if (Array.isArray(validator)) {
            for (var i = 0; i < validator.length && valid; ++i)
                valid = _run(validator[i])
        } else {
            valid = _run(validator)
        }
        if (!valid && showValidateIndicator)
            setValidateIndicatorVisible()
        return valid
    }

    function hideValidateIndicator() {
        if (_mark !== null) {
            _mark.destroy()
            _mark = null
        }
    }

    function setValidateIndicatorVisible() {
        if (_mark !== null || !bindControl || !validateIndicator)
            return
        _mark = validateIndicator.createObject(bindControl)
    }

    function _adjustControl() {
        if (!bindControl)
            return
        var list = Array.isArray(validator) ? validator : [validator]
        for (var i = 0; i < list.length; ++i)
            if (list[i] && typeof list[i] === "object" && typeof list[i].adjustControl === "function")
                list[i].adjustControl(bindControl)
    }

    property bool _completed: false
    on_ControlValueChanged: {
        if (bindControl && bindProperty) {
            value = _controlValue
            hideValidateIndicator()
        }
    }
    onValidatorChanged: if (_completed) _adjustControl()
    onEnabledChanged: {
        if (!enabled)
            hideValidateIndicator()
        if (emitParentValueChangedOnEnabledChanged && parent && typeof parent.valueChanged === "function")
            parent.valueChanged()
    }
    Component.onDestruction: hideValidateIndicator()
    Component.onCompleted: {
        _completed = true
        if (bindControl && bindProperty)
            value = _controlValue
        _adjustControl()
    }
}

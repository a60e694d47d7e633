// A control's model and a plain list value.
import QtQuick 2.15

BasePropertyBinder {
    id: binder

    property string modelProperty: "model"
    property var getModel: function (model) {
        if (!Array.isArray(model))
            return model
        var seen = []
        return model.filter(function (element) {
            if (element === undefined || element === null || element === "")
                return true
            if (seen.indexOf(element) >= 0)
                return false
            seen.push(element)
            return true
        })
    }
    property var setModel
    property var defaultModel
    property bool skipDisabled: true

    readonly property var _model: target ? target[modelProperty] : undefined

    function _active() {
        return !(skipDisabled && target && target.enabled === false)
    }
    function _isEmpty(value) {
        return value === undefined || value === null || value === "" || (Array.isArray(value) && value.length === 0)
    }
    function recalculate() {
        if (!_active())
            return
        setBindProperty(typeof getModel === "function" ? getModel(_model) : _model)
    }

    targetSetterFunc: function (value) {
        if (!_active())
            return
        if (_isEmpty(value) && defaultModel !== undefined)
            target[modelProperty] = defaultModel
        else
            target[modelProperty] = typeof setModel === "function" ? setModel(value) : value
    }

    on_ModelChanged: recalculate()
}

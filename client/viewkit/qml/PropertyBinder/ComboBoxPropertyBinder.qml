// A combo box's index and the value of its entry's member `role`.
import QtQuick 2.15

BasePropertyBinder {
    id: binder

    property string role: "code"
    readonly property var _control: target
    readonly property int _index: _control && _control.currentIndex !== undefined ? _control.currentIndex : -1
    readonly property var _model: _control ? _control.model : undefined

    function _entry(index) {
        var model = _model
        if (!model || index < 0)
            return undefined
        if (Array.isArray(model))
            return model[index]
        if (typeof model.get === "function")
            return model.get(index)
        return undefined
    }
    function _count() {
        var model = _model
        if (!model)
            return 0
        return Array.isArray(model) ? model.length : (model.count !== undefined ? model.count : 0)
    }

    targetSetterFunc: function (value) {
        var found = -1
        for (var i = 0; i < _count(); ++i) {
            var entry = _entry(i)
            if (entry && entry[role] == value) {
                found = i
                break
            }
        }
        _control.currentIndex = found
    }

    on_IndexChanged: {
        var entry = _entry(_index)
        setBindProperty(entry ? entry[role] : undefined)
    }
}

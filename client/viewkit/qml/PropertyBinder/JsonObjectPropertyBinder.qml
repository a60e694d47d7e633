// A form section's data (getData, setData, valueChanged) as one value.
import QtQuick 2.15

BasePropertyBinder {
    id: binder

    targetSetterFunc: function (value) {
        _section().setData(value)
    }

    // The section is the object that holds the value property; the binder
    // may also point at another one through `section`.
    property var section: target
    function _section() {
        return section
    }

    property Connections _changes: Connections {
        target: binder.section
        ignoreUnknownSignals: true
        function onValueChanged() {
            binder.setBindProperty(binder.section.getData())
        }
    }
}

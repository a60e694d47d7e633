// A check box's state and its checked or unchecked value.
import QtQuick 2.15

BasePropertyBinder {
    readonly property bool _checked: !!target && target.checked === true

    targetSetterFunc: function (value) {
        if (value === target.checkedValue)
            target.checked = true
        else if (value === target.uncheckedValue)
            target.checked = false
    }

    on_CheckedChanged: setBindProperty(_checked ? target.checkedValue : target.uncheckedValue)
}

// A button group's checked button and that button's `value`.
import QtQuick 2.15

BasePropertyBinder {
    readonly property var _checked: target ? target.checkedButton : null

    targetSetterFunc: function (value) {
        var buttons = target.buttons
        for (var i = 0; i < buttons.length; ++i) {
            if (buttons[i].value === value) {
                buttons[i].checked = true
                return
            }
        }
        for (var j = 0; j < buttons.length; ++j)
            buttons[j].checked = false
    }

    on_CheckedChanged: setBindProperty(_checked ? _checked.value : undefined)
}

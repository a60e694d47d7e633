// A row of radio buttons in one group; `value` is the checked one's value
// (values are held as texts), kept in step both ways.
import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

RowLayout {
    id: row

    property var buttons: []
    property var value

    property bool _guard: false

    function uncheck() {
        _guard = true
        for (var i = 0; i < group.buttons.length; ++i)
            group.buttons[i].checked = false
        _guard = false
        value = undefined
    }

    function _show(v) {
        var text = v === undefined || v === null ? undefined : String(v)
        _guard = true
        var found = false
        for (var i = 0; i < group.buttons.length; ++i) {
            var match = !found && group.buttons[i].value === text
            group.buttons[i].checked = match
            found = found || match
        }
        _guard = false
    }

    QQC.ButtonGroup {
        id: group
        onCheckedButtonChanged: {
            if (!row._guard)
                row.value = checkedButton ? checkedButton.value : undefined
        }
    }
    onValueChanged: _show(value)

    Repeater {
        model: row.buttons
        Controls.RadioButton {
            property string value: String(modelData.value)
            text: modelData.text
            checked: modelData.checked === true
            QQC.ButtonGroup.group: group
        }
    }
}

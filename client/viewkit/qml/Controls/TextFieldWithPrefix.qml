// A text field that always begins with its prefix.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.TextField {
    id: field

    property string prefix
    readonly property bool notEmpty: text.length > prefix.length

    text: prefix
    onTextChanged: {
        if (prefix !== "" && text.indexOf(prefix) !== 0)
            text = prefix + text
    }
}

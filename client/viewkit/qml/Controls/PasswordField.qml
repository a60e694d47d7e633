// Password entry of an account: no blanks, at most 30 characters.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

ColumnLayout {
    id: box

    property bool create: false
    readonly property alias password: field
    readonly property alias passwordError: errorLabel

    spacing: 0

    Controls.TextField {
        id: field
        property bool blankRefused: false
        Layout.fillWidth: true
        placeholderText: box.create ? qsTr("задать пароль") : qsTr("изменить пароль")
        echoMode: TextInput.Password
        maximumLength: 30
        onTextChanged: {
            if (/\s/.test(text)) {
                blankRefused = true
                text = text.replace(/\s/g, "")
            } else {
                blankRefused = false
            }
        }
        Controls.ToolTip {
            visible: field.blankRefused
            text: qsTr("Использование пробелов недопустимо")
        }
    }
    WordWrapLabel {
        id: errorLabel
        Layout.fillWidth: true
        color: "red"
        visible: text !== ""
    }
}

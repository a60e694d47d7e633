// The single-line input. When editing finishes its text is cleaned of
// surplus white space; masked inputs (passwords) keep what was typed.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

T.TextField {
    id: control

    signal pastePressed()

    property Controls.TextFieldMenu menu: Controls.TextFieldMenu {
        textInput: control
    }
    placeholderTextColor: "#8390a0"

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 5
    leftPadding: 9
    color: "#353637"
    selectionColor: "#fba940"
    selectedTextColor: "white"
    selectByMouse: true
    mouseSelectionMode: TextInput.SelectCharacters
    verticalAlignment: TextInput.AlignVCenter
    renderType: Text.NativeRendering
    opacity: enabled ? 1.0 : 0.5

    function _cleanUp() {
        if (echoMode !== TextInput.Normal)
            return
        var cleaned = text.replace(/\s+/g, " ").trim()
        if (cleaned !== text)
            text = cleaned
    }

    onEditingFinished: _cleanUp()

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        horizontalAlignment: control.horizontalAlignment
        elide: Text.ElideRight
        renderType: control.renderType
        visible: !control.length && !control.preeditText
                 && (!control.activeFocus || control.horizontalAlignment !== Qt.AlignHCenter)
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onClicked: {
            if (control.menu)
                control.menu.popup(mouse.x, mouse.y)
        }
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 26
        color: control.enabled ? "white" : "#f0f0f0"
        border.width: 1
        border.color: control.activeFocus ? "#fba940" : "#cccccc"
    }
}

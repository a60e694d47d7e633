// The multi-line input; when editing finishes its text is cleaned of
// surplus white space.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

T.TextArea {
    id: control

    signal pastePressed()

    property Controls.TextFieldMenu menu: Controls.TextFieldMenu {
        textInput: control
    }
    property alias cursorShape: pointer.cursorShape
    property bool _cleanUpEnabled: true

    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding, implicitBackgroundWidth + leftInset + rightInset,
                            placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    placeholderTextColor: "#c2c2c2"
    padding: 6
    leftPadding: 10
    color: "#353637"
    selectionColor: "#fba940"
    selectedTextColor: "white"
    wrapMode: TextEdit.Wrap
    renderType: Text.NativeRendering
    opacity: enabled ? 1.0 : 0.2

    Keys.onTabPressed: Controls.Utils.tabAway(control, event)
    Keys.onBacktabPressed: Controls.Utils.tabAway(control, event)

    onEditingFinished: {
        if (!_cleanUpEnabled || readOnly || textFormat === TextEdit.RichText)
            return
        var cleaned = text.replace(/\s+/g, " ").trim()
        if (cleaned !== text)
            text = cleaned
    }

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        wrapMode: Text.Wrap
        renderType: control.renderType
        visible: !control.length && !control.preeditText
    }

    MouseArea {
        id: pointer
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
        color: "white"
        border.width: 1
        border.color: control.activeFocus ? "#fba940" : "#cccccc"
    }
}

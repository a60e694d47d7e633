// A multi-line input with a length limit that either scrolls inside a fixed
// size or grows with its text; the cursor always stays in sight.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.ScrollView {
    id: control

    property bool withVScroll: true
    property alias wrapMode: area.wrapMode
    property alias readOnly: area.readOnly
    property alias text: area.text
    readonly property alias length: area.length
    property alias cursorPosition: area.cursorPosition
    property alias textFormat: area.textFormat
    property alias textMargin: area.textMargin
    property alias cursorShape: pointer.cursorShape
    property alias placeholderText: area.placeholderText
    property alias textArea: area
    property bool convertToOneLine: true
    property bool trimEnabled: true
    property int maximumLength: 0
    property string toolTip
    property Controls.TextFieldMenu menu: Controls.TextFieldMenu {
        textInput: area
    }

    implicitHeight: withVScroll ? 100 : area.implicitHeight
    implicitWidth: withVScroll ? 200 : area.implicitWidth
    verticalScrollBarPolicy: withVScroll ? Qt.ScrollBarAsNeeded : Qt.ScrollBarAlwaysOff
    opacity: enabled ? 1.0 : 0.2

    onActiveFocusChanged: {
        if (activeFocus)
            area.forceActiveFocus()
    }

    T.TextArea {
        id: area

        signal pastePressed()

        Keys.onTabPressed: Controls.Utils.tabAway(control, event)
        Keys.onBacktabPressed: Controls.Utils.tabAway(control, event)

        // The template leaves its implicit height at one line: the text's
        // own height makes the scrolled content as tall as the text, so that
        // every line can be scrolled to and the view never runs past it.
        implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                                 background ? background.implicitHeight : 0)
        width: control.viewport.width
        height: Math.max(implicitHeight, control.withVScroll ? control.viewport.height : 0)
        padding: 6
        leftPadding: 10
        color: "#353637"
        selectionColor: "#fba940"
        selectedTextColor: "white"
        selectByMouse: true
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        renderType: Text.NativeRendering
        property bool _cutting: false

        onTextChanged: {
            if (_cutting || control.maximumLength <= 0 || length <= control.maximumLength)
                return
            // The characters just typed or pasted go: they lie before the cursor.
            var surplus = length - control.maximumLength
            var end = cursorPosition
            var start = Math.max(0, end - surplus)
            _cutting = true
            remove(start, end)
            if (length > control.maximumLength)
                remove(control.maximumLength, length)
            cursorPosition = start
            _cutting = false
        }

        onEditingFinished: {
            if (readOnly)
                return
            var cleaned = text
            if (control.convertToOneLine)
                cleaned = cleaned.replace(/\r\n|[\r\n\u2028\u2029]/g, " ")
            if (control.trimEnabled)
                cleaned = cleaned.replace(/[ \t]+/g, " ").trim()
            if (cleaned !== text)
                text = cleaned
        }

        onCursorRectangleChanged: {
            var flick = control.flickableItem
            var r = cursorRectangle
            if (r.x < flick.contentX)
                flick.contentX = r.x
            else if (r.x + r.width > flick.contentX + flick.width)
                flick.contentX = r.x + r.width - flick.width
            if (r.y < flick.contentY)
                flick.contentY = r.y
            else if (r.y + r.height > flick.contentY + flick.height)
                flick.contentY = r.y + r.height - flick.height
        }

        Text {
            x: area.leftPadding
            y: area.topPadding
            width: area.width - area.leftPadding - area.rightPadding
            text: area.placeholderText
            font: area.font
            color: "#c2c2c2"
            wrapMode: Text.Wrap
            visible: !area.length && !area.preeditText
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
            color: "white"
            border.width: 1
            border.color: area.activeFocus ? "#fba940" : "#cccccc"
        }

        Controls.ToolTip {
            objectName: "toolTip"
            text: control.toolTip
            visible: area.activeFocus && control.toolTip.length > 0 && area.length > 0
        }
    }
}

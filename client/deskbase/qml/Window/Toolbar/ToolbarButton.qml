// A button of the main window's toolbar: an icon with its hover and
// pressed forms, a tool tip, a text and, after a text, a drop-down arrow.
import QtQuick 2.15
import QtQuick.Templates 2.0 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

T.AbstractButton {
    id: control

    property string name
    property url icon
    property url iconHover
    property url iconPressed
    property string iconToolTip
    property var menu: null
    // The entries of the menu, in the order they were added.
    property var menuEntries: []

    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: 46
    leftPadding: 10
    rightPadding: 10
    hoverEnabled: true
    focusPolicy: Qt.NoFocus

    contentItem: Row {
        id: row
        spacing: 6

        Image {
            id: iconImage
            objectName: "buttonIcon"
            anchors.verticalCenter: row.verticalCenter
            visible: String(control.icon) !== ""
            source: {
                var chosen = control.pressed ? control.iconPressed : control.hovered ? control.iconHover : control.icon
                return String(chosen) !== "" ? chosen : control.icon
            }
            opacity: !control.enabled ? 0.5 : (String(control.iconHover) === "" && !control.hovered ? 0.7 : 1)

            Controls.ToolTip {
                text: control.iconToolTip
                visible: control.hovered && control.iconToolTip !== ""
            }
        }
        Text {
            objectName: "buttonText"
            anchors.verticalCenter: row.verticalCenter
            visible: control.text !== ""
            text: control.text
            color: "#474a55"
            renderType: Text.NativeRendering
        }
        Image {
            objectName: "buttonArrow"
            anchors.verticalCenter: row.verticalCenter
            visible: control.text !== ""
            source: control.hovered ? "img/v_hover.png" : "img/v.png"
        }
    }

    background: Rectangle {
        color: control.hovered ? "#f3f3f4" : "transparent"
    }
}

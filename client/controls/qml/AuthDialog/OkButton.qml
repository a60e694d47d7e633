import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.PushButton {
    id: control

    font.pointSize: 12
    padding: 3
    leftPadding: 8
    rightPadding: 8
    opacity: 1.0

    background: Item {
        Rectangle {
            anchors.fill: parent
            color: "#2c3d55"
            opacity: !control.enabled ? 0.3 : control.hovered || control.down ? 0.6 : 0.4
        }
        // Reached by the keyboard: a white frame on the dark dialog.
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 2
            border.color: "white"
            visible: control.visualFocus
        }
    }
}

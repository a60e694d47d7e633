import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.TabButton {
    id: control

    property color bkgColor: "transparent"
    property color bkgColorHover: "transparent"
    property color bkgColorSelected: "transparent"
    property color bkgColorPressed: bkgColor
    property color textColor: "#89969b"
    property color textColorHover: "black"
    property color textColorPressed: "black"
    property color textColorSelected: "#474a55"
    property bool bottomLineVisible: true

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 35
    height: 35
    padding: 6
    hoverEnabled: true
    opacity: enabled ? 1.0 : 0.3

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.down ? control.textColorPressed
                            : control.hovered ? control.textColorHover
                                              : control.checked ? control.textColorSelected : control.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        renderType: Text.NativeRendering
    }

    background: Rectangle {
        id: tabBackground
        color: control.checked ? control.bkgColorSelected
                               : control.down ? control.bkgColorPressed
                                              : control.hovered ? control.bkgColorHover : control.bkgColor

        Rectangle {
            anchors.bottom: tabBackground.bottom
            width: tabBackground.width
            height: 2
            color: "#ff8a2c"
            visible: control.bottomLineVisible && control.checked
        }
        // Reached by the keyboard.
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 2
            border.color: "#2c3d55"
            visible: control.visualFocus
        }
    }
}

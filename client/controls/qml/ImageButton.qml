import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Button {
    id: control

    property url image
    property url imageHover: image
    property url imagePressed: imageHover
    property url imageDisabled: image
    property color bkgColor: "transparent"
    property color bkgColorHover: bkgColor
    property color bkgColorPressed: bkgColorHover
    property color bkgColorDisabled: bkgColor
    property int delimeterWidth: 0

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight)
    padding: 0
    hoverEnabled: true

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.delimeterWidth

            Image {
                id: img
                anchors.verticalCenter: row.verticalCenter
                source: !control.enabled ? control.imageDisabled
                                         : control.down ? control.imagePressed
                                                        : control.hovered ? control.imageHover : control.image
                visible: String(source) !== ""
            }
            Text {
                anchors.verticalCenter: row.verticalCenter
                text: control.text
                font: control.font
                color: "black"
                visible: text !== ""
                rightPadding: img.visible ? 4 : 0
                renderType: Text.NativeRendering
            }
        }
    }

    background: Rectangle {
        color: !control.enabled ? control.bkgColorDisabled
                                : control.down ? control.bkgColorPressed
                                               : control.hovered ? control.bkgColorHover : control.bkgColor
    }
}

import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.MenuItem {
    id: control

    // The plain image is the template's icon.source.
    property url iconHover: icon.source
    property url iconDisabled: icon.source
    property bool indentIfNoIcon: false
    property int indentWidth: 16
    property color textColor: "#b1bdcc"
    property color textColorHover: "white"
    property color textColorDisabled: "#b2b6bb"
    property color bkgColorHover: "#2a3a50"

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    width: parent ? parent.width : implicitWidth
    padding: 6
    leftPadding: 15
    rightPadding: 15
    spacing: 5
    hoverEnabled: true

    contentItem: Row {
        id: menuRow
        spacing: control.spacing

        Item {
            width: iconImage.visible ? iconImage.implicitWidth : control.indentWidth
            height: iconImage.implicitHeight
            visible: iconImage.visible || control.indentIfNoIcon
            anchors.verticalCenter: menuRow.verticalCenter

            Image {
                id: iconImage
                source: !control.enabled ? control.iconDisabled : control.hovered ? control.iconHover : control.icon.source
                visible: String(control.icon.source) !== ""
            }
        }
        Text {
            anchors.verticalCenter: menuRow.verticalCenter
            text: control.text
            font: control.font
            color: !control.enabled ? control.textColorDisabled
                                    : control.hovered ? control.textColorHover : control.textColor
            elide: Text.ElideRight
            renderType: Text.NativeRendering
        }
        Image {
            anchors.verticalCenter: menuRow.verticalCenter
            source: "img/menu_checked.png"
            visible: control.checkable && control.checked
        }
    }

    background: Rectangle {
        color: control.hovered && control.enabled ? control.bkgColorHover : "transparent"
    }
}

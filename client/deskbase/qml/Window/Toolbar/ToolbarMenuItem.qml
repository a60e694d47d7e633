// An entry of a toolbar button's menu: icon (hover and disabled forms) and
// text; a 16-pixel gap where there is no icon.
import QtQuick 2.15
import QtQuick.Templates 2.0 as T

T.MenuItem {
    id: control

    property string name
    property url icon
    property url iconHover: icon
    property url iconPressed
    property url iconDisabled: icon

    implicitWidth: 200
    implicitHeight: 40
    width: 200
    leftPadding: 12
    rightPadding: 12
    hoverEnabled: true

    contentItem: Row {
        id: row
        spacing: 10

        Item {
            anchors.verticalCenter: row.verticalCenter
            width: String(control.icon) !== "" ? image.width : 16
            height: image.height

            Image {
                id: image
                objectName: "menuItemIcon"
                visible: String(control.icon) !== ""
                source: !control.enabled ? control.iconDisabled
                        : control.pressed && String(control.iconPressed) !== "" ? control.iconPressed
                        : control.hovered ? control.iconHover : control.icon
            }
        }
        Text {
            objectName: "menuItemText"
            anchors.verticalCenter: row.verticalCenter
            text: control.text
            color: !control.enabled ? "#b2b6bb" : control.hovered ? "white" : "#b1bdcc"
            renderType: Text.NativeRendering
        }
    }

    background: Rectangle {
        color: control.hovered && control.enabled ? "#2a3a50" : "transparent"
    }
}

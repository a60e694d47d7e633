// The drop-down menu of a toolbar button: dark, right-aligned under its
// button, with an arrow pointing at the button's middle.
import QtQuick 2.15
import QtQuick.Templates 2.0 as T

T.Menu {
    id: control

    property Item button: parent

    readonly property int arrowHeight: 6

    x: button ? button.width - width : 0
    y: button ? button.height - 6 : 0
    topPadding: arrowHeight + 3 + 6
    bottomPadding: 3
    leftPadding: 0
    rightPadding: 0
    implicitWidth: Math.max(background ? background.implicitWidth : 0, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

    contentItem: Column {
        Repeater {
            model: control.contentModel
        }
    }

    background: Item {
        implicitWidth: 200

        Image {
            id: arrow
            objectName: "menuArrow"
            source: "img/menu_arrow.png"
            x: control.button ? Math.max(3, Math.min(parent.width - width - 3, control.button.width / 2 - control.x - width / 2)) : 0
            y: 0
        }
        Rectangle {
            objectName: "menuStrip"
            anchors { left: parent.left; right: parent.right; top: arrow.bottom }
            height: 3
            color: "#36465d"
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; top: arrow.bottom; bottom: parent.bottom }
            radius: 3
            color: "#36465d"
        }
    }
}

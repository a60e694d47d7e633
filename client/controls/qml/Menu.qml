import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Menu {
    id: control

    property color backColor: "#36465d"

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 0
    padding: 0
    focus: false

    contentItem: Column {
        Repeater {
            model: control.contentModel
        }
    }

    background: Rectangle {
        implicitWidth: 150
        color: control.backColor
    }
}

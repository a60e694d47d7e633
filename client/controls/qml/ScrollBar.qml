import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.ScrollBar {
    id: control

    property color bkgColor: "transparent"
    property color handleColor: "#b7bdc5"
    property color handleColorPressed: "#a6acb3"

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    // A short handle is still one that the pointer can take.
    minimumSize: orientation === Qt.Horizontal ? (width > 0 ? 10 / width : 0) : (height > 0 ? 10 / height : 0)
    visible: policy !== T.ScrollBar.AlwaysOff

    contentItem: Rectangle {
        implicitWidth: 10
        implicitHeight: 10
        color: control.pressed ? control.handleColorPressed : control.handleColor
    }

    background: Rectangle {
        color: control.bkgColor
    }
}

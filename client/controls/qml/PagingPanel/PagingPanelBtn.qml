import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Button {
    id: button

    // The current page's button: drawn bold in a framed white box.
    property bool current: false

    implicitWidth: Math.max(20, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 20
    leftPadding: 4
    rightPadding: 4
    topPadding: 0
    bottomPadding: 0
    focusPolicy: Qt.NoFocus
    hoverEnabled: true

    contentItem: Text {
        text: button.text
        font.bold: button.current
        color: "#474a55"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        renderType: Text.NativeRendering
    }

    background: Rectangle {
        color: button.current ? "white" : "#f3f4f5"
        border.width: 1
        border.color: button.current ? "#fba940" : "#cccccc"
    }
}

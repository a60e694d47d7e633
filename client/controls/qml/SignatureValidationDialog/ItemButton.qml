import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Button {
    id: button

    property url image

    checkable: true
    hoverEnabled: true
    padding: 3
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    contentItem: Row {
        id: itemRow
        spacing: 4
        Image {
            anchors.verticalCenter: itemRow.verticalCenter
            source: button.image
        }
        Text {
            anchors.verticalCenter: itemRow.verticalCenter
            width: Math.min(implicitWidth, button.availableWidth - 20)
            text: button.text
            color: "#353637"
            elide: Text.ElideRight
            textFormat: Text.PlainText
            renderType: Text.NativeRendering
        }
    }

    // Reached by the keyboard: the darker, wider border of the buttons.
    background: Rectangle {
        color: button.down || button.checked ? "#cbe8f6" : button.hovered ? "#f7f7f7" : "transparent"
        border.width: button.visualFocus ? 2 : 1
        border.color: button.visualFocus ? "#2c3d55"
                                         : button.down || button.checked ? "#26a0da"
                                                                         : button.hovered ? "#dedede" : "transparent"
    }
}

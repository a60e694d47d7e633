import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.TextField {
    id: control

    property alias cursorShape: pointer.cursorShape

    leftPadding: searchIcon.width + 6 + 6
    rightPadding: clearButton.width + 6 + 6

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 30
        color: control.enabled ? "white" : "#f0f0f0"
        border.width: 1
        border.color: control.activeFocus ? "#fba940" : "#cccccc"
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.IBeamCursor
    }

    Image {
        id: searchIcon
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        source: "img/search.png"
    }

    Controls.ImageButton {
        id: clearButton
        objectName: "clearButton"
        x: control.width - width - 6
        anchors.verticalCenter: parent.verticalCenter
        image: "img/x.png"
        imageHover: "img/x_hover.png"
        focusPolicy: Qt.NoFocus
        visible: control.text.length > 0
        onClicked: control.clear()
    }
}

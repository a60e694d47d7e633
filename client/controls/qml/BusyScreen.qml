// A layer that blocks input over a window or dialog while work goes on.
import QtQuick 2.15

Item {
    id: screen

    property string text

    visible: false
    z: 1000
    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.5
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    Image {
        id: loader
        objectName: "loader"
        anchors.centerIn: parent
        source: "img/white_loader.png"
    }

    Timer {
        interval: 50
        repeat: true
        running: screen.visible
        onTriggered: loader.rotation = (loader.rotation + 5) % 360
    }

    Text {
        objectName: "message"
        anchors.top: loader.bottom
        anchors.topMargin: 10
        anchors.left: screen.left
        anchors.right: screen.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        text: screen.text
        color: "white"
        font.pointSize: 10
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WrapAnywhere
        renderType: Text.NativeRendering
    }
}

// A message card over a window or dialog that the user clicks away.
import QtQuick 2.15

Item {
    id: screen

    property string text
    property string iconName
    readonly property alias messageWidth: message.width

    signal clicked()

    visible: false
    z: 1000
    anchors.fill: parent
    opacity: visible ? 1 : 0

    Behavior on opacity {
        NumberAnimation { duration: 400 }
    }

    function _fit() {
        message.width = Math.min(natural.implicitWidth, 300)
    }

    onVisibleChanged: {
        if (visible)
            _fit()
    }
    onTextChanged: _fit()
    Component.onCompleted: _fit()

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.3
    }

    MouseArea {
        anchors.fill: parent
        onClicked: {
            screen.visible = false
            screen.clicked()
        }
    }

    BorderImage {
        objectName: "card"
        anchors.centerIn: parent
        width: column.width + 100
        height: column.height + 100
        source: "img/shadow.png"
        border { left: 10; top: 10; right: 10; bottom: 10 }

        Column {
            id: column
            anchors.centerIn: parent
            spacing: 20

            Image {
                anchors.horizontalCenter: column.horizontalCenter
                source: screen.iconName !== "" ? "img/" + screen.iconName + ".png" : ""
                visible: screen.iconName !== ""
            }
            Text {
                id: message
                objectName: "message"
                text: screen.text
                color: "#474a53"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                renderType: Text.NativeRendering
            }
        }
    }

    Text {
        id: natural
        visible: false
        text: screen.text
        font: message.font
    }
}

// The small frameless window shown while the client starts.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15

T.ApplicationWindow {
    id: window

    // The controls take the application's font, as plain texts do: left
    // alone, they would take the platform theme's instead.
    font: Qt.application.font

    property string text: qsTr("Загрузка...")
    property bool quitOnClick: false

    title: qsTr("Загрузка")
    visible: false
    flags: Qt.FramelessWindowHint | Qt.Window
    height: 100
    width: Math.max(200, natural.implicitWidth + 40)
    x: Screen.width > 0 ? (Screen.width - width) / 2 : 0
    y: Screen.height > 0 ? (Screen.height - height) / 2 : 0
    color: "#254870"

    Text {
        id: natural
        visible: false
        text: window.text
        font.pointSize: 12
    }

    Text {
        objectName: "message"
        anchors.fill: parent
        anchors.margins: 20
        text: window.text
        color: "white"
        font.pointSize: 12
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        renderType: Text.NativeRendering
    }

    MouseArea {
        anchors.fill: parent
        enabled: window.quitOnClick
        onClicked: Qt.quit()
    }
}

// A notice box with the information sign.
import QtQuick 2.15
import QtQuick.Layouts 1.15

Rectangle {
    id: box
    property alias text: label.text
    Layout.fillWidth: true
    implicitHeight: Math.max(icon.height, label.implicitHeight) + 6 + 8
    color: "#19faa840"
    border.color: "#faa840"
    border.width: 1
    radius: 4
    Image {
        id: icon
        x: 6
        y: 6
        source: "../img/information.png"
    }
    WordWrapLabel {
        id: label
        anchors.left: icon.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 6
        font.pointSize: 9
        accent: true
    }
}

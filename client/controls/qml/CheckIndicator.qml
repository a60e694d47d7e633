import QtQuick 2.15

Rectangle {
    property Item control

    implicitWidth: 16
    implicitHeight: 16
    x: control ? control.leftPadding : 0
    y: control ? control.topPadding + (control.availableHeight - height) / 2 : 0
    color: control && control.checkState === Qt.Checked ? (control.hovered ? "#f9980a" : "#f7a53a") : "white"
    border.width: 1
    border.color: control && (control.checkState === Qt.Checked || control.hovered) ? "#f7a53a" : "#d1cbc0"

    Image {
        anchors.centerIn: parent
        source: "img/checkbox_checked.png"
        visible: control !== null && control.checkState === Qt.Checked
    }
    Rectangle {
        anchors.centerIn: parent
        width: 8
        height: 8
        color: "#fba940"
        visible: control !== null && control.checkState === Qt.PartiallyChecked
    }
}

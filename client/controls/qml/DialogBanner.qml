import QtQuick 2.15

Rectangle {
    id: banner

    property string title
    property string subtitle
    property url subtitleImg
    property url bgImg: "img/dialog_banner.png"

    height: 65
    width: parent ? parent.width : implicitWidth
    implicitHeight: 65
    color: "#2c3d55"

    Image {
        anchors.top: parent.top
        anchors.right: parent.right
        source: banner.bgImg
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -3
        spacing: 3

        Text {
            width: parent.width
            text: banner.title
            color: "#e8e9eb"
            font.pointSize: 12
            elide: Text.ElideRight
            renderType: Text.NativeRendering
        }
        Row {
            spacing: 4
            visible: banner.subtitle !== ""

            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: banner.subtitleImg
                visible: String(banner.subtitleImg) !== ""
            }
            Text {
                text: banner.subtitle
                color: "#939ba0"
                font.pointSize: 10
                renderType: Text.NativeRendering
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 3
        color: "#fba940"
    }
}

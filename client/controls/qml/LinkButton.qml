import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Button {
    id: control

    property url url
    readonly property color defaultTextColor: "#4e86d0"
    property color textColor: defaultTextColor
    property int wrapMode: Text.NoWrap
    property int elide: Text.ElideRight

    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    padding: 0
    hoverEnabled: true
    opacity: enabled ? 1.0 : 0.5

    onClicked: {
        if (String(url) !== "")
            Qt.openUrlExternally(url)
    }

    contentItem: Text {
        text: control.text
        font.family: control.font.family
        font.pointSize: control.font.pointSize
        font.bold: control.font.bold
        font.underline: control.hovered
        color: control.textColor
        wrapMode: control.wrapMode
        elide: control.elide
        renderType: Text.NativeRendering
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }

    // Reached by the keyboard: a thin frame round the link.
    background: Rectangle {
        color: "transparent"
        border.width: 1
        border.color: control.textColor
        visible: control.visualFocus
    }
}

// The bell of the main tool bar: it collects notifications, shows their
// number and opens their list.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

T.AbstractButton {
    id: bell

    property int maximumNotificationCount: 50
    readonly property alias messages: list
    readonly property string countText: list.count > maximumNotificationCount ? "%1 +".arg(maximumNotificationCount)
                                                                              : String(list.count)

    signal messagesClosed(var messages)

    function addMessage(message) {
        list.addMessage(message)
    }

    implicitWidth: Math.max(60, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 46
    padding: 10
    hoverEnabled: true
    // Reached by Tab (a click leaves the focus where it was); Space and
    // Return open the list.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    onClicked: {
        if (list.count > 0)
            list.open()
    }

    contentItem: Row {
        id: bellRow
        spacing: 6
        Image {
            anchors.verticalCenter: bellRow.verticalCenter
            source: list.count > 0 ? (bell.hovered ? "img/bell_warning_hover.png" : "img/bell_warning.png") : "img/bell.png"
        }
        Text {
            objectName: "count"
            anchors.verticalCenter: bellRow.verticalCenter
            visible: list.count > 0
            text: bell.countText
            color: "white"
            renderType: Text.NativeRendering
        }
    }

    background: Rectangle {
        color: list.count > 0 ? "#ff8a2c" : "#f3f4f5"
        border.width: bell.visualFocus ? 2 : 0
        border.color: "#2c3d55"
    }

    Controls.ToolTip {
        text: qsTr("Новых уведомлений нет")
        visible: bell.hovered && list.count === 0
    }

    Messages {
        id: list
        objectName: "messages"
        x: bell.width - width
        y: bell.height
        onMessagesClosed: bell.messagesClosed(messages)
    }
}

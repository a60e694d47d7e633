// The list of the notifications received since sign-in, the newest first,
// each with the time it came; Up, Down, Page Up and Page Down move through it.
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras

Rectangle {
    id: tab

    // The extension's main object; its activation completes once the tab
    // is placed.
    property var extension: null

    color: "white"

    Component.onCompleted: Qt.callLater(function () {
        try {
            tab.extension = Deskextras.Extensions.main("orvo_notifications", true)
            if (tab.visible)
                tab.extension.selectNavigationItem()
            tab.extension.listShown = tab.visible
        } catch (e) {
            console.warn("orvo_notifications:", e.message)
        }
    })

    // Chosen by its tab button: the navigation follows.
    onVisibleChanged: {
        if (!extension)
            return
        if (visible)
            extension.selectNavigationItem()
        extension.listShown = visible
    }

    function _time(date) {
        return date instanceof Date ? Qt.formatDateTime(date, "dd.MM.yyyy HH:mm") : ""
    }

    ListView {
        id: list
        objectName: "notificationsList"
        anchors.fill: parent
        anchors.margins: 15
        spacing: 6
        // Its entries stay inside the tab: neither over the tab bar nor
        // under the bell.
        clip: true
        activeFocusOnTab: true
        keyNavigationEnabled: true
        highlightMoveDuration: 0
        model: extension ? extension.messages.slice().reverse() : []
        Keys.onPressed: {
            if (event.key === Qt.Key_PageDown || event.key === Qt.Key_PageUp) {
                var step = Math.max(1, Math.floor(height / 40))
                currentIndex = event.key === Qt.Key_PageDown ? Math.min(count - 1, currentIndex + step)
                                                             : Math.max(0, currentIndex - step)
                event.accepted = true
            }
        }
        highlight: Rectangle { color: "#eef3f8"; visible: list.activeFocus }
        delegate: Column {
            width: ListView.view.width
            spacing: 2
            Text {
                objectName: "time"
                color: "#737a8a"
                text: tab._time(modelData.receivedAt)
            }
            Text {
                objectName: "text"
                width: parent.width
                wrapMode: Text.Wrap
                text: modelData.text !== undefined ? modelData.text : JSON.stringify(modelData)
            }
        }
    }

    // A click into the list gives it the keyboard.
    MouseArea {
        anchors.fill: list
        onPressed: {
            list.forceActiveFocus(Qt.MouseFocusReason)
            mouse.accepted = false
        }
    }

    // The focus mark of the list.
    Rectangle {
        anchors.fill: list
        anchors.margins: -4
        color: "transparent"
        border.width: 1
        border.color: "#fba940"
        visible: list.activeFocus
    }

    Text {
        anchors.centerIn: parent
        visible: !extension || extension.received === 0
        color: "#737a8a"
        text: qsTr("Уведомлений пока нет")
    }
}

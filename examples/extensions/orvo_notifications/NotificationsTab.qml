// The list of the notifications received since sign-in.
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
        } catch (e) {
            console.warn("orvo_notifications:", e.message)
        }
    })

    // Chosen by its tab button: the navigation follows.
    onVisibleChanged: {
        if (visible && extension)
            extension.selectNavigationItem()
    }

    ListView {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 6
        model: extension ? extension.messages : []
        delegate: Text {
            width: ListView.view.width
            wrapMode: Text.Wrap
            text: modelData.text !== undefined ? modelData.text : JSON.stringify(modelData)
        }
    }

    Text {
        anchors.centerIn: parent
        visible: !extension || extension.received === 0
        color: "#737a8a"
        text: qsTr("Уведомлений пока нет")
    }
}

// The application's main window, with its busy screen.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

T.ApplicationWindow {
    id: window

    // The controls take the application's font, as plain texts do: left
    // alone, they would take the platform theme's instead.
    font: Qt.application.font

    readonly property alias busyScreen: busy

    function showBusyScreen(text, block) {
        busy.text = text ? text : busy.defaultText
        if (block)
            busy.blocked = true
        busy.visible = true
    }

    function hideBusyScreen(unblock) {
        if (busy.blocked && !unblock)
            return
        busy.visible = false
        busy.text = busy.defaultText
        busy.blocked = false
    }

    function changeBusyScreenText(text) {
        if (busy.visible)
            busy.text = text
    }

    function forceQuit() {
        close()
    }

    Component.onCompleted: Controls.Utils.mainWindow = window

    Controls.BusyScreen {
        id: busy

        property string defaultText: qsTr("Ждите")
        property bool blocked: false

        parent: window.contentItem
        text: defaultText
    }
}

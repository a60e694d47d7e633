// The frame of every dialog: a modal top-level window with an accept and
// reject protocol, Escape and Enter bound, and its own busy and error
// screens over the content.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

T.ApplicationWindow {
    id: dialog

    // The controls take the application's font, as plain texts do: left
    // alone, they would take the platform theme's instead.
    font: Qt.application.font

    default property alias content: container.data
    property bool destroyOnClose: false
    property Item defaultButton: null
    property bool closeByEscape: true
    property var acceptFunc
    readonly property alias contentContainer: container
    property bool centerInScreen: false
    property Item errorScreen: Controls.NotificationScreen {
        parent: dialog.contentItem
        iconName: "critical"
    }
    property Item busyScreen: Controls.BusyScreen {
        parent: dialog.contentItem
    }
    // Set while accept() or reject() close the window themselves.
    property bool _selfClosing: false

    signal accepted()
    signal tryAccepted()
    signal rejected()

    visible: true
    modality: Qt.WindowModal
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowSystemMenuHint | Qt.WindowCloseButtonHint
    color: "#eeeeee"

    function accept() {
        busyScreen.visible = false
        _closeSelf()
        accepted()
        _afterClose()
    }

    function tryAccept() {
        busyScreen.visible = true
        tryAccepted()
    }

    function reject() {
        busyScreen.visible = false
        _closeSelf()
        rejected()
        _afterClose()
    }

    function showError(error) {
        console.log(JSON.stringify(error))
        busyScreen.visible = false
        errorScreen.text = Viewkit.ErrorTranslator.translate(error)
        errorScreen.visible = true
    }

    function _closeSelf() {
        _selfClosing = true
        close()
        _selfClosing = false
    }

    function _afterClose() {
        if (destroyOnClose)
            destroy()
    }

    onClosing: {
        if (_selfClosing)
            return
        if (typeof acceptFunc === "function" && !acceptFunc()) {
            close.accepted = false
            return
        }
        rejected()
        Qt.callLater(_afterClose)
    }

    Component.onCompleted: {
        if (centerInScreen) {
            x = (Screen.width - width) / 2
            y = (Screen.height - height) / 2
        }
    }

    FocusScope {
        id: container
        anchors.fill: parent
        focus: true

        Keys.onPressed: {
            if (event.key === Qt.Key_Escape) {
                if (dialog.closeByEscape)
                    dialog.close()
            } else if (event.key === Qt.Key_Enter || event.key === Qt.Key_Return) {
                if (dialog.defaultButton)
                    dialog.defaultButton.clicked()
            }
            event.accepted = true
        }
    }
}

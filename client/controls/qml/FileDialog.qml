// The system file dialog, opened in the folder of the last accepted one.
import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Dialogs.FileDialog {
    id: dialog

    property bool visibleOnCreate: false

    onVisibleChanged: {
        if (visible && String(folder) === "")
            folder = Controls.Utils.lastFileFolder
    }
    onAccepted: {
        // Kept for this dialog when it is shown again, and for the next one.
        folder = folder
        Controls.Utils.lastFileFolder = folder
    }
    Component.onCompleted: {
        if (visibleOnCreate)
            open()
    }
}

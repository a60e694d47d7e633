// Asks whether to open a file just saved; Yes opens it with the system's
// program once the dialog is gone.
import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.MessageDialog {
    id: dialog

    property string url
    property string encodedUrl
    property string dialogText: qsTr("Открыть файл %1?")

    width: 400
    icon: Dialogs.StandardIcon.Question
    title: qsTr("Открыть файл?")
    text: dialogText.arg(_localPath(url))
    standardButtons: Dialogs.StandardButton.Yes | Dialogs.StandardButton.No
    destroyOnClose: true
    visible: true

    function _localPath(address) {
        var text = String(address)
        return text.indexOf("file://") === 0 ? decodeURIComponent(text.substring(7)) : text
    }

    onYes: {
        var address = encodedUrl !== "" ? encodedUrl : url
        Controls.Utils.delayCall(1, function () { Qt.openUrlExternally(address) })
    }
}

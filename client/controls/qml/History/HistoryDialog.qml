// "История документооборота": the history view in a window of its own.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.NonModalDialog {
    id: dialog

    property alias workflowId: history.workflowId
    property alias externalId: history.externalId
    readonly property alias view: history

    signal showChildWorkflowDetailsDialog(string childWorkflowId, string message)

    title: qsTr("История документооборота")
    width: 600
    height: 700
    minimumWidth: 350
    minimumHeight: 350
    destroyOnClose: true

    HistoryView {
        id: history
        anchors.fill: parent
        showChildWorkflowDetailsDialog: function (childId, message) {
            dialog.showChildWorkflowDetailsDialog(childId, message)
        }
        onDownloadStarted: downloadBusy.visible = true
        onDownloadFinished: downloadBusy.visible = false
    }

    Controls.BusyScreen {
        id: downloadBusy
        objectName: "downloadBusy"
        text: Viewkit.Bl.downloadFileMsg
    }
}

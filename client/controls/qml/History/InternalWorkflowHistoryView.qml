// The history of an internal document flow on the time line: the state
// reached, from whom and to whom, the comment and the attachments, which
// can be downloaded into a folder.
import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import "FileNames.js" as FileNames

Rectangle {
    id: view

    property string workflowId
    property bool updated: false
    property bool updating: false
    property var mainWindow: Controls.Utils.mainWindow
    // The client's extension registry; a test may put one of its own on the
    // engine under the same name.
    readonly property var _registry: typeof Extensions !== "undefined" && Extensions ? Extensions
                                                                                      : Deskextras.Extensions
    readonly property var entries: _history
    property var _history: []
    property bool _completed: false

    signal downloadStarted()
    signal downloadFinished()

    color: "white"

    function clear() {
        _history = []
    }

    function init(history) {
        _history = history.slice()
    }

    function update() {
        if (workflowId === "" || !visible || updating || updated)
            return
        var id = workflowId
        updating = true
        clear()
        view._registry.monitServerProxy.getInternalWorkflowHistory({ workflow_id: id }, function (reply) {
            view.updating = false
            // A reply for a flow that is no longer shown: load the current one.
            if (id !== view.workflowId) {
                view.update()
                return
            }
            view.init(reply && reply.history ? reply.history : [])
            view.updated = true
        }, function (error) {
            view.updating = false
            if (id !== view.workflowId) {
                view.update()
                return
            }
            console.warn(error && error.message !== undefined ? error.message : JSON.stringify(error))
        })
    }

    function downloadFile(fileId, path, onSuccess) {
        view._registry.fileServerProxy.downloadToFile(fileId, path, function () {
            if (typeof onSuccess === "function")
                onSuccess()
        }, function (error) {
            view.showError(error)
        })
    }

    function showError(error) {
        downloadFinished()
        var box = Controls.Utils.createObject(Qt.resolvedUrl("../MessageDialog.qml"), view, {
            title: qsTr("Ошибка"), width: 400, standardButtons: Dialogs.StandardButton.Ok, destroyOnClose: true,
            text: Viewkit.ErrorTranslator.translate(error) })
        if (box)
            box.show()
        return box
    }

    function stateText(entry) {
        return entry.internal_state ? Viewkit.Bl.internalFlowStates.info.roleText("historyStatus", entry.internal_state) : ""
    }

    // The answer of the folder dialog of "Скачать": the entry's files one
    // after another, each under its own name inside the folder.
    function downloadAttachmentsTo(files, folder) {
        downloadStarted()
        var taken = []
        var jobs = []
        for (var i = 0; i < files.length; ++i) {
            var path = FileNames.freePath(function (p) { return Diskkit.exists(p) || taken.indexOf(p) >= 0 },
                                          folder + "/" + FileNames.safeName(files[i].file_name), true)
            taken.push(path)
            jobs.push({ fileId: files[i].file_id, path: path })
        }
        var next = function (rest) {
            if (rest.length === 0) {
                view.downloadFinished()
                Qt.openUrlExternally("file://" + folder)
                return
            }
            view.downloadFile(rest[0].fileId, rest[0].path, function () { next(rest.slice(1)) })
        }
        next(jobs)
    }

    function askDownloadAttachments(files) {
        var dialog = Controls.Utils.createObject(Qt.resolvedUrl("../FileDialog.qml"), view, { selectFolder: true })
        dialog.accepted.connect(function () {
            var folder = decodeURIComponent(String(dialog.folder).replace(/^file:\/\//, ""))
            dialog.destroy()
            view.downloadAttachmentsTo(files, folder)
        })
        dialog.open()
    }

    function showComment(comment) {
        var dialog = commentDialog.createObject(view, { comment: comment })
        return dialog
    }

    onWorkflowIdChanged: {
        updated = false
        if (_completed)
            update()
    }
    onVisibleChanged: {
        if (_completed)
            update()
    }
    Component.onCompleted: {
        _completed = true
        update()
    }

    Component {
        id: commentDialog
        Controls.Dialog {
            id: dialog
            property string comment
            title: qsTr("Комментарий")
            width: 400
            height: 300
            minimumWidth: 300
            minimumHeight: 200
            destroyOnClose: true
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 10
                Controls.LimitedTextArea {
                    objectName: "commentText"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    readOnly: true
                    convertToOneLine: false
                    trimEnabled: false
                    text: dialog.comment
                }
                Controls.PushButton {
                    Layout.alignment: Qt.AlignRight
                    text: qsTr("Закрыть")
                    onClicked: dialog.accept()
                }
            }
        }
    }

    Controls.ListView {
        id: list
        objectName: "entries"
        anchors.fill: parent
        anchors.margins: 5
        model: view._history
        flickableDirection: Flickable.VerticalFlick

        delegate: Item {
            id: entryItem

            readonly property var entry: modelData
            readonly property bool hasActor: !!entry.actor
            readonly property bool hasOwner: !!entry.new_owner
            readonly property bool hasComment: !!entry.comment
            readonly property bool hasFiles: !!entry.files && entry.files.length > 0

            objectName: "entry_" + index
            width: list.width - list.rightMargin
            implicitHeight: content.implicitHeight + 12
            height: implicitHeight

            Rectangle { x: 18; width: 1; height: 12; color: "#b1bec1"; visible: index > 0 }
            Rectangle { id: ring; x: 15; y: 12; width: 7; height: 7; radius: 3.5; border.width: 2; border.color: "#b1bec1" }
            Rectangle {
                x: 18; y: ring.y + ring.height; width: 1; height: entryItem.height - y; color: "#b1bec1"
                visible: index < list.count - 1
            }

            ColumnLayout {
                id: content
                x: 32
                y: 8
                width: entryItem.width - x - 15
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true
                    Controls.Label {
                        objectName: "state"
                        Layout.fillWidth: true
                        text: view.stateText(entryItem.entry)
                        accent: true
                        font.pointSize: 10
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                    }
                    Controls.Label {
                        text: entryItem.entry.time !== undefined
                              ? Viewkit.Helper.utcToString(entryItem.entry.time, Viewkit.Helper.dateTimeFormat) : ""
                    }
                }

                GridLayout {
                    objectName: "details"
                    Layout.leftMargin: 20
                    Layout.fillWidth: true
                    columns: 2
                    visible: entryItem.hasActor || entryItem.hasOwner || entryItem.hasComment || entryItem.hasFiles

                    Controls.Label { text: qsTr("От:"); visible: entryItem.hasActor }
                    Controls.Label {
                        objectName: "from"
                        visible: entryItem.hasActor
                        accent: true
                        text: entryItem.hasActor ? Viewkit.Bl.getPersonShortFio(entryItem.entry.actor) : ""
                    }
                    Controls.Label { text: qsTr("Кому:"); visible: entryItem.hasOwner }
                    Controls.Label {
                        objectName: "to"
                        visible: entryItem.hasOwner
                        accent: true
                        text: entryItem.hasOwner ? Viewkit.Bl.getPersonShortFio(entryItem.entry.new_owner) : ""
                    }
                    Controls.Label { id: commentCaption; text: qsTr("Комментарий:"); visible: entryItem.hasComment }
                    RowLayout {
                        visible: entryItem.hasComment
                        Layout.fillWidth: true
                        Controls.Label {
                            id: comment
                            objectName: "comment"
                            Layout.fillWidth: true
                            accent: true
                            maximumLineCount: 1
                            text: entryItem.hasComment ? entryItem.entry.comment.replace(/\s*[\r\n]+\s*/g, " ") : ""
                        }
                        Controls.LinkButton {
                            objectName: "showComment"
                            text: qsTr("Показать полностью")
                            visible: comment.truncated || comment.implicitWidth + commentCaption.width + 50 > view.width
                            onClicked: view.showComment(entryItem.entry.comment)
                        }
                    }
                    Controls.Label { text: qsTr("Вложения:"); visible: entryItem.hasFiles }
                    Controls.LinkButton {
                        objectName: "downloadFiles"
                        text: qsTr("Скачать")
                        visible: entryItem.hasFiles
                        onClicked: view.askDownloadAttachments(entryItem.entry.files)
                    }
                }
            }
        }
    }
}

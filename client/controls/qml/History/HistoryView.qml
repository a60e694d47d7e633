// The history of one document flow as a time line: who did what and when,
// and for each SOAP exchange the request URL with links to open, save and
// check the request and response files; all of them, with those of the
// child flows, can be downloaded into one folder.
import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras
import Tarvik.Nuvex.Orvo.Diskkit 1.0 as Disk
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import "FileNames.js" as FileNames

Rectangle {
    id: view

    property string workflowId
    property string externalId
    property bool updated: false
    property bool updating: false
    property var showChildWorkflowDetailsDialog
    property var mainWindow: Controls.Utils.mainWindow
    readonly property var entries: _history
    property var _history: []
    readonly property bool hasSoap: _soapCount > 0
    property int _soapCount: 0
    // The flow a running load asks for; a reply for another one is dropped.
    property string _loadingId: ""
    readonly property alias tempDir: temp
    // The client's extension registry; a test may put one of its own on the
    // engine under the same name.
    readonly property var _registry: typeof Extensions !== "undefined" && Extensions ? Extensions
                                                                                      : Deskextras.Extensions

    signal downloadStarted()
    signal downloadFinished()

    color: "white"

    function _valid(p) {
        return p !== undefined && p !== null
    }

    function stepText(entry) {
        if (entry.message)
            return entry.message
        if (_valid(entry.new_owner) && _valid(entry.actor) && entry.new_owner.id === entry.actor.id)
            return qsTr("Взял в работу")
        if (_valid(entry.new_owner))
            return qsTr("Переведен на ") + Controls.Utils.getPersonFullName(entry.new_owner)
        return qsTr("Создание запроса")
    }

    function personText(entry) {
        var person = _valid(entry.discarded_owner) ? entry.discarded_owner
                   : _valid(entry.actor) ? entry.actor : _valid(entry.new_owner) ? entry.new_owner : null
        return person ? Controls.Utils.getPersonShortName(person) : ""
    }

    function clear() {
        _history = []
        _soapCount = 0
    }

    function init(history) {
        var soap = 0
        for (var i = 0; i < history.length; ++i)
            if (history[i].soap_request)
                ++soap
        _soapCount = soap
        _history = history.slice()
    }

    function update() {
        if (workflowId === "" || !visible || updating || updated)
            return
        var id = workflowId
        _loadingId = id
        updating = true
        clear()
        view._registry.monitServerProxy.getWorkflowHistory({ workflow_id: id }, function (reply) {
            if (id !== view.workflowId) {
                view._staleReply()
                return
            }
            view.updating = false
            view.init(reply && reply.history ? reply.history : [])
            view.updated = true
        }, function (error) {
            if (id !== view.workflowId) {
                view._staleReply()
                return
            }
            view.updating = false
            console.warn(error && error.message !== undefined ? error.message : JSON.stringify(error))
        })
    }

    // A reply for a flow that is no longer shown: load the current one.
    function _staleReply() {
        updating = false
        update()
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
        var box = Controls.Utils.createObject(Qt.resolvedUrl("../MessageDialog.qml"), view, {
            title: qsTr("Ошибка"), width: 400, standardButtons: Dialogs.StandardButton.Ok, destroyOnClose: true,
            text: Viewkit.ErrorTranslator.translate(error) })
        if (box)
            box.show()
        return box
    }

    function isDebugging() {
        var active = view._registry.activated
        if (!active)
            return false
        var debuggerExtension = active["debugger"]
        return !!(debuggerExtension && typeof debuggerExtension.isDebugging === "function"
                  && debuggerExtension.isDebugging())
    }

    function openFile(fileId, linkText) {
        var path = temp.path + "/" + FileNames.safeName(linkText) + ".txt"
        downloadFile(fileId, path, function () {
            Qt.openUrlExternally(Qt.resolvedUrl("file://" + path))
        })
    }

    function _folderOf(path) {
        return path.substring(0, path.lastIndexOf("/"))
    }

    // The save dialog's answer: a file that exists is replaced only when
    // the user says so.
    function saveFileTo(fileId, path, onAskAgain) {
        if (!/\.txt$/.test(path))
            path += ".txt"
        var save = function () {
            view.downloadFile(fileId, path, function () {
                Qt.openUrlExternally("file://" + view._folderOf(path))
            })
        }
        if (!Diskkit.exists(path)) {
            save()
            return null
        }
        var name = path.substring(path.lastIndexOf("/") + 1)
        var question = Controls.Utils.createObject(Qt.resolvedUrl("../MessageDialog.qml"), view, {
            title: qsTr("Файл существует"), icon: Dialogs.StandardIcon.Question,
            text: qsTr("Файл %1 уже существует.\nЗаменить?").arg(name),
            standardButtons: Dialogs.StandardButton.Yes | Dialogs.StandardButton.No,
            accentButton: Dialogs.StandardButton.No, destroyOnClose: true })
        question.yes.connect(save)
        question.no.connect(function () {
            if (typeof onAskAgain === "function")
                onAskAgain("%1 (*.%1)".arg("txt"))
        })
        question.show()
        return question
    }

    // The save button's dialog; the debug entry's ("raw") offers every file.
    function saveFile(fileId, raw) {
        createSaveDialog(fileId, raw).open()
    }

    function createSaveDialog(fileId, raw) {
        var dialog = Controls.Utils.createObject(Qt.resolvedUrl("../FileDialog.qml"), view, {
            selectExisting: false, nameFilters: [raw ? "All (*.*)" : "XML (*.txt)"] })
        dialog.accepted.connect(function () {
            var path = String(dialog.fileUrl).replace(/^file:\/\//, "")
            dialog.destroy()
            view.saveFileTo(fileId, decodeURIComponent(path), function (filter) {
                var again = Controls.Utils.createObject(Qt.resolvedUrl("../FileDialog.qml"), view, {
                    selectExisting: false, nameFilters: [filter] })
                again.accepted.connect(function () {
                    view.saveFileTo(fileId, decodeURIComponent(String(again.fileUrl).replace(/^file:\/\//, "")))
                    again.destroy()
                })
                again.open()
            })
        })
        return dialog
    }

    function checkSignatures(fileId) {
        view._registry.cryptoServerProxy.verifyXmlSignatures({ files_id: [fileId] }, function (reply) {
            var d = Controls.Utils.createObject(Qt.resolvedUrl("../SignatureValidationDialog/SignatureValidationDialog.qml"),
                                                view.mainWindow ? view.mainWindow.contentItem : view)
            if (d)
                d.viewFileValidationProtocols(reply.protocol)
        }, function (error) {
            var d = Controls.Utils.createObject(Qt.resolvedUrl("../SignatureValidationDialog/SignatureValidationDialog.qml"),
                                                view.mainWindow ? view.mainWindow.contentItem : view)
            if (d)
                d.viewError(error && error.message !== undefined ? error.message : String(error))
        })
    }

    // Downloads one list of {fileId, path} after another; done() after the last.
    function _downloadAll(jobs, done) {
        if (jobs.length === 0) {
            done()
            return
        }
        var job = jobs[0]
        view._registry.fileServerProxy.downloadToFile(job.fileId, job.path, function () {
            view._downloadAll(jobs.slice(1), done)
        }, function (error) {
            view.downloadFinished()
            view.showError(error)
        })
    }

    function _soapJobs(history, folder) {
        var jobs = []
        var number = 0
        for (var i = 0; i < history.length; ++i) {
            var soap = history[i].soap_request
            if (!soap)
                continue
            ++number
            var exists = function (p) { return Diskkit.exists(p) || view._taken.indexOf(p) >= 0 }
            var request = FileNames.freePath(exists, folder + "/" + number + "_" + qsTr("Запрос") + ".txt", true)
            _taken.push(request)
            var response = FileNames.freePath(exists, folder + "/" + number + "_" + qsTr("Ответ") + ".txt", true)
            _taken.push(response)
            jobs.push({ fileId: soap.request_file_id, path: request })
            jobs.push({ fileId: soap.response_file_id, path: response })
        }
        return jobs
    }
    property var _taken: []

    function _createFolder(path) {
        if (!Diskkit.createDir(path)) {
            showError(qsTr("Невозможно создать папку %1").arg(path))
            return false
        }
        return true
    }

    // The answer of the folder dialog of "Скачать все".
    function downloadAllTo(folder) {
        var target = FileNames.freePath(function (p) { return Diskkit.exists(p) },
                                        folder + "/" + FileNames.safeName(externalId), false)
        if (!_createFolder(target))
            return
        downloadStarted()
        _taken = []
        var history = []
        var children = []
        for (var i = 0; i < _history.length; ++i) {
            var e = _history[i]
            history.push(e)
            if (e.epgu_status)
                children.push({ id: e.epgu_status.workflow_id, externalId: e.epgu_status.external_id })
        }
        _downloadAll(_soapJobs(history, target), function () {
            view._downloadChildren(children, target, function () {
                view.downloadFinished()
                Qt.openUrlExternally("file://" + target)
            })
        })
    }

    function _downloadChildren(children, target, done) {
        if (children.length === 0) {
            done()
            return
        }
        var child = children[0]
        var rest = children.slice(1)
        if (!child.id) {
            console.warn("Скачивание истории ДО workflowId: " + workflowId + " - дочерний документооборот еще не создан")
            _downloadChildren(rest, target, done)
            return
        }
        view._registry.monitServerProxy.getWorkflowHistory({ workflow_id: child.id }, function (reply) {
            var folder = FileNames.freePath(function (p) { return Diskkit.exists(p) },
                                            target + "/" + FileNames.safeName(child.externalId), false)
            if (!Diskkit.createDir(folder)) {
                view.downloadFinished()
                view.showError(qsTr("Невозможно создать папку %1").arg(folder))
                return
            }
            view._downloadAll(view._soapJobs(reply && reply.history ? reply.history : [], folder), function () {
                view._downloadChildren(rest, target, done)
            })
        }, function (error) {
            console.warn("Не удалось скачать историю для ДО с id " + child.id + "\n"
                         + (error && error.message !== undefined ? error.message : ""))
            view._downloadChildren(rest, target, done)
        })
    }

    function askDownloadAll() {
        var dialog = Controls.Utils.createObject(Qt.resolvedUrl("../FileDialog.qml"), view, { selectFolder: true })
        dialog.accepted.connect(function () {
            var folder = decodeURIComponent(String(dialog.folder).replace(/^file:\/\//, ""))
            dialog.destroy()
            view.downloadAllTo(folder)
        })
        dialog.open()
    }

    property bool _completed: false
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

    Disk.TemporaryDir {
        id: temp
    }

    Controls.LinkButton {
        id: downloadAllLink
        objectName: "downloadAll"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 5
        anchors.rightMargin: 15
        text: qsTr("Скачать все")
        visible: view.hasSoap
        onClicked: view.askDownloadAll()
    }

    // What the list holds when it shows nothing: the load under way, or a
    // history without steps.
    Controls.Label {
        objectName: "emptyText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 30)
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: "#737a8a"
        visible: view._history.length === 0 && (view.updating || view.updated)
        text: view.updating ? qsTr("Загрузка...") : qsTr("В истории нет записей")
    }

    Controls.ListView {
        id: list
        objectName: "entries"
        anchors.fill: parent
        anchors.margins: 5
        anchors.topMargin: downloadAllLink.visible ? downloadAllLink.height + 10 : 5
        model: view._history
        flickableDirection: Flickable.VerticalFlick

        delegate: HistoryEntry {
            objectName: "entry_" + index
            width: list.width - list.rightMargin
            entry: modelData
            first: index === 0
            last: index === list.count - 1
            stepText: view.stepText(modelData)
            personText: view.personText(modelData)
            onOpenRequested: view.openFile(fileId, linkText)
            isDebugging: view.isDebugging
            onSaveRequested: view.saveFile(fileId, raw)
            onCheckRequested: view.checkSignatures(fileId)
            onChildDetailsRequested: {
                if (typeof view.showChildWorkflowDetailsDialog === "function")
                    view.showChildWorkflowDetailsDialog(modelData.epgu_status.workflow_id, modelData.message)
            }
        }
    }
}

import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 600
    height: 600

    QtObject {
        id: monit
        property var histories: ({})
        property var pending: []
        property bool immediate: true
        function getInternalWorkflowHistory(request, onSuccess, onError) {
            var answer = function () {
                var h = histories[request.workflow_id]
                if (h === undefined)
                    onError({ message: "нет истории" })
                else
                    onSuccess({ history: h })
            }
            if (immediate)
                answer()
            else
                pending = pending.concat([answer])
        }
    }
    QtObject {
        id: files
        property var written: []
        property string failOn: ""
        function downloadToFile(fileId, path, onSuccess, onError) {
            if (fileId === failOn) {
                onError({ code: 404, category: "http", message: "файл не найден" })
                return
            }
            Diskkit.createFile(path, "file " + fileId)
            written = written.concat([path])
            onSuccess()
        }
    }

    Component {
        id: internalView
        Controls.InternalWorkflowHistoryView { width: 500; height: 500 }
    }

    TestCase {
        name: "InternalHistory"
        when: windowShown

        property int run: 0
        property string folder

        function init() {
            ++run
            folder = Diskkit.userAppDataFolder + "/internal" + run
            Diskkit.createDir(folder)
            Extensions.monitServerProxy = monit
            Extensions.fileServerProxy = files
            monit.immediate = true
            monit.pending = []
            files.written = []
            files.failOn = ""
            desktopOpens.clear()
        }

        function named(item, name) {
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = named(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function make(history) {
            monit.histories = { "in-1": history }
            var v = createTemporaryObject(internalView, root, { workflowId: "in-1" })
            waitForRendering(v)
            return v
        }

        function test_bare_entry_shows_only_its_heading() {
            var v = make([{ internal_state: "APPROVAL", time: 1740823200 }])
            var entry = named(v, "entry_0")
            compare(named(entry, "state").text, "Направлен на утверждение")
            verify(!named(entry, "details").visible)
        }

        function test_short_comment_has_no_link() {
            var v = make([{ internal_state: "APPROVED", actor: { last_name: "Иванов", first_name: "Пётр" },
                            comment: "Согласен" }])
            var entry = named(v, "entry_0")
            verify(named(entry, "details").visible)
            compare(named(entry, "from").text, "Иванов П.")
            verify(!named(entry, "to").visible)
            verify(!named(entry, "showComment").visible)
            verify(!named(entry, "downloadFiles").visible)
        }

        function test_long_comment_opens_in_a_dialog() {
            var text = "Замечания:\n" + new Array(40).join("исправить реквизиты ")
            var v = make([{ comment: text }])
            var link = named(named(v, "entry_0"), "showComment")
            verify(link.visible)
            var d = v.showComment(text)
            compare(named(d.contentItem, "commentText").text, text)
            d.accept()
        }

        function test_attachments_download_in_order() {
            var v = make([{ files: [{ file_id: "f1", file_name: "акт.pdf" }, { file_id: "f2", file_name: "../../акт.pdf" },
                                    { file_id: "f3", file_name: ".." }] }])
            var started = 0
            var finished = 0
            v.downloadStarted.connect(function () { ++started })
            v.downloadFinished.connect(function () { ++finished })
            Diskkit.createFile(folder + "/_", "занято")
            v.downloadAttachmentsTo(v.entries[0].files, folder)
            compare(files.written, [folder + "/акт.pdf", folder + "/акт(1).pdf", folder + "/_(1)"])
            compare(Diskkit.readTextFile(folder + "/_", "UTF-8"), "занято")
            compare(started, 1)
            compare(finished, 1)
            compare(desktopOpens.urls, ["file://" + folder])
        }

        function test_failed_attachment_stops_and_finishes_once() {
            var v = make([{ files: [{ file_id: "f1", file_name: "a.txt" }, { file_id: "f2", file_name: "b.txt" },
                                    { file_id: "f3", file_name: "c.txt" }] }])
            files.failOn = "f2"
            var finished = 0
            v.downloadFinished.connect(function () { ++finished })
            v.downloadAttachmentsTo(v.entries[0].files, folder)
            compare(files.written, [folder + "/a.txt"])
            compare(finished, 1)
        }

        function test_late_reply_is_dropped() {
            monit.histories = { "in-a": [{ comment: "A" }], "in-b": [{ comment: "B" }] }
            monit.immediate = false
            var v = createTemporaryObject(internalView, root, { workflowId: "in-a" })
            v.workflowId = "in-b"
            monit.pending[0]()
            compare(v.entries.length, 0)
            monit.pending[1]()
            compare(v.entries[0].comment, "B")
        }
    }
}

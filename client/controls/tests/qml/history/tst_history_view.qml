import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 600
    height: 600

    property var ivanov: { "id": 1, "last_name": "Иванов", "first_name": "Пётр", "middle_name": "Ильич", "login": "ivanov" }
    property var petrov: { "id": 2, "last_name": "Петров", "first_name": "Сергей", "login": "petrov" }

    // The monitoring server: replies when the test says so.
    QtObject {
        id: monit
        property var asked: []
        property var pending: []
        property var histories: ({})
        property bool immediate: true
        function getWorkflowHistory(request, onSuccess, onError) {
            asked = asked.concat([request.workflow_id])
            var answer = function () {
                var h = histories[request.workflow_id]
                if (h === undefined)
                    onError({ code: 5, category: "http", message: "нет истории" })
                else
                    onSuccess({ history: h })
            }
            if (immediate)
                answer()
            else
                pending = pending.concat([answer])
        }
    }
    // The file server: writes each file it is asked for, or fails.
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

    // The "debugger" extension's main object.
    QtObject {
        id: debuggerExtension
        property bool debugging: false
        function isDebugging() { return debugging }
    }

    Component {
        id: historyView
        Controls.HistoryView { width: 500; height: 500 }
    }
    Component {
        id: historyDialog
        Controls.HistoryDialog {}
    }

    TestCase {
        name: "HistoryView"
        when: windowShown

        property int run: 0
        property string folder

        function init() {
            ++run
            folder = Diskkit.userAppDataFolder + "/history" + run
            Diskkit.createDir(folder)
            Extensions.monitServerProxy = monit
            Extensions.fileServerProxy = files
            monit.asked = []
            monit.pending = []
            monit.immediate = true
            files.written = []
            files.failOn = ""
            desktopOpens.clear()
        }

        function soapEntry(n) {
            return { message: "Отправлен запрос " + n, time: 1740823200, actor: ivanov,
                     soap_request: { url: "https://smev.test/ws", request_file_id: "rq" + n, response_file_id: "rs" + n } }
        }

        function test_step_and_person_texts_data() {
            return [
                { tag: "message", entry: { message: "Подписан", actor: ivanov }, step: "Подписан", person: "Иванов П. И." },
                { tag: "taken", entry: { actor: ivanov, new_owner: ivanov }, step: "Взял в работу", person: "Иванов П. И." },
                { tag: "handed over", entry: { actor: ivanov, new_owner: petrov }, step: "Переведен на Петров Сергей", person: "Иванов П. И." },
                { tag: "discarded", entry: { actor: ivanov, new_owner: petrov, discarded_owner: petrov },
                  step: "Переведен на Петров Сергей", person: "Петров С. " },
                { tag: "new owner only", entry: { new_owner: petrov }, step: "Переведен на Петров Сергей", person: "Петров С. " },
                { tag: "nothing", entry: {}, step: "Создание запроса", person: "" },
            ]
        }
        function test_step_and_person_texts(row) {
            var v = createTemporaryObject(historyView, root)
            compare(v.stepText(row.entry), row.step)
            compare(v.personText(row.entry), row.person)
        }

        function test_loads_when_shown_with_an_id() {
            monit.histories = { "wf-1": [soapEntry(1), { message: "Без обмена", actor: ivanov }] }
            var v = createTemporaryObject(historyView, root, { visible: false, workflowId: "wf-1" })
            compare(monit.asked, [])
            v.visible = true
            compare(monit.asked, ["wf-1"])
            verify(v.updated)
            compare(v.entries.length, 2)
            verify(v.hasSoap)
            v.visible = false
            v.visible = true
            compare(monit.asked, ["wf-1"])
        }

        // A history without steps says so; one with steps shows no such text.
        function test_empty_history_says_so() {
            monit.histories = { "wf-e": [], "wf-f": [{ message: "Шаг", actor: ivanov }] }
            var v = createTemporaryObject(historyView, root, { workflowId: "wf-e" })
            verify(v.updated)
            var empty = findNamed(v, "emptyText")
            verify(empty.visible)
            compare(empty.text, "В истории нет записей")
            var w = createTemporaryObject(historyView, root, { workflowId: "wf-f" })
            verify(!findNamed(w, "emptyText").visible)
        }

        function findNamed(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            var children = item.children
            for (var i = 0; i < children.length; ++i) {
                var found = findNamed(children[i], name)
                if (found)
                    return found
            }
            return null
        }

        // One form of date and time, the one the lists show, whatever the
        // locale the program runs in (no locale's short form: an early hour
        // keeps its leading zero).
        function test_time_reads_day_month_year_and_minutes() {
            var seconds = new Date(2025, 2, 1, 7, 5).getTime() / 1000
            monit.histories = { "wf-t": [{ message: "Подписан", time: seconds, actor: ivanov }] }
            var v = createTemporaryObject(historyView, root, { workflowId: "wf-t" })
            tryVerify(function () { return findNamed(v, "time") !== null })
            compare(findNamed(v, "time").text, "01.03.2025 07:05")
        }

        function test_no_download_all_without_soap() {
            monit.histories = { "wf-2": [{ message: "Создан", actor: ivanov }] }
            var v = createTemporaryObject(historyView, root, { workflowId: "wf-2" })
            compare(v.entries.length, 1)
            verify(!v.hasSoap)
        }

        function test_failed_load_leaves_the_list_empty() {
            monit.histories = {}
            ignoreWarning("нет истории")
            var v = createTemporaryObject(historyView, root, { workflowId: "wf-x" })
            compare(v.entries.length, 0)
            verify(!v.updated)
            verify(!v.updating)
        }

        function test_late_reply_for_an_earlier_flow_is_dropped() {
            monit.histories = { "wf-a": [{ message: "из A" }], "wf-b": [{ message: "из B" }] }
            monit.immediate = false
            var v = createTemporaryObject(historyView, root, { workflowId: "wf-a" })
            v.workflowId = "wf-b"
            compare(monit.asked, ["wf-a"])
            monit.pending[0]()
            compare(monit.asked, ["wf-a", "wf-b"])
            compare(v.entries.length, 0)
            monit.pending[1]()
            compare(v.entries.length, 1)
            compare(v.entries[0].message, "из B")
            verify(v.updated)
        }

        function test_download_all_twice_numbers_the_folder() {
            monit.histories = { "wf-3": [soapEntry(1), { message: "Без обмена" }, soapEntry(2)] }
            var v = createTemporaryObject(historyView, root, { workflowId: "wf-3", externalId: "ВН-17" })
            var started = 0
            var finished = 0
            v.downloadStarted.connect(function () { ++started })
            v.downloadFinished.connect(function () { ++finished })
            v.downloadAllTo(folder)
            compare(files.written, [folder + "/ВН-17/1_Запрос.txt", folder + "/ВН-17/1_Ответ.txt",
                                    folder + "/ВН-17/2_Запрос.txt", folder + "/ВН-17/2_Ответ.txt"])
            compare(Diskkit.readTextFile(folder + "/ВН-17/2_Ответ.txt", "UTF-8"), "file rs2")
            compare(desktopOpens.urls, ["file://" + folder + "/ВН-17"])
            v.downloadAllTo(folder)
            verify(Diskkit.exists(folder + "/ВН-17(1)/1_Запрос.txt"))
            compare(started, 2)
            compare(finished, 2)
        }

        function test_server_names_stay_inside_the_folder_data() {
            return [
                { tag: "parent steps", ext: "../../etc", folder: "etc" },
                { tag: "dots", ext: "..", folder: "_" },
                { tag: "empty", ext: "", folder: "_" },
                { tag: "separators", ext: "a\\b/c", folder: "c" },
                { tag: "control characters", ext: "x\ny", folder: "x_y" },
            ]
        }
        function test_server_names_stay_inside_the_folder(row) {
            monit.histories = { "wf-4": [soapEntry(1)] }
            var v = createTemporaryObject(historyView, root, { workflowId: "wf-4", externalId: row.ext })
            v.downloadAllTo(folder)
            compare(files.written[0], folder + "/" + row.folder + "/1_Запрос.txt")
        }

        function test_child_flows_get_their_own_folders() {
            monit.histories = {
                "wf-5": [soapEntry(1),
                         { message: "Портал", epgu_status: { workflow_id: "child-1", external_id: "П-1" } },
                         { message: "Портал без ДО", epgu_status: { external_id: "П-2" } },
                         { message: "Тот же номер", epgu_status: { workflow_id: "child-2", external_id: "П-1" } },
                         { message: "Пропал", epgu_status: { workflow_id: "child-lost", external_id: "П-3" } }],
                "child-1": [soapEntry(1)],
                "child-2": [soapEntry(1), soapEntry(2)],
            }
            var v = createTemporaryObject(historyView, root, { workflowId: "wf-5", externalId: "Р-5" })
            ignoreWarning("Скачивание истории ДО workflowId: wf-5 - дочерний документооборот еще не создан")
            ignoreWarning("Не удалось скачать историю для ДО с id child-lost\nнет истории")
            v.downloadAllTo(folder)
            var t = folder + "/Р-5"
            compare(files.written, [t + "/1_Запрос.txt", t + "/1_Ответ.txt",
                                    t + "/П-1/1_Запрос.txt", t + "/П-1/1_Ответ.txt",
                                    t + "/П-1(1)/1_Запрос.txt", t + "/П-1(1)/1_Ответ.txt",
                                    t + "/П-1(1)/2_Запрос.txt", t + "/П-1(1)/2_Ответ.txt"])
        }

        function test_failed_file_ends_the_download() {
            monit.histories = { "wf-6": [soapEntry(1), soapEntry(2)] }
            files.failOn = "rs1"
            var v = createTemporaryObject(historyView, root, { workflowId: "wf-6", externalId: "Р-6" })
            var finished = 0
            v.downloadFinished.connect(function () { ++finished })
            v.downloadAllTo(folder)
            compare(files.written.length, 1)
            compare(finished, 1)
            compare(desktopOpens.count, 0)
        }

        function test_saving_over_an_existing_file_asks_first() {
            var v = createTemporaryObject(historyView, root)
            Diskkit.createFile(folder + "/ответ.txt", "старое")
            var box = v.saveFileTo("rs9", folder + "/ответ")
            verify(box !== null)
            compare(box.text, "Файл ответ.txt уже существует.\nЗаменить?")
            compare(files.written.length, 0)
            // Return keeps the file.
            compare(box.defaultButton.objectName, "noButton")
            box.yes()
            compare(files.written, [folder + "/ответ.txt"])
            compare(desktopOpens.urls, ["file://" + folder])
            compare(v.saveFileTo("rs8", folder + "/новый.txt"), null)
            compare(files.written.length, 2)
            box.destroy()
        }

        function test_dialog_covers_downloads_and_passes_child_requests() {
            monit.histories = { "wf-7": [soapEntry(1), { message: "Портал", epgu_status: { workflow_id: "ch-7", external_id: "П-7" } }],
                                "ch-7": [] }
            var d = createTemporaryObject(historyDialog, root, { workflowId: "wf-7", externalId: "Р-7" })
            compare(d.title, "История документооборота")
            compare(d.minimumWidth, 350)
            var busy = null
            for (var i = 0; i < d.contentItem.children.length; ++i) {
                var c = d.contentItem.children[i].children
                for (var j = 0; j < c.length; ++j)
                    if (c[j].objectName === "downloadBusy")
                        busy = c[j]
            }
            verify(busy !== null)
            compare(busy.text, "Подождите, выполняется сохранение файлов")
            var busyDuring = false
            d.view.downloadStarted.connect(function () { busyDuring = busy.visible })
            var asked = []
            d.showChildWorkflowDetailsDialog.connect(function (id, message) { asked.push(id + ":" + message) })
            d.view.showChildWorkflowDetailsDialog("ch-7", "Портал")
            compare(asked, ["ch-7:Портал"])
            d.view.downloadAllTo(folder)
            verify(busyDuring)
            verify(!busy.visible)
            compare(files.written.length, 2)
        }

        // The debug entries: a right click on a file link or its download
        // button offers them only while the "debugger" extension debugs.
        function test_raw_entries_only_while_debugging_data() {
            return [
                { tag: "open, debugging", button: "open_1", menu: "openRawMenu_1", debugging: true,
                  text: "Открыть raw файл..." },
                { tag: "save, debugging", button: "save_1", menu: "saveRawMenu_1", debugging: true,
                  text: "Сохранить raw файл..." },
                { tag: "open, not debugging", button: "open_1", menu: "openRawMenu_1", debugging: false },
                { tag: "save, no debugger", button: "save_1", menu: "saveRawMenu_1", debugging: undefined },
            ]
        }
        function test_raw_entries_only_while_debugging(row) {
            monit.histories = { "wf-8": [soapEntry(8)] }
            debuggerExtension.debugging = row.debugging === true
            Extensions.activated = row.debugging === undefined ? {} : { "debugger": debuggerExtension }
            var v = createTemporaryObject(historyView, root, { workflowId: "wf-8" })
            waitForRendering(v)
            var button = null
            tryVerify(function () { button = findChild(v, row.button); return button !== null })
            mouseClick(button, button.width / 2, button.height / 2, Qt.RightButton)
            var menu = findChild(button, row.menu)
            verify(menu)
            compare(menu.opened, row.debugging === true)
            if (!menu.opened)
                return
            compare(menu.itemAt(0).text, row.text)
            if (row.button === "open_1") {
                // Opened as the link opens it.
                menu.itemAt(0).triggered()
                compare(files.written, [v.tempDir.path + "/Ответ.txt"])
                compare(desktopOpens.count, 1)
            }
            menu.close()
        }

        function test_raw_save_offers_every_file() {
            var v = createTemporaryObject(historyView, root)
            var raw = v.createSaveDialog("rs1", true)
            compare(raw.nameFilters, ["All (*.*)"])
            var plain = v.createSaveDialog("rs1", false)
            compare(plain.nameFilters, ["XML (*.txt)"])
            raw.destroy()
            plain.destroy()
            wait(0)
        }

        function test_opening_a_file_uses_the_temporary_folder() {
            var v = createTemporaryObject(historyView, root)
            v.openFile("rq1", "Запрос")
            compare(files.written, [v.tempDir.path + "/Запрос.txt"])
            compare(desktopOpens.count, 1)
        }
    }
}

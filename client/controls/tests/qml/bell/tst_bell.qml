import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 800
    height: 600

    QtObject {
        id: data
        property var visible: []
        property var asked: []
        function getWorkflowViews(request, onSuccess, onError) {
            asked = asked.concat([request.filter.workflows_id])
            onSuccess({ views: visible.map(function (id) { return { workflow: { id: id } } }) })
        }
    }

    Component {
        id: bellButton
        Controls.BellButton { x: 700 }
    }

    TestCase {
        name: "Bell"
        when: windowShown

        function init() {
            Extensions.dataServerProxy = data
            Extensions.clearEvents()
            data.visible = []
            data.asked = []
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

        function test_same_text_twice_keeps_the_newer() {
            var b = createTemporaryObject(bellButton, root)
            b.addMessage({ text: "Документ подписан", time: new Date(Date.now() - 60000) })
            b.addMessage({ text: "Другое" })
            b.addMessage({ text: "Документ подписан" })
            compare(b.messages.count, 2)
            compare(b.messages.entries.get(0).text, "Документ подписан")
            compare(b.messages.entries.get(0).time, Qt.formatDateTime(new Date(), "hh:mm:ss"))
        }

        function test_known_id_is_dropped() {
            var b = createTemporaryObject(bellButton, root)
            b.addMessage({ id: "m1", text: "Первое" })
            b.addMessage({ id: "m1", text: "Изменённое" })
            compare(b.messages.count, 1)
            compare(b.messages.entries.get(0).text, "Первое")
        }

        function test_count_limit_data() {
            return [{ tag: "50", n: 50, text: "50" }, { tag: "51", n: 51, text: "50 +" }]
        }
        function test_count_limit(row) {
            var b = createTemporaryObject(bellButton, root)
            for (var i = 0; i < row.n; ++i)
                b.addMessage({ text: "Сообщение " + i })
            compare(named(b, "count").text, row.text)
            compare(b.background.color, "#ff8a2c")
        }

        function test_time_texts() {
            var b = createTemporaryObject(bellButton, root)
            var now = new Date()
            var yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 15, 30, 0)
            var today = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 0, 0, 1)
            b.addMessage({ text: "вчера", time: yesterday })
            b.addMessage({ text: "сегодня", time: today })
            compare(b.messages.entries.get(1).time, Qt.formatDateTime(yesterday, "dd.MM.yyyy") + " 15:30:00")
            compare(b.messages.entries.get(0).time, "00:00:01")
        }

        function test_clear_all_reports_everything() {
            var b = createTemporaryObject(bellButton, root)
            var closed = []
            b.messagesClosed.connect(function (list) { closed = list })
            b.addMessage({ text: "а" })
            b.addMessage({ text: "б" })
            mouseClick(b)
            tryCompare(b.messages, "opened", true)
            mouseClick(named(b.messages.contentItem, "clearAll"))
            compare(closed.map(function (m) { return m.text }), ["б", "а"])
            compare(b.messages.count, 0)
            tryCompare(b.messages, "visible", false)
            compare(b.background.color, "#f3f4f5")
            verify(!named(b, "count").visible)
        }

        function test_links_only_for_visible_flows() {
            var b = createTemporaryObject(bellButton, root)
            data.visible = ["wf-2"]
            b.addMessage({ text: "по первому", workflowId: "wf-1" })
            b.addMessage({ text: "по второму", workflowId: "wf-2" })
            b.addMessage({ text: "без ДО" })
            mouseClick(b)
            tryCompare(b.messages, "opened", true)
            compare(data.asked, [["wf-2", "wf-1"]])
            compare(b.messages.entries.get(1).linkEnabled, true)
            compare(b.messages.entries.get(2).linkEnabled, false)
            b.messages.goToWorkflow(1)
            var events = Extensions.sentEvents
            compare(events.length, 1)
            compare(events[0][0], "orvo_basic.WORKFLOW_FILTER")
            compare(events[0][1].filter.workflows_id, ["wf-2"])
            compare(events[0][1].isCustomFilter, false)
        }

        function test_click_and_close_actions() {
            var b = createTemporaryObject(bellButton, root)
            var clicked = 0
            var closed = []
            b.messagesClosed.connect(function (list) { closed = list })
            b.addMessage({ text: "нажми", onClicked: function () { ++clicked } })
            b.addMessage({ text: "просто" })
            b.messages.open()
            tryCompare(b.messages, "opened", true)
            b.messages.clickText(0)
            compare(clicked, 0)
            b.messages.clickText(1)
            compare(clicked, 1)
            verify(!b.messages.opened)
            b.messages.open()
            tryCompare(b.messages, "opened", true)
            b.messages.removeAt(0)
            compare(closed.map(function (m) { return m.text }), ["просто"])
            b.messages.removeAt(0)
            tryCompare(b.messages, "visible", false)
        }

        // Tab reaches the bell; Return opens its list.
        function test_bell_by_keyboard() {
            var b = createTemporaryObject(bellButton, root)
            compare(b.focusPolicy, Qt.TabFocus)
            b.addMessage({ text: "x" })
            b.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            tryVerify(function () { return b.messages.visible })
        }

        function test_empty_bell_does_not_open() {
            var b = createTemporaryObject(bellButton, root)
            mouseClick(b)
            verify(!b.messages.visible)
            b.addMessage({ text: "x" })
            b.addMessage({ text: "y" })
            b.messages.popBack()
            compare(b.messages.entries.get(0).text, "y")
            compare(b.messages.count, 1)
        }
    }
}

import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 700
    height: 500

    function rowsOf(n) {
        var rows = []
        for (var i = 0; i < n; ++i)
            rows.push({ name: "Пользователь " + i, login: "user" + i })
        return rows
    }

    Component {
        id: table
        Controls.CacheTableView {
            width: 500
            height: 300
            Controls.CacheTableViewColumn { title: "Имя"; textRole: "name"; width: 300 }
            Controls.CacheTableViewColumn { title: "Логин"; textRole: "login"; width: 300 }
        }
    }
    Component {
        id: filling
        Item {
            property alias table: inner
            Controls.CacheTableView {
                id: inner
                anchors.fill: parent
                Controls.CacheTableViewColumn { title: "Имя"; textRole: "name"; width: 300 }
                Controls.CacheTableViewColumn { title: "Логин"; textRole: "login"; width: 275 }
                Controls.CacheTableViewColumn {
                    title: "Отметка"
                    width: 40
                    itemDelegate: Component {
                        Item {
                            property var column
                            property var entry
                            property int rowIndex: -1
                            property Item table
                            height: 40
                            Controls.CheckBox { objectName: "mark"; anchors.centerIn: parent }
                        }
                    }
                }
            }
        }
    }
    SignalSpy {
        id: spy
        signalName: "selectionChanged"
    }
    SignalSpy {
        id: more
        signalName: "queryMore"
    }

    TestCase {
        name: "CacheTableView"
        when: windowShown

        function make(n) {
            var t = createTemporaryObject(table, root, { model: rowsOf(n) })
            waitForRendering(t)
            spy.target = t
            spy.clear()
            more.target = t
            more.clear()
            return t
        }

        function rowItem(t, row) {
            return t.view.itemAtIndex(row)
        }

        function test_starts_unselected_without_a_signal() {
            var t = make(50)
            compare(t.rowCount, 50)
            compare(t.selectedRowsCount(), 0)
            compare(spy.count, 0)
            compare(t.shownFrom, 0)
            verify(t.shownTo > 3 && t.shownTo < 10)
            compare(rowItem(t, 0).height, 41)
        }

        function test_shift_click_range_survives_scrolling() {
            var t = make(200)
            mouseClick(rowItem(t, 3), 20, 10)
            mouseClick(rowItem(t, 5), 20, 10, Qt.LeftButton, Qt.ShiftModifier)
            compare(t.getSelectedRows(), [3, 4, 5])
            compare(t.currentRow, 5)
            t.view.positionViewAtEnd()
            waitForRendering(t)
            verify(rowItem(t, 3) === null)
            t.view.positionViewAtBeginning()
            tryVerify(function () { return rowItem(t, 4) !== null && rowItem(t, 4).item !== null })
            verify(rowItem(t, 4).item.selected)
            compare(t.getSelectedRows(), [3, 4, 5])
            mouseClick(rowItem(t, 4), 20, 10, Qt.LeftButton, Qt.ControlModifier)
            compare(t.getSelectedRows(), [3, 5])
        }

        function test_appending_rows_clears_the_selection() {
            var t = make(5)
            t.selectAll()
            spy.clear()
            t.model = rowsOf(6)
            compare(spy.count, 1)
            compare(t.selectedRowsCount(), 0)
            compare(t.currentRow, -1)
        }

        function test_batch_emits_once() {
            var t = make(20)
            t.startSelection()
            for (var i = 0; i < 10; ++i)
                t.selectRow(i)
            compare(spy.count, 0)
            compare(t.currentRow, -1)
            t.finishSelection()
            compare(spy.count, 1)
            compare(t.selectedRowsCount(), 10)
        }

        function test_end_asks_for_more_only_from_the_end() {
            var t = make(100)
            t.view.forceActiveFocus()
            keyClick(Qt.Key_End)
            compare(more.count, 0)
            waitForRendering(t)
            keyClick(Qt.Key_End)
            compare(more.count, 1)
            keyClick(Qt.Key_End)
            compare(more.count, 2)
        }

        function test_keys_at_the_edges() {
            var t = make(3)
            t.selectOnlyRow(0)
            spy.clear()
            t.view.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(spy.count, 0)
            compare(t.currentRow, 0)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(t.currentRow, 2)
            compare(t.getSelectedRows(), [2])
            compare(spy.count, 2)
        }

        function test_commands_and_right_click() {
            var t = make(10)
            mouseClick(rowItem(t, 2), 20, 10)
            var got = []
            t.ctrlCPressed.connect(function (r) { got.push("C" + r) })
            t.ctrlJPressed.connect(function (r) { got.push("J" + r) })
            t.deletePressed.connect(function () { got.push("Del") })
            t.enterPressed.connect(function () { got.push("Enter") })
            t.rightClicked.connect(function (r, p) { got.push("R" + r) })
            keyClick(Qt.Key_C, Qt.ControlModifier)
            keyClick(Qt.Key_C)
            keyClick(Qt.Key_J, Qt.ControlModifier)
            keyClick(Qt.Key_Delete)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space)
            compare(t.getSelectedRows(), [])
            mouseClick(rowItem(t, 4), 20, 10, Qt.RightButton)
            compare(got, ["C2", "J2", "Del", "Enter", "R4"])
            compare(t.currentRow, 4)
        }

        function test_dragging_the_slider_to_the_bottom_shows_the_last_row() {
            var t = make(300)
            var bar = null
            for (var i = 0; i < t.children.length; ++i)
                if (t.children[i].objectName === "verticalScrollBar")
                    bar = t.children[i]
            verify(bar.visible)
            mousePress(bar, 5, 5)
            mouseMove(bar, 5, bar.height / 2)
            mouseMove(bar, 5, bar.height + 50)
            mouseRelease(bar, 5, bar.height + 50)
            waitForRendering(t)
            compare(t.shownTo, 299)
        }

        // Each bar follows from the table's size: a table filling a parent
        // that grows and shrinks past the columns' width shows the bars it
        // needs without a binding loop (a QML warning fails the run).
        function test_scroll_bars_of_a_resized_table_data() {
            return [
                {"tag": "roomy", "width": 700, "height": 400, "rows": 3, "vertical": false, "horizontal": false},
                {"tag": "narrow", "width": 500, "height": 400, "rows": 3, "vertical": false, "horizontal": true},
                {"tag": "low", "width": 700, "height": 150, "rows": 10, "vertical": true, "horizontal": false},
                {"tag": "the vertical bar takes the room", "width": 630, "height": 150, "rows": 10, "vertical": true,
                 "horizontal": true},
            ]
        }
        function test_scroll_bars_of_a_resized_table(data) {
            var holder = createTemporaryObject(filling, root, {"width": 0, "height": 0})
            holder.table.model = rowsOf(data.rows)
            holder.width = data.width
            holder.height = data.height
            waitForRendering(holder)
            var bars = {}
            for (var i = 0; i < holder.table.children.length; ++i)
                bars[holder.table.children[i].objectName] = holder.table.children[i]
            compare(bars.verticalScrollBar.visible, data.vertical)
            compare(bars.horizontalScrollBar.visible, data.horizontal)
            holder.width = 300
            holder.width = data.width
        }

        // A cell that takes clicks itself gets them; the rest of the row
        // still selects.
        function test_cells_take_their_own_clicks() {
            var holder = createTemporaryObject(filling, root, {"width": 700, "height": 300})
            holder.table.model = rowsOf(3)
            waitForRendering(holder)
            var row = holder.table.view.itemAtIndex(1)
            var mark = null
            var find = function (item) {
                if (item.objectName === "mark")
                    mark = item
                for (var i = 0; i < item.children.length && !mark; ++i)
                    find(item.children[i])
            }
            find(row)
            mouseClick(mark)
            verify(mark.checked)
            compare(holder.table.selectedRowsCount(), 0)
            mouseClick(row, 20, 10)
            compare(holder.table.getSelectedRows(), [1])
        }

        function test_clear_model() {
            var t = make(4)
            t.clearModel()
            compare(t.rowCount, 0)
            compare(spy.count, 1)
        }
    }
}

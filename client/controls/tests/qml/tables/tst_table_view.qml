import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 700
    height: 400

    Component {
        id: table
        Controls.TableView {
            width: 600
            height: 300
            Controls.TableViewColumn { title: "Поле"; textRole: "field"; sortable: true; movable: true }
            Controls.TableViewColumn { title: "Значение"; textRole: "value"; movable: true; highlightText: "ООО" }
            Controls.TableViewColumn { title: "Вычислено"; getText: function (e) { return e.field + "!" }; movable: true }
        }
    }

    property var rows: [
        { field: "Владелец", value: "ООО «Ромашка» и ООО «Лютик»" },
        { field: "Издатель", value: "<b>жирный</b> & <img src=\"http://127.0.0.1:9/x.png\">" },
        { field: "Серийный номер", value: "" },
    ]

    SignalSpy {
        id: spy
        signalName: "selectionChanged"
    }

    TestCase {
        name: "TableView"
        when: windowShown

        // Positioners lay out at the next frame: wait for it before clicking.
        function make(model) {
            var t = createTemporaryObject(table, root, { model: model })
            tryVerify(function () { return t.headerItem.cells.width > 0 })
            waitForRendering(t)
            return t
        }

        function cellOf(t, row, position) {
            var rowsColumn = t.flickableItem.contentItem.children[0]
            var rowItem = rowsColumn.children[row].item
            return rowItem.cells.children[position].item
        }

        function headerCell(t, position) {
            return t.headerItem.cells.children[position].item
        }

        function test_no_model_shows_only_the_header() {
            var t = createTemporaryObject(table, root)
            compare(t.rowCount, 0)
            verify(t.headerItem.visible)
            compare(t.contentHeight, t.headerItem.height)
            compare(t.columnsCount, 3)
            compare(t.countMainColumns, 3)
        }

        function test_cells_show_data_as_plain_text() {
            var t = make(rows)
            var owner = cellOf(t, 0, 1).label
            compare(owner.textFormat, Text.StyledText)
            compare(owner.text, "<font color=\"#dd7623\">ООО</font> «Ромашка» и ООО «Лютик»")
            var issuer = cellOf(t, 1, 1).label
            verify(issuer.text.indexOf("<b>") < 0)
            verify(issuer.text.indexOf("&lt;b&gt;") >= 0)
            verify(issuer.text.indexOf("&lt;img") >= 0)
            var field = cellOf(t, 1, 0).label
            compare(field.textFormat, Text.PlainText)
            compare(field.text, "Издатель")
            compare(cellOf(t, 0, 2).label.text, "Владелец!")
            verify(!cellOf(t, 2, 1).label.visible)
        }

        function test_selection_signals_only_changes() {
            var t = make(rows)
            spy.target = t
            spy.clear()
            t.selectRow(1)
            t.selectRow(1)
            compare(spy.count, 1)
            t.selectOnlyRow(2)
            compare(spy.count, 2)
            compare(t.getSelectedRows(), [2])
            t.selectAll()
            compare(t.selectedRowsCount(), 3)
            t.deselectAll()
            t.deselectAll()
            compare(spy.count, 4)
            mouseClick(cellOf(t, 0, 0))
            compare(t.getSelectedRows(), [0])
            verify(t.isRowSelected(0))
        }

        function test_double_click_names_the_row() {
            var t = make(rows)
            var rowsHit = []
            t.doubleClicked.connect(function (r) { rowsHit.push(r) })
            mouseDoubleClickSequence(cellOf(t, 1, 0))
            compare(rowsHit, [1])
        }

        function test_column_order_operations() {
            var t = make(rows)
            t.moveColumnsPosition(0, 2)
            compare(t.columnPosition(0), 2)
            compare(t.columnIndex(2), 0)
            compare(t.columnIndex(0), 1)
            compare(t.columnIndex(3), -1)
            compare(cellOf(t, 0, 2).label.text, "Владелец")
            var t2 = make(rows)
            t2.removeColumn(0)
            compare(t2.columnsOrder, [0, 1])
            compare(t2.columns[t2.columnIndex(0)].title, "Значение")
            compare(t2.columns[t2.columnIndex(1)].title, "Вычислено")
            t2.removeColumn(7)
            compare(t2.columnsCount, 2)
        }

        function test_sorting_by_header_clicks() {
            var t = make(rows)
 mouseClick(headerCell(t, 1), 20, 10)
            compare(t.sortIndicatorColumn, -1)
            mouseClick(headerCell(t, 0), 20, 10)
            compare(t.sortIndicatorColumn, 0)
            compare(t.sortIndicatorOrder, Qt.AscendingOrder)
            mouseClick(headerCell(t, 0), 20, 10)
            compare(t.sortIndicatorOrder, Qt.DescendingOrder)
        }

        function test_resize_stays_above_30_pixels() {
            var t = make(rows)
            var cell = headerCell(t, 0)
            mousePress(cell, cell.width - 2, 10)
            mouseMove(cell, cell.width - 42, 10)
            mouseRelease(cell, cell.width - 42, 10)
            compare(t.columns[0].width, 120)
            mousePress(cell, cell.width - 2, 10)
            mouseMove(cell, cell.width - 92, 10)
            mouseMove(cell, cell.width - 92, 10)
            mouseRelease(cell, cell.width - 92, 10)
            verify(t.columns[0].width > 30)
            compare(cellOf(t, 0, 0).width, t.columns[0].width)
        }

        function test_dragging_a_header_onto_another_moves_it() {
            var t = make(rows)
            var first = headerCell(t, 0)
            var third = headerCell(t, 2)
            var target = third.mapToItem(first, 30, 10)
            mousePress(first, 30, 10)
            mouseMove(first, 60, 10)
            compare(t.draggedHeaderPosition, 0)
            mouseMove(first, target.x, target.y)
            mouseRelease(first, target.x, target.y)
            compare(t.draggedHeaderPosition, -1)
            compare(t.columnIndex(2), 0)
        }
    }
}

// The small table: a framed grid under a fixed header of declared columns
// that sort, resize and move; every row is built at once.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import "TableColumns.js" as Columns

T.Control {
    id: table

    default property alias declared: holder.data
    property var model
    readonly property int rowCount: Columns.count(model)
    property Component headerDelegate: Component { TableViewHeader {} }
    property Component rowDelegate: Component { TableViewRow {} }
    property Component footerDelegate: null
    readonly property alias headerItem: headerLoader.item
    readonly property alias flickableItem: scroll.flickableItem
    readonly property alias scrollView: scroll
    readonly property real contentHeight: rowsColumn.height + headerLoader.height
    property bool mouseSelectable: true
    property int sortIndicatorColumn: -1
    property int sortIndicatorOrder: Qt.AscendingOrder
    property int draggedHeaderPosition: -1
    property int _dragOverPosition: -1
    property var columns: []
    property var columnsOrder: []
    readonly property int columnsCount: columns.length
    property int countMainColumns: 0
    property var _selection: []

    signal selectionChanged()
    signal doubleClicked(int rowIndex)

    function columnIndex(position) { return Columns.columnIndex(table, position) }
    function columnPosition(index) { return Columns.columnPosition(table, index) }
    function addColumn(column) { Columns.addColumn(table, column) }
    function removeColumn(index) { Columns.removeColumn(table, index) }
    function moveColumnsPosition(fromIndex, toIndex) { Columns.moveColumnsPosition(table, fromIndex, toIndex) }

    function _setFlags(change) {
        var flags = _selection.slice()
        while (flags.length < rowCount)
            flags.push(false)
        var changed = change(flags)
        if (changed) {
            _selection = flags
            selectionChanged()
        }
    }

    function setRowSelected(row, selected) {
        if (row < 0 || row >= rowCount)
            return
        _setFlags(function (flags) {
            if (!!flags[row] === !!selected)
                return false
            flags[row] = !!selected
            return true
        })
    }
    function selectRow(row) { setRowSelected(row, true) }
    function deselectRow(row) { setRowSelected(row, false) }
    function selectOnlyRow(row) {
        _setFlags(function (flags) {
            var changed = false
            for (var i = 0; i < flags.length; ++i) {
                var want = i === row
                if (!!flags[i] !== want) {
                    flags[i] = want
                    changed = true
                }
            }
            return changed
        })
    }
    function selectAll() {
        _setFlags(function (flags) {
            var changed = false
            for (var i = 0; i < flags.length; ++i)
                if (!flags[i]) {
                    flags[i] = true
                    changed = true
                }
            return changed
        })
    }
    function deselectAll() {
        _setFlags(function (flags) {
            var changed = false
            for (var i = 0; i < flags.length; ++i)
                if (flags[i]) {
                    flags[i] = false
                    changed = true
                }
            return changed
        })
    }
    function isRowSelected(row) { return !!_selection[row] }
    function getSelectedRows() {
        var rows = []
        for (var i = 0; i < _selection.length && i < rowCount; ++i)
            if (_selection[i])
                rows.push(i)
        return rows
    }
    function selectedRowsCount() { return getSelectedRows().length }

    function _headerPositionAt(point) {
        var header = headerLoader.item
        if (!header)
            return -1
        var local = table.mapToItem(header.cells, point.x, point.y)
        var kids = header.cells.children
        for (var i = 0; i < kids.length; ++i) {
            var k = kids[i]
            if (k.visible && k.width > 0 && local.x >= k.x && local.x < k.x + k.width && k.item)
                return k.item.position
        }
        return -1
    }
    function _dragHeaderTo(point) {
        _dragOverPosition = _headerPositionAt(point)
    }
    function _dropHeaderAt(point) {
        var target = _headerPositionAt(point)
        var from = draggedHeaderPosition
        draggedHeaderPosition = -1
        _dragOverPosition = -1
        if (target < 0 || target === from)
            return
        var column = columns[columnIndex(target)]
        if (column && column.movable)
            moveColumnsPosition(from, target)
    }

    onModelChanged: _selection = []

    Component.onCompleted: Columns.collect(table, holder.data)

    padding: 1
    focusPolicy: Qt.StrongFocus

    background: Rectangle {
        color: "white"
        border.width: 1
        border.color: table.activeFocus ? "#fba940" : "#cccccc"
    }

    Item {
        id: holder
        visible: false
    }

    contentItem: Item {
        clip: true

        Controls.ScrollView {
            id: scroll
            anchors.fill: parent
            anchors.topMargin: headerLoader.height
            scrollBarBkgColor: "white"

            Column {
                id: rowsColumn
                width: Math.max(scroll.viewport.width, headerLoader.width)

                Repeater {
                    id: rows
                    model: table.rowCount

                    Loader {
                        id: rowLoader
                        sourceComponent: table.rowDelegate
                        onLoaded: {
                            item.table = table
                            item.rowIndex = Qt.binding(function () { return index })
                            item.entry = Qt.binding(function () { return Columns.entryAt(table.model, index) })
                            item.selected = Qt.binding(function () { return !!table._selection[index] })
                            item.minimumWidth = Qt.binding(function () { return scroll.viewport.width })
                        }

                        MouseArea {
                            anchors.fill: parent
                            onPressed: {
                                table.forceActiveFocus()
                                if (table.mouseSelectable)
                                    table.selectOnlyRow(index)
                            }
                            onDoubleClicked: table.doubleClicked(index)
                        }
                    }
                }

                Loader {
                    sourceComponent: table.footerDelegate
                }
            }
        }

        Loader {
            id: headerLoader
            x: -scroll.flickableItem.contentX
            sourceComponent: table.headerDelegate
            onLoaded: item.table = table
        }
    }
}

// The table for long lists: rows are built only while visible, the
// selection is kept by row index apart from the rows, the user is asked for
// more data past the end, and keyboard commands and right clicks are
// reported to the user.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import "../TableView/TableColumns.js" as Columns

Item {
    id: table

    default property alias declared: holder.data
    property var model
    readonly property int rowCount: Columns.count(model)
    property alias currentRow: list.currentIndex
    property int rowHeight: 40
    property int cachBuffer: 0
    readonly property alias view: list
    readonly property alias flickableItem: list
    property alias viewFocus: list.focus
    property int verticalScrollBarPolicy: Qt.ScrollBarAsNeeded
    property int horizontalScrollBarPolicy: Qt.ScrollBarAsNeeded
    property int scrollBarWidth: 14
    property color backgroundColor: "white"
    // Also re-read when rows are built or the list is resized.
    readonly property int shownFrom: (list.count, list.contentHeight, list.height,
                                      list.indexAt(list.contentX + 1, list.contentY + 1))
    readonly property int shownTo: {
        var built = list.count + list.contentHeight
        var last = list.indexAt(list.contentX + 1, list.contentY + list.height - 1)
        return last < 0 ? rowCount - 1 : last
    }
    property int sortIndicatorColumn: -1
    property int sortIndicatorOrder: Qt.AscendingOrder
    property int draggedHeaderPosition: -1
    property int _dragOverPosition: -1
    property var columns: []
    property var columnsOrder: []
    readonly property int columnsCount: columns.length
    property int countMainColumns: 0
    property Component topHeaderDelegate: null
    property Component headerDelegate: Component { CacheTableViewHeader {} }
    property Component rowDelegate: Component { CacheTableViewRow {} }
    property Component footerDelegate: null
    readonly property alias headerItem: headerLoader.item
    readonly property alias headerLoader: headerLoader
    // Which scroll bars show, from the table's size and the extent of the
    // rows and the header alone: the list's size follows from the bars, so
    // no binding goes round from one bar through the list to the other
    // (a resize, as of a table that fills its parent, would loop).
    readonly property real _roomWidth: width - 2
    readonly property real _roomHeight: height - list.y - 1
    readonly property bool _verticalAlone: verticalScrollBarPolicy === Qt.ScrollBarAlwaysOn
        || (verticalScrollBarPolicy === Qt.ScrollBarAsNeeded && list.contentHeight > _roomHeight)
    readonly property bool _horizontalAlone: horizontalScrollBarPolicy === Qt.ScrollBarAlwaysOn
        || (horizontalScrollBarPolicy === Qt.ScrollBarAsNeeded && headerLoader.width > _roomWidth)
    readonly property bool _verticalBarShown: _verticalAlone
        || (verticalScrollBarPolicy === Qt.ScrollBarAsNeeded && _horizontalAlone
            && list.contentHeight > _roomHeight - scrollBarWidth)
    readonly property bool _horizontalBarShown: _horizontalAlone
        || (horizontalScrollBarPolicy === Qt.ScrollBarAsNeeded && _verticalBarShown
            && headerLoader.width > _roomWidth - scrollBarWidth)
    property var _selection: []
    property bool _batch: false
    property int _lastRowCount: 0

    signal selectionChanged()
    signal doubleClicked(int rowIndex)
    signal enterPressed()
    signal deletePressed()
    signal ctrlCPressed(int rowIndex)
    signal ctrlWPressed(int rowIndex)
    signal ctrlJPressed(int rowIndex)
    signal queryMore()
    signal rightClicked(int rowIndex, point point)

    function columnIndex(position) { return Columns.columnIndex(table, position) }
    function columnPosition(index) { return Columns.columnPosition(table, index) }
    function addColumn(column) { Columns.addColumn(table, column) }
    function removeColumn(index) { Columns.removeColumn(table, index) }
    function moveColumnsPosition(fromIndex, toIndex) { Columns.moveColumnsPosition(table, fromIndex, toIndex) }

    function _allFlags(value) {
        var flags = []
        for (var i = 0; i < rowCount; ++i)
            flags.push(value)
        return flags
    }

    function _emit() {
        if (!_batch)
            selectionChanged()
    }

    function startSelection() { _batch = true }
    function finishSelection() {
        _batch = false
        selectionChanged()
    }

    function _makeCurrent(row) {
        // Without scrolling: the list keeps its place.
        var y = list.contentY
        list.currentIndex = row
        list.contentY = y
    }

    function setRowSelected(row, selected) {
        if (row < 0 || row >= rowCount)
            return
        if (!_batch)
            _makeCurrent(row)
        var flags = _selection.slice()
        flags[row] = !!selected
        _selection = flags
        _emit()
    }
    function selectRow(row) { setRowSelected(row, true) }
    function deselectRow(row) { setRowSelected(row, false) }
    function toggleSelectRow(row) { setRowSelected(row, !_selection[row]) }
    function selectInRange(rowStart, rowEnd) {
        if (rowStart === -1 || rowEnd === -1)
            return
        var flags = _selection.slice()
        for (var i = Math.min(rowStart, rowEnd); i <= Math.max(rowStart, rowEnd) && i < rowCount; ++i)
            flags[i] = true
        _selection = flags
        _emit()
    }
    function selectOnlyRow(row) {
        _selection = _allFlags(false)
        setRowSelected(row, true)
    }
    // Exactly these rows selected, in one pass, with one signal (for views
    // that select again what they remember after new rows).
    function _selectOnlyRows(rows) {
        var flags = _allFlags(false)
        rows.forEach(function (row) {
            if (row >= 0 && row < rowCount)
                flags[row] = true
        })
        _selection = flags
        _emit()
    }
    function selectAll() {
        _selection = _allFlags(true)
        _emit()
    }
    function deselectAll(notEmitSignals) {
        _selection = _allFlags(false)
        if (!notEmitSignals)
            _emit()
    }
    function getSelectedRows() {
        var rows = []
        for (var i = 0; i < _selection.length && i < rowCount; ++i)
            if (_selection[i])
                rows.push(i)
        return rows
    }
    function isRowSelected(row) { return !!_selection[row] }
    function selectedRowsCount() { return getSelectedRows().length }

    function clearModel() {
        if (Array.isArray(model)) {
            model = []
        } else if (model) {
            model.setId = {}
            model.clear()
        }
    }

    function horizontalPositionAtBeginning() {
        list.contentX = 0
    }

    function _resetSelection() {
        _selection = _allFlags(false)
        selectionChanged()
    }

    function _atEnd() {
        return list.contentHeight <= list.height || list.contentY >= list.contentHeight - list.height - 1
    }

    function _keepCurrentVisible() {
        var item = list.currentItem
        if (!item)
            return
        if (item.y < list.contentY)
            list.contentY = item.y
        else if (item.y + item.height > list.contentY + list.height)
            list.contentY = item.y + item.height - list.height
    }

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
    function _dragHeaderTo(point) { _dragOverPosition = _headerPositionAt(point) }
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

    // The list's rows follow the row count; a new model also clears the
    // current row, a new count keeps it where it still exists.
    function _syncRows(keepCurrent) {
        var current = list.currentIndex
        list.model = Columns.count(model)
        list.currentIndex = keepCurrent && current < list.count ? current : -1
    }

    onModelChanged: {
        _lastRowCount = Columns.count(model)
        _syncRows(false)
        if (_completed)
            _resetSelection()
    }
    onRowCountChanged: {
        if (_completed && rowCount !== _lastRowCount) {
            _lastRowCount = rowCount
            _syncRows(true)
            _resetSelection()
        }
    }
    property bool _completed: false
    Component.onCompleted: {
        Columns.collect(table, holder.data)
        _syncRows(false)
        _selection = _allFlags(false)
        _lastRowCount = rowCount
        _completed = true
    }

    clip: true

    Item {
        id: holder
        visible: false
    }

    Rectangle {
        anchors.fill: parent
        color: table.backgroundColor
        border.width: 1
        border.color: list.activeFocus ? "#fba940" : "#cccccc"
    }

    Loader {
        id: topLoader
        x: 1
        y: 1
        width: parent.width - 2
        sourceComponent: table.topHeaderDelegate
        z: 2
    }

    Loader {
        id: headerLoader
        x: 1 - list.contentX
        y: 2 + topLoader.height
        z: 1
        sourceComponent: table.headerDelegate
        onLoaded: item.table = table
    }

    ListView {
        id: list
        objectName: "list"
        x: 1
        y: headerLoader.y + headerLoader.height
        width: table.width - 2 - (vBar.visible ? vBar.width : 0)
        height: table.height - y - 1 - (hBar.visible ? hBar.height : 0)
        clip: true
        focus: true
        cacheBuffer: table.cachBuffer
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.HorizontalAndVerticalFlick
        contentWidth: Math.max(width, headerLoader.width)
        currentIndex: -1
        highlightFollowsCurrentItem: false
        footer: table.footerDelegate

        delegate: Loader {
            id: rowLoader
            sourceComponent: table.rowDelegate
            onLoaded: {
                item.table = table
                item.rowIndex = Qt.binding(function () { return index })
                item.entry = Qt.binding(function () { return Columns.entryAt(table.model, index) })
                item.selected = Qt.binding(function () { return !!table._selection[index] })
                item.minimumWidth = Qt.binding(function () { return list.width })
            }

            Rectangle {
                objectName: "currentFrame"
                anchors.fill: parent
                color: "transparent"
                border.width: 1
                border.color: "#d57700"
                visible: list.currentIndex === index
                z: 1
            }

            // Below the row: a cell that takes clicks itself (a check box)
            // gets them, the others fall through to the row.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                z: -1
                onPressed: list.forceActiveFocus()
                onClicked: {
                    if (mouse.button === Qt.RightButton) {
                        table._makeCurrent(index)
                        table.rightClicked(index, mapToItem(table, mouse.x, mouse.y))
                    } else if (mouse.modifiers & Qt.ShiftModifier) {
                        var from = list.currentIndex
                        table._makeCurrent(index)
                        table.selectInRange(from, index)
                    } else if (mouse.modifiers & Qt.ControlModifier) {
                        table.toggleSelectRow(index)
                    } else {
                        table.selectOnlyRow(index)
                    }
                }
                onDoubleClicked: {
                    if (mouse.button === Qt.LeftButton)
                        table.doubleClicked(index)
                }
                onWheel: {
                    list.forceActiveFocus()
                    wheel.accepted = false
                }
            }
        }

        Keys.onPressed: {
            var ctrl = event.modifiers & Qt.ControlModifier
            switch (event.key) {
            case Qt.Key_Home:
                list.positionViewAtBeginning()
                break
            case Qt.Key_End:
                if (table._atEnd())
                    table.queryMore()
                list.positionViewAtEnd()
                break
            case Qt.Key_PageUp:
                list.positionViewAtIndex(Math.max(0, table.shownFrom), ListView.End)
                break
            case Qt.Key_PageDown:
                if (table._atEnd())
                    table.queryMore()
                list.positionViewAtIndex(Math.max(0, table.shownTo), ListView.Beginning)
                break
            case Qt.Key_Delete:
                table.deletePressed()
                break
            case Qt.Key_Enter:
            case Qt.Key_Return:
                table.enterPressed()
                break
            case Qt.Key_Space:
                if (list.currentIndex >= 0)
                    table.toggleSelectRow(list.currentIndex)
                break
            case Qt.Key_C:
                if (!ctrl) return
                table.ctrlCPressed(list.currentIndex)
                break
            case Qt.Key_W:
                if (!ctrl) return
                table.ctrlWPressed(list.currentIndex)
                break
            case Qt.Key_J:
                if (!ctrl) return
                table.ctrlJPressed(list.currentIndex)
                break
            case Qt.Key_Up:
                if (list.currentIndex > 0) {
                    table.selectOnlyRow(list.currentIndex - 1)
                    table._keepCurrentVisible()
                }
                break
            case Qt.Key_Down:
                if (list.currentIndex < table.rowCount - 1) {
                    table.selectOnlyRow(list.currentIndex + 1)
                    table._keepCurrentVisible()
                }
                break
            default:
                return
            }
            event.accepted = true
        }
    }

    CacheTableViewScrollBar {
        id: vBar
        objectName: "verticalScrollBar"
        orientation: Qt.Vertical
        thickness: table.scrollBarWidth
        x: table.width - width - 1
        y: list.y
        width: table.scrollBarWidth
        height: list.height
        visible: table._verticalBarShown
        visibleFraction: list.contentHeight > 0 ? list.height / list.contentHeight : 1
        position: list.contentHeight > list.height ? list.contentY / (list.contentHeight - list.height) : 0
        onMoved: {
            if (table.rowCount === 0)
                return
            list.positionViewAtIndex(Math.min(table.rowCount - 1, Math.floor(fraction * table.rowCount)),
                                     fraction >= 1 ? ListView.End : ListView.Center)
        }
    }

    CacheTableViewScrollBar {
        id: hBar
        objectName: "horizontalScrollBar"
        orientation: Qt.Horizontal
        thickness: table.scrollBarWidth
        x: list.x
        y: table.height - height - 1
        width: list.width
        height: table.scrollBarWidth
        visible: table._horizontalBarShown
        visibleFraction: list.contentWidth > 0 ? list.width / list.contentWidth : 1
        position: list.contentWidth > list.width ? list.contentX / (list.contentWidth - list.width) : 0
        onMoved: {
            var free = width - sliderLength
            if (free <= 0)
                return
            var start = Math.max(0, Math.min(free, pointer - sliderLength / 2))
            list.contentX = start / free * (list.contentWidth - list.width)
        }
        onSliderLengthChanged: {
            if (list.contentX <= 0)
                return
            if (width >= list.contentWidth)
                list.contentX = 0
            else if (list.contentX > list.contentWidth - list.width)
                list.contentX = list.contentWidth - list.width
        }
    }
}

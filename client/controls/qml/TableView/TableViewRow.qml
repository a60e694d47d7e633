// A row: the cells of the visible columns in display order.
import QtQuick 2.15

Rectangle {
    id: row

    property Item table
    property var entry
    property int rowIndex: -1
    property bool selected: false
    property real minimumWidth: 0
    property real cellLeftMargin: 5
    readonly property alias cells: cells

    width: Math.max(cells.width, minimumWidth)
    height: cells.height + 1
    color: selected ? "#fff2d8" : "white"

    Row {
        id: cells

        Repeater {
            model: row.table ? row.table.columnsOrder : []

            Loader {
                readonly property var column: row.table.columns[modelData] || null
                visible: column !== null && column.visible
                width: column !== null && column.visible ? column.width : 0
                sourceComponent: column ? column.itemDelegate : null
                onLoaded: {
                    item.table = row.table
                    item.width = Qt.binding(function () { return width })
                    item.column = Qt.binding(function () { return column })
                    item.entry = Qt.binding(function () { return row.entry })
                    item.rowIndex = Qt.binding(function () { return row.rowIndex })
                    if (item.leftMargin !== undefined)
                        item.leftMargin = row.cellLeftMargin
                }
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: "#e4e6e8"
    }
}

// The header row: the cells of the visible columns in display order.
import QtQuick 2.15

Rectangle {
    id: header

    property Item table
    readonly property alias cells: cells

    width: cells.width
    height: cells.height + 1
    color: "white"

    Row {
        id: cells

        Repeater {
            model: header.table ? header.table.columnsOrder : []

            Loader {
                readonly property var column: header.table.columns[modelData] || null
                visible: column !== null && column.visible
                width: column !== null && column.visible ? column.width : 0
                sourceComponent: column ? column.headerDelegate : null
                onLoaded: {
                    item.table = header.table
                    item.column = Qt.binding(function () { return column })
                    item.position = Qt.binding(function () { return index })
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

// The default header cell: title, sort arrow, the resize strip at the right
// edge and dragging onto another movable column.
import QtQuick 2.15

Rectangle {
    id: cell

    property var column
    property int position: -1
    property Item table
    property real titleMargin: 8
    readonly property int columnIndex: table ? table.columnIndex(position) : -1
    readonly property bool sortColumn: table !== null && table.sortIndicatorColumn === columnIndex
    readonly property bool dropTarget: table !== null && table.draggedHeaderPosition >= 0
                                       && table.draggedHeaderPosition !== position && column !== undefined
                                       && column !== null && column.movable && table._dragOverPosition === position
    property bool keepMouseWhileResizing: false

    width: column ? column.width : 0
    height: 28
    color: "white"
    opacity: mover.pressed ? 0.7 : 1.0

    Text {
        objectName: "title"
        anchors.left: parent.left
        anchors.leftMargin: cell.titleMargin
        anchors.right: arrow.visible ? arrow.left : separator.left
        anchors.verticalCenter: parent.verticalCenter
        text: cell.column ? cell.column.title : ""
        color: "#a6b1b5"
        elide: Text.ElideRight
        renderType: Text.NativeRendering
    }

    Image {
        id: arrow
        objectName: "sortArrow"
        anchors.right: separator.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        visible: cell.sortColumn
        source: cell.table && cell.table.sortIndicatorOrder === Qt.DescendingOrder ? "../img/sort_indicator_desc.png"
                                                                                  : "../img/sort_indicator_asc.png"
    }

    Rectangle {
        id: separator
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 1
        height: 14
        color: "#e5e9ed"
    }

    Rectangle {
        anchors.fill: parent
        color: "#dd7623"
        opacity: 0.25
        visible: cell.dropTarget || (cell.table !== null && cell.table.draggedHeaderPosition === cell.position)
    }

    MouseArea {
        id: mover
        objectName: "mover"

        property real pressX: 0
        property bool dragging: false

        anchors.fill: parent
        anchors.rightMargin: resizer.enabled ? resizer.width : 0
        hoverEnabled: true
        onPressed: {
            pressX = mouse.x
            dragging = false
        }
        onPositionChanged: {
            if (!pressed || !cell.column || !cell.column.movable || !cell.table)
                return
            if (!dragging && Math.abs(mouse.x - pressX) > 5) {
                dragging = true
                cell.table.draggedHeaderPosition = cell.position
            }
            if (dragging)
                cell.table._dragHeaderTo(cell.mapToItem(cell.table, mouse.x, mouse.y))
        }
        onReleased: {
            if (dragging) {
                cell.table._dropHeaderAt(cell.mapToItem(cell.table, mouse.x, mouse.y))
                dragging = false
                return
            }
        }
        onCanceled: {
            if (dragging && cell.table)
                cell.table.draggedHeaderPosition = -1
            dragging = false
        }
        onClicked: {
            if (!cell.column || !cell.column.sortable || !cell.table)
                return
            if (cell.sortColumn)
                cell.table.sortIndicatorOrder = cell.table.sortIndicatorOrder === Qt.AscendingOrder
                        ? Qt.DescendingOrder : Qt.AscendingOrder
            else
                cell.table.sortIndicatorColumn = cell.columnIndex
        }
    }

    MouseArea {
        id: resizer
        objectName: "resizer"

        property real startX: 0
        property real startWidth: 0

        anchors.right: parent.right
        width: 5
        height: parent.height
        enabled: cell.column !== undefined && cell.column !== null && cell.column.resizable
        cursorShape: Qt.SizeHorCursor
        preventStealing: cell.keepMouseWhileResizing
        onPressed: {
            startX = mapToItem(null, mouse.x, 0).x
            startWidth = cell.column.width
        }
        onPositionChanged: {
            if (!pressed)
                return
            var wanted = startWidth + mapToItem(null, mouse.x, 0).x - startX
            if (wanted > 30)
                cell.column.width = wanted
        }
    }
}

// The default cell of the virtual table; with elidedTextTooltip the whole
// text shows in a tool tip while the pointer is on an elided text.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import "../TableView" as Base

Base.TableViewItem {
    id: cell

    property bool elidedTextTooltip: false

    leftMargin: 15
    height: table ? table.rowHeight : 40

    MouseArea {
        id: hover
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        hoverEnabled: cell.elidedTextTooltip
    }

    Controls.ToolTip {
        maximumWidth: 400
        text: cell.plainText
        visible: cell.elidedTextTooltip && hover.containsMouse && cell.label.truncated
    }
}

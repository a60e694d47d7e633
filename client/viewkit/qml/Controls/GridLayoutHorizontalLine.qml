// A thin line across two columns of a grid, reaching a little past the cell.
import QtQuick 2.15
import QtQuick.Layouts 1.15

Rectangle {
    Layout.columnSpan: 2
    Layout.fillWidth: true
    Layout.leftMargin: -10
    Layout.rightMargin: -5
    Layout.preferredHeight: 1
    color: "#d5dbdd"
}

// A bold heading across the columns of a grid.
import QtQuick 2.15
import QtQuick.Layouts 1.15

WordWrapLabel {
    property int columnSpan: 2
    Layout.columnSpan: columnSpan
    Layout.fillWidth: true
    font.bold: true
    font.pointSize: 12
    font.family: "Arial"
}

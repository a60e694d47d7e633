// The default body cell: the cell's text, plain, or styled with its data
// escaped while a text is highlighted.
import QtQuick 2.15
import "TableColumns.js" as Columns

Item {
    id: cell

    property var column
    property var entry
    property int rowIndex: -1
    property Item table
    readonly property string plainText: Columns.cellText(column, entry)
    readonly property alias label: label
    readonly property alias contentWidth: label.contentWidth
    readonly property alias contentHeight: label.contentHeight
    property alias textElide: label.elide
    property alias textWrapMode: label.wrapMode
    property alias textFont: label.font
    property real leftMargin: 5

    implicitHeight: 30

    Text {
        id: label
        objectName: "cellText"
        anchors.fill: parent
        anchors.leftMargin: cell.leftMargin
        anchors.rightMargin: 5
        visible: cell.plainText !== ""
        textFormat: cell.column && cell.column.highlightText !== "" ? Text.StyledText : Text.PlainText
        text: textFormat === Text.PlainText ? cell.plainText
                                            : Columns.highlighted(cell.plainText, cell.column.highlightText,
                                                                  cell.column.highlightColor)
        color: "#474a53"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        renderType: Text.NativeRendering
    }
}

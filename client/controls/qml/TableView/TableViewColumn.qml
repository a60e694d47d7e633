// A column of a table, declared as a child of it.
import QtQuick 2.15

QtObject {
    readonly property bool isTableViewColumn: true
    property bool visible: true
    property string title
    property real width: 160
    property bool resizable: true
    property bool sortable: false
    property bool movable: false
    property string textRole
    property var getText
    property string highlightText
    property color highlightColor: "#dd7623"
    property Component headerDelegate: Component { TableViewHeaderItem {} }
    property Component itemDelegate: Component { TableViewItem {} }
}

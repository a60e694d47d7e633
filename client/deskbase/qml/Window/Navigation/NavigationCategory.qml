// A category of the navigation pane: a header in capitals over its groups
// and items; shown only while it holds any.
import QtQuick 2.15

Column {
    id: category

    property string name
    property string text
    property bool minimized: false
    readonly property alias body: children_

    visible: children_.children.length > 0

    Item {
        width: category.width
        height: category.minimized ? 20 : 50

        Text {
            objectName: "categoryText"
            anchors { left: parent.left; leftMargin: 20; bottom: parent.bottom; bottomMargin: 10 }
            visible: !category.minimized
            text: category.text.toUpperCase()
            color: "#ff930a"
            renderType: Text.NativeRendering
        }
    }
    Rectangle {
        width: category.width
        height: 1
        color: "#425166"
    }
    Column {
        id: children_
        width: category.width
    }
}

import QtQuick 2.15
import QtQuick.Layouts 1.15

Rectangle {
    id: area

    default property alias content: column.data
    property alias spacing: column.spacing
    property alias layoutDirection: column.layoutDirection

    color: "white"
    Layout.fillWidth: true
    Layout.fillHeight: true
    implicitWidth: column.implicitWidth + 30
    implicitHeight: column.implicitHeight + (area.color.a === 0 ? 15 : 30)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 15
        anchors.bottomMargin: area.color.a === 0 ? 0 : 15
    }

    Component.onDestruction: {
        var items = []
        for (var i = 0; i < column.children.length; ++i)
            items.push(column.children[i])
        for (var j = 0; j < items.length; ++j)
            items[j].parent = area
    }
}

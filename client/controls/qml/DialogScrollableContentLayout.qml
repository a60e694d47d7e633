import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Rectangle {
    id: area

    default property alias content: column.data
    readonly property alias scrollView: scroll
    readonly property alias layout: column
    property alias spacing: column.spacing
    property alias layoutDirection: column.layoutDirection
    readonly property real viewportWidth: scroll.viewport.width

    color: "white"
    Layout.fillWidth: true
    Layout.fillHeight: true

    Controls.ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.leftMargin: 15
        anchors.rightMargin: 15
        anchors.topMargin: 15

        ColumnLayout {
            id: column
            width: scroll.viewport.width
        }
    }

    Component.onDestruction: {
        var items = []
        for (var i = 0; i < column.children.length; ++i)
            items.push(column.children[i])
        for (var j = 0; j < items.length; ++j)
            items[j].parent = area
    }
}

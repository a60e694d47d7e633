import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.ListViewDelegate {
    id: delegate

    default property alias content: column.data
    property alias hoverEnabled: mouse.hoverEnabled
    readonly property alias contentLayoutImplicitHeight: column.implicitHeight
    property alias columnSpacing: column.spacing

    selected: ListView.isCurrentItem
    hovered: mouse.containsMouse
    height: column.height

    MouseArea {
        id: mouse
        anchors.fill: parent
        onPressed: {
            if (delegate.ListView.view)
                delegate.ListView.view.currentIndex = index
            mouse.accepted = false
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
    }

    Component.onDestruction: {
        // The items go with the delegate, not with the layout.
        var items = []
        for (var i = 0; i < column.children.length; ++i)
            items.push(column.children[i])
        for (var j = 0; j < items.length; ++j)
            items[j].parent = delegate
    }
}

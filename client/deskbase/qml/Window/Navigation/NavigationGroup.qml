// A group of the navigation pane: a header row that selects the group or
// opens and closes its items; minimized, only its icon, and a popup to the
// right with proxies of the group and of its items.
import QtQuick 2.15
import QtQuick.Templates 2.0 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Column {
    id: group

    property string name
    property string text
    property bool selectable: true
    property bool selected: false
    property bool expanded: false
    property bool childrenSelected: false
    property url icon
    property url iconHover
    property url iconPressed
    property url iconSelected
    property var onTriggered
    property bool emptyHidden: true
    property bool emptyDisabled: true
    readonly property int itemsCount: _items.length
    readonly property alias body: itemsColumn
    readonly property alias popup: groupPopup
    readonly property bool minimized: navigation ? navigation.minimized : false
    readonly property var groupItem: null

    property var navigation: null
    property var extension
    property var _items: []

    width: parent ? parent.width : 0
    visible: !(emptyHidden && itemsCount === 0)
    enabled: !(emptyDisabled && itemsCount === 0)

    function addChild(item) {
        var items = _items.slice()
        items.push(item)
        _items = items
    }

    function removeChild(item) {
        var index = _items.indexOf(item)
        if (index < 0)
            return
        var items = _items.slice()
        items.splice(index, 1)
        _items = items
        if (items.length === 0)
            expanded = false
    }

    // A proxy of the popup was chosen: the real element is selected.
    function choose(element) {
        if (element !== group)
            expanded = true
        groupPopup.close()
        if (navigation)
            navigation.select(element)
    }

    Component.onDestruction: {
        if (navigation)
            navigation._forget(group)
    }

    Item {
        id: header
        objectName: "groupHeader"
        width: group.width
        height: 36

        Rectangle {
            anchors.fill: parent
            color: group.selected ? "#ff8a2c" : headerArea.pressed ? "#253448" : headerArea.containsMouse ? "#37475e" : "transparent"
        }
        MouseArea {
            id: headerArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: {
                if (group.minimized)
                    groupPopup.open()
                else if (group.selectable && group.navigation)
                    group.navigation.select(group)
                else
                    group.expanded = !group.expanded
            }
        }
        Row {
            id: row
            x: group.minimized ? Math.max(0, (header.width - width) / 2) : 15
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Image {
                id: iconImage
                objectName: "groupIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: String(source) !== ""
                source: {
                    var chosen = headerArea.pressed ? group.iconPressed
                                 : group.selected || (group.minimized && group.childrenSelected) ? group.iconSelected
                                 : headerArea.containsMouse ? group.iconHover : group.icon
                    return String(chosen) !== "" ? chosen : group.icon
                }
                opacity: !group.enabled ? 0.5 : (String(group.iconHover) === "" && !headerArea.containsMouse ? 0.7 : 1)
            }
            Text {
                objectName: "groupText"
                anchors.verticalCenter: parent.verticalCenter
                visible: !group.minimized
                width: Math.max(0, header.width - row.x - 36 - (iconImage.visible ? iconImage.width + row.spacing : 0))
                elide: Text.ElideRight
                text: group.text
                color: !group.enabled ? "#5f6d7d" : group.selected ? "white" : "#fafafa"
                renderType: Text.NativeRendering
            }
        }
        Image {
            objectName: "groupArrow"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            visible: !group.minimized
            source: group.expanded ? "img/v_turn.png" : "img/v_expand.png"
            MouseArea {
                anchors.fill: parent
                anchors.margins: -6
                onClicked: group.expanded = !group.expanded
            }
        }
        Controls.ToolTip {
            text: group.text
            visible: group.minimized && headerArea.containsMouse && group.text !== ""
        }
    }

    Column {
        id: itemsColumn
        width: group.width
        visible: group.expanded && !group.minimized
    }

    T.Popup {
        id: groupPopup
        objectName: "groupPopup"
        x: header.width
        y: 0
        padding: 0
        width: 250
        implicitHeight: contentItem.implicitHeight
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

        background: Rectangle {
            color: "#2c3d55"
            border.color: "#425166"
        }
        contentItem: Column {
            NavigationItem {
                objectName: "groupProxy"
                visible: group.selectable
                inGroupPopup: true
                selectable: false
                text: group.text
                icon: group.icon
                iconHover: group.iconHover
                iconPressed: group.iconPressed
                iconSelected: group.iconSelected
                selected: group.selected
                onClicked: group.choose(group)
            }
            Repeater {
                model: group._items
                NavigationItem {
                    objectName: "itemProxy"
                    inGroupPopup: true
                    inGroup: true
                    selectable: false
                    text: modelData.text
                    icon: modelData.icon
                    iconHover: modelData.iconHover
                    iconPressed: modelData.iconPressed
                    iconSelected: modelData.iconSelected
                    selected: modelData.selected
                    counter: modelData.counter
                    onClicked: group.choose(modelData)
                }
            }
        }
    }
}

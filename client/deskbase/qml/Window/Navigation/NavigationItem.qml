// An item of the navigation pane, in a category or in a group (or, as a
// proxy, in a minimized group's popup): icon, text, counter and a context
// menu on the right button.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Item {
    id: item

    property string name
    property string text
    property var menu: []
    property bool selectable: true
    property bool selected: false
    property bool inGroup: false
    property bool inGroupPopup: false
    property var groupItem: null
    property int counter: 0
    property url icon
    property url iconHover
    property url iconPressed
    property url iconSelected
    property var onTriggered
    readonly property alias hovered: area.containsMouse
    readonly property alias pressed: area.pressed
    readonly property bool minimized: navigation ? navigation.minimized && !inGroupPopup : false
    readonly property bool counterShown: counter > 0 && _countersOn

    property var navigation: null
    property var extension
    // The context menu while it is open.
    readonly property alias contextMenu: item._contextMenu
    property var _contextMenu: null

    // Read again when the cache says that a user setting was loaded: the
    // setting is read from its file after the items exist.
    readonly property bool _countersOn: _settingOn(Viewkit.Bl.cache, Viewkit.Bl.cache ? Viewkit.Bl.cache.settingsRevision : 0)

    function _settingOn(cache, revision) {
        return !!cache && !!cache.me && !!cache.me.settings && cache.me.settings.useMonitoringCounters === true
    }

    signal clicked()

    width: parent ? parent.width : 0
    height: 36
    // Reached by Tab; Return and Space choose it as a click does.
    activeFocusOnTab: visible && enabled
    Keys.onReturnPressed: _choose()
    Keys.onEnterPressed: _choose()
    Keys.onSpacePressed: _choose()

    function _choose() {
        if (item.selectable && item.navigation && !item.inGroupPopup)
            item.navigation.select(item)
        item.clicked()
    }

    Component.onDestruction: {
        if (groupItem)
            groupItem.removeChild(item)
        if (navigation)
            navigation._forget(item)
    }

    Rectangle {
        anchors.fill: parent
        color: item.selected ? "#ff8a2c" : area.pressed ? "#253448" : area.containsMouse ? "#37475e" : "transparent"
    }

    Row {
        id: row
        x: item.minimized ? Math.max(0, (item.width - width) / 2) : (item.inGroup && !item.inGroupPopup ? 45 : 20)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Image {
            id: iconImage
            objectName: "itemIcon"
            anchors.verticalCenter: parent.verticalCenter
            visible: String(source) !== ""
            source: {
                var chosen = area.pressed ? item.iconPressed : item.selected ? item.iconSelected
                             : area.containsMouse ? item.iconHover : item.icon
                return String(chosen) !== "" ? chosen : item.icon
            }
            opacity: !item.enabled ? 0.5 : (String(item.iconHover) === "" && !area.containsMouse ? 0.7 : 1)
        }
        Text {
            objectName: "itemText"
            anchors.verticalCenter: parent.verticalCenter
            visible: !item.minimized
            width: Math.max(0, item.width - row.x - (counterBox.visible ? counterBox.width + 20 : 10)
                            - (iconImage.visible ? iconImage.width + row.spacing : 0))
            elide: Text.ElideRight
            text: item.text
            color: !item.enabled ? "#5f6d7d" : item.selected ? "white" : item.inGroup ? "#b1bdcc" : "#fafafa"
            renderType: Text.NativeRendering
        }
    }

    CounterBox {
        id: counterBox
        objectName: "counterBox"
        anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
        visible: item.counterShown && !item.minimized
        counter: item.counter
        highlighted: item.selected && !area.pressed
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: {
            if (mouse.button === Qt.RightButton) {
                item._openMenu(mouse.x, mouse.y)
                return
            }
            item._choose()
        }
    }

    // The focus mark.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        color: "transparent"
        border.width: 2
        border.color: "#fba940"
        visible: item.activeFocus
    }

    function _openMenu(x, y) {
        if (!menu || menu.length === 0)
            return
        var contextMenu = menuComponent.createObject(item)
        var widest = 0
        var entries = []
        for (var i = 0; i < menu.length; ++i) {
            var entry = menuItemComponent.createObject(null, { "text": menu[i].text || "" })
            if (typeof menu[i].onTriggered === "function")
                entry.triggered.connect(menu[i].onTriggered)
            contextMenu.addItem(entry)
            entries.push(entry)
            widest = Math.max(widest, entry.implicitWidth)
        }
        for (var j = 0; j < entries.length; ++j)
            entries[j].width = widest
        contextMenu.width = widest
        contextMenu.closed.connect(function () {
            if (item._contextMenu === contextMenu)
                item._contextMenu = null
            contextMenu.destroy()
        })
        _contextMenu = contextMenu
        contextMenu.popup(x, y)
    }

    Component {
        id: menuComponent
        Controls.Menu {}
    }
    Component {
        id: menuItemComponent
        Controls.MenuItem {}
    }
}

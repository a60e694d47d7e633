// The navigation pane of the main window: headers above a scrolling list of
// categories, their groups and items. It keeps the one selected element and
// reports selection changes as application events. Minimized, it shows
// icons only and opens a group's items in a popup.
import QtQuick 2.15
import QtQuick.Templates 2.0 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Rectangle {
    id: navigation

    property var sendEvent
    readonly property int minimizedWidth: 92
    property bool minimized: false
    readonly property alias selectedItem: navigation._selected

    property var _selected: null
    property var _categories: ({})
    property var _groups: ({})

    color: "#2c3d55"
    implicitWidth: 250

    function showMinimized(m) {
        minimized = !!m
        width = minimized ? minimizedWidth : implicitWidth
    }

    function addHeader(component) {
        var header = component.createObject(headers)
        if (!header)
            return header
        if (header.minimized !== undefined)
            header.minimized = Qt.binding(function () { return navigation.minimized })
        header.visible = true
        return header
    }

    function addCategory(params) {
        var category = categoryComponent.createObject(list, {
            "name": params.name || "",
            "text": params.text || ""
        })
        if (params.name)
            _categories[params.name] = category
        return category
    }

    function addGroup(params, extension) {
        var category = _categories[params.category]
        if (!category) {
            console.warn("no category for group [%1]".arg(params.name))
            return undefined
        }
        var group = groupComponent.createObject(category.body, _elementProperties(params, {
            "emptyHidden": params.emptyHidden === undefined ? true : !!params.emptyHidden,
            "emptyDisabled": params.emptyDisabled === undefined ? true : !!params.emptyDisabled
        }))
        group.extension = extension
        if (params.name)
            _groups[params.name] = group
        return group
    }

    function addItem(params, extension) {
        var category = params.category !== undefined ? _categories[params.category] : undefined
        var group = category ? undefined : _groups[params.group]
        if (!category && !group) {
            console.warn("no group or category for item [%1]".arg(params.name))
            return undefined
        }
        var item = itemComponent.createObject(category ? category.body : group.body, _elementProperties(params, {
            "menu": params.menu || [],
            "inGroup": !!group,
            "groupItem": group ? group : null
        }))
        item.extension = extension
        if (group)
            group.addChild(item)
        var main = _main(extension)
        if (params.counter && main)
            item.counter = Qt.binding(function () { return main[params.counter] || 0 })
        return item
    }

    // Implementation

    function _elementProperties(params, extra) {
        var properties = {
            "name": params.name || "",
            "text": params.text || "",
            "selectable": params.selectable === undefined ? true : !!params.selectable,
            "onTriggered": params.onTriggered,
            "navigation": navigation
        }
        var icons = ["icon", "iconHover", "iconPressed", "iconSelected"]
        for (var i = 0; i < icons.length; ++i) {
            if (params[icons[i]])
                properties[icons[i]] = params[icons[i]]
        }
        for (var key in extra)
            properties[key] = extra[key]
        return properties
    }

    function _main(extension) {
        var descriptor = extension ? extension.descriptor : undefined
        return descriptor && descriptor.config && descriptor.config.main ? extension.main : null
    }

    function _send(name, data) {
        if (typeof sendEvent === "function")
            sendEvent(name, data)
    }

    // Selects a group or an item: the previous element is deselected first.
    function select(element) {
        if (!element || !element.selectable || element === _selected)
            return
        var previous = _selected
        if (previous) {
            previous.selected = false
            if (previous.groupItem)
                previous.groupItem.childrenSelected = false
            _selected = null
            _send("app.NAVIGATION_DESELECTED:" + previous.name, previous)
        }
        element.selected = true
        if (element.groupItem)
            element.groupItem.childrenSelected = true
        _selected = element
        _send("app.NAVIGATION_SELECTED:" + element.name, element)
        var trigger = element.onTriggered
        if (trigger && trigger.event)
            _send(trigger.event.name, trigger.event.data)
        var main = _main(element.extension)
        if (trigger && typeof trigger.callback === "string" && main && typeof main[trigger.callback] === "function")
            main[trigger.callback](element)
    }

    // An element that goes away is no longer selected.
    function _forget(element) {
        if (_selected === element)
            _selected = null
    }

    Component {
        id: categoryComponent
        NavigationCategory {
            minimized: navigation.minimized
            width: list.width
        }
    }
    Component {
        id: groupComponent
        NavigationGroup {}
    }
    Component {
        id: itemComponent
        NavigationItem {}
    }

    Column {
        id: headers
        anchors { left: parent.left; right: parent.right; top: parent.top }
    }

    Flickable {
        id: flickable
        objectName: "navigationList"
        anchors { left: parent.left; right: parent.right; top: headers.bottom; bottom: parent.bottom }
        clip: true
        contentWidth: width
        contentHeight: list.height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: list
            width: flickable.width
        }

        T.ScrollBar.vertical: Controls.ScrollBar {
            objectName: "navigationScrollBar"
            visible: flickable.contentHeight > flickable.height
            width: 10
            padding: 0
            handleColor: "#616e80"
            handleColorPressed: "#54606f"
        }
    }
}

// The toolbar of the main window: a message on the left, the buttons that
// extensions add, the notification bell, and a progress strip along the
// bottom edge.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Rectangle {
    id: toolbar

    property var sendEvent
    property string message
    readonly property alias bell: bellButton
    readonly property alias progressShown: progress.visible

    property var _buttons: ({})
    property var _messagesClosed: null

    height: 46
    color: "white"

    function addButton(params, extension) {
        var properties = {}
        var names = ["name", "text", "icon", "iconHover", "iconPressed", "iconToolTip"]
        for (var i = 0; i < names.length; ++i) {
            if (params[names[i]] !== undefined)
                properties[names[i]] = params[names[i]]
        }
        var button = buttonComponent.createObject(buttons, properties)
        if (params.name)
            _buttons[params.name] = button
        var clicked = params.onClicked
        var main = _main(extension)
        button.clicked.connect(function () {
            if (button.menu)
                button.menu.open()
            if (!clicked)
                return
            if (clicked.event)
                toolbar._send(clicked.event.name, clicked.event.data)
            if (main && typeof clicked.callback === "string" && typeof main[clicked.callback] === "function")
                main[clicked.callback](button)
        })
        var entries = params.menu || []
        for (var j = 0; j < entries.length; ++j)
            _addEntry(button, entries[j], extension)
        return button
    }

    function addMenuItem(params, extension) {
        var button = _buttons[params.button]
        if (!button) {
            console.warn("toolbar button [%1] not found".arg(params.button))
            return undefined
        }
        return _addEntry(button, params, extension)
    }

    function addMessage(message) {
        bellButton.addMessage(message)
    }

    function onMessagesClosed(callback) {
        if (typeof callback === "function")
            _messagesClosed = callback
    }

    function hideBellButton() {
        bellButton.visible = false
    }

    function showProgress(show) {
        progressTimer.show = !!show
        progressTimer.restart()
    }

    // Implementation

    function _main(extension) {
        var descriptor = extension ? extension.descriptor : undefined
        return descriptor && descriptor.config && descriptor.config.main ? extension.main : null
    }

    function _send(name, data) {
        if (typeof sendEvent === "function")
            sendEvent(name, data)
    }

    function _addEntry(button, params, extension) {
        if (!button.menu)
            button.menu = menuComponent.createObject(button, { "button": button })
        var properties = {}
        var names = ["name", "text", "icon", "iconHover", "iconPressed", "iconDisabled"]
        for (var i = 0; i < names.length; ++i) {
            if (params[names[i]] !== undefined)
                properties[names[i]] = params[names[i]]
        }
        var entry = menuItemComponent.createObject(null, properties)
        var menu = button.menu
        var trigger = params.onTriggered
        var main = _main(extension)
        entry.triggered.connect(function () {
            menu.close()
            if (!trigger)
                return
            if (trigger.event)
                toolbar._send(trigger.event.name, trigger.event.data)
            if (main && typeof trigger.callback === "string" && typeof main[trigger.callback] === "function")
                main[trigger.callback](entry)
        })
        menu.addItem(entry)
        button.menuEntries = button.menuEntries.concat([entry])
        return entry
    }

    Component {
        id: buttonComponent
        ToolbarButton {}
    }
    Component {
        id: menuComponent
        ToolbarMenu {}
    }
    Component {
        id: menuItemComponent
        ToolbarMenuItem {}
    }

    Text {
        objectName: "message"
        anchors {
            left: parent.left
            leftMargin: 15
            right: buttons.left
            rightMargin: 10
            verticalCenter: parent.verticalCenter
        }
        text: toolbar.message
        color: "#737a8a"
        elide: Text.ElideRight
        renderType: Text.NativeRendering
    }

    Row {
        id: buttons
        objectName: "buttons"
        anchors { right: bellButton.visible ? bellButton.left : parent.right; top: parent.top; bottom: parent.bottom }
    }

    Controls.BellButton {
        id: bellButton
        objectName: "bell"
        anchors { right: parent.right; top: parent.top }
        onMessagesClosed: {
            if (toolbar._messagesClosed)
                toolbar._messagesClosed(messages)
        }
    }

    Timer {
        id: progressTimer
        property bool show: false
        interval: 1
        onTriggered: progress.visible = show
    }

    Item {
        id: progress
        objectName: "progress"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 2
        visible: false
        clip: true

        Rectangle {
            id: block
            width: 200
            height: parent.height
            color: "#ff8a2c"

            NumberAnimation on x {
                from: -block.width
                to: progress.width
                duration: 1500
                loops: Animation.Infinite
                running: progress.visible
            }
        }
    }
}

// The skeleton of a client application after sign-in: its data folders and
// configuration, the event bus that activates extensions and reaches their
// subscribers, the table of current workflow versions, and the main window
// into which the contributions of activated extensions are placed.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Diskkit 1.0
import Tarvik.Nuvex.Orvo.Deskextras 1.0
import "Window" as MainWindow

Item {
    id: app

    property string relativeDataFolder
    readonly property string version: Diskkit.getFileShortVersion(Diskkit.applicationFilePath)
    readonly property string fullVersion: Diskkit.getFileVersion(Diskkit.applicationFilePath)
    readonly property string dataFolder: Diskkit.commonAppDataFolder + "/Tarvik/" + relativeDataFolder
    property string extensionsFolder: config && config.extensionsFolder ? config.extensionsFolder
                                                                        : dataFolder + "/extensions"
    property var enabledWorkflowTypes: []
    property var window: null
    property var config: ({ "logEvents": false })

    property var _subscribers: ({})
    property var _workflowVersions: ({})

    function sendEvent(eventName, eventData) {
        if (config && config.logEvents)
            console.debug(eventName)
        var name = String(eventName)
        var separator = name.indexOf(":")
        var baseName = separator < 0 ? name : name.substring(0, separator)
        Extensions.activate(baseName)
        Extensions.activate(name)
        var callbacks = _subscribers[baseName]
        if (callbacks === undefined)
            callbacks = _subscribers[name]
        if (callbacks === undefined)
            return
        // A subscriber may subscribe or clean while it is called.
        callbacks = callbacks.slice()
        for (var i = 0; i < callbacks.length; ++i) {
            try {
                callbacks[i](eventName, eventData)
            } catch (e) {
                console.error("Event %1 handler error: %2".arg(eventName).arg(e && e.message !== undefined ? e.message : e))
            }
        }
    }

    function onEvent(eventName, callback) {
        if (typeof callback !== "function")
            return
        if (_subscribers[eventName] === undefined)
            _subscribers[eventName] = []
        _subscribers[eventName].push(callback)
    }

    function clean() {
        enabledWorkflowTypes = []
        _workflowVersions = {}
        _subscribers = {}
    }

    function loadMainWindow() {
        if (window) {
            var old = window
            window = null
            old.logout.disconnect(_windowLogout)
            old.destroy()
        }
        var created = windowComponent.createObject(null, { "sendEvent": sendEvent })
        if (!created) {
            console.error("loading the main window failed: %1".arg(windowComponent.errorString()))
            return
        }
        created.logout.connect(_windowLogout)
        created.show()
        window = created
    }

    function setWorkflowVersions(versions) {
        var table = {}
        for (var i = 0; versions && i < versions.length; ++i)
            table[versions[i].workflow_type] = String(versions[i].workflow_version)
        _workflowVersions = table
    }

    function getWorkflowVersion(workflowType) {
        var version = _workflowVersions[workflowType]
        return version === undefined ? "" : version
    }

    function getFullWorkflowVersion(workflowType) {
        var version = getWorkflowVersion(workflowType)
        return version ? workflowType + "_" + version : workflowType
    }

    function parseFullWorkflowVersion(full) {
        var match = /^(.+?)((?:_[0-9.]+)*)$/.exec(String(full))
        if (!match)
            return { "type": String(full), "version": "" }
        var parts = match[2].split("_")
        return { "type": match[1], "version": parts[parts.length - 1] }
    }

    function getWorkflowType(full) {
        return parseFullWorkflowVersion(full).type
    }

    function isWorkflowTypeVersionActive(full) {
        var parsed = parseFullWorkflowVersion(full)
        var current = _workflowVersions[parsed.type]
        if (current !== undefined)
            return parsed.version !== "" && parsed.version === current
        return parsed.version === ""
    }

    // Implementation

    Component {
        id: windowComponent
        MainWindow.Window {}
    }

    // Closing the window ends the session; the client's application object
    // carries the stop and the logout.
    function _windowLogout() {
        if (typeof app.stop === "function")
            app.stop()
        if (typeof app.forceLogout === "function")
            app.forceLogout()
    }

    function _main(extension) {
        var descriptor = extension ? extension.descriptor : undefined
        return descriptor && descriptor.config && descriptor.config.main ? extension.main : null
    }

    function _component(url) {
        var component = Qt.createComponent(url)
        if (component.status !== Component.Ready) {
            console.error("loading [%1] failed: %2".arg(url).arg(component.errorString()))
            return null
        }
        return component
    }

    function _adjust(object, names, path) {
        Extensions.adjustPathsForObjectProperties(object, names, path)
    }

    function _register(params, element) {
        if (element && params && params.name)
            window.registerUiElement(params.name, element)
    }

    function _placeContributes(extension) {
        if (!window) {
            console.error("no main window for the extension %1".arg(extension.descriptor.config.name))
            return
        }
        var config = extension.descriptor.config
        var contributes = config.contributes || {}
        var path = extension.descriptor.path
        var i, j, params, component
        var icons = ["icon", "iconHover", "iconPressed", "iconSelected"]

        var navigation = contributes.navigation || {}
        var headers = navigation.headers || []
        for (i = 0; i < headers.length; ++i) {
            _adjust(headers[i], ["qml"], path)
            component = _component(headers[i].qml)
            if (component)
                _register(headers[i], window.navigation.addHeader(component))
        }
        var categories = navigation.categories || []
        for (i = 0; i < categories.length; ++i)
            _register(categories[i], window.navigation.addCategory(categories[i]))
        var groups = navigation.groups || []
        for (i = 0; i < groups.length; ++i) {
            _adjust(groups[i], icons, path)
            _register(groups[i], window.navigation.addGroup(groups[i], extension))
        }
        var items = navigation.items || []
        for (i = 0; i < items.length; ++i) {
            _adjust(items[i], icons, path)
            _register(items[i], window.navigation.addItem(items[i], extension))
        }

        var toolbar = contributes.toolbar || {}
        var buttons = toolbar.buttons || []
        for (i = 0; i < buttons.length; ++i) {
            _adjust(buttons[i], ["icon", "iconHover", "iconPressed"], path)
            var menu = buttons[i].menu || []
            for (j = 0; j < menu.length; ++j)
                _adjust(menu[j], ["icon", "iconHover", "iconPressed", "iconDisabled"], path)
            var button = window.toolbar.addButton(buttons[i], extension)
            _register(buttons[i], button)
            for (j = 0; button && j < menu.length; ++j)
                _register(menu[j], button.menuEntries[j])
        }
        var menuItems = toolbar.menuItems || []
        for (i = 0; i < menuItems.length; ++i) {
            _adjust(menuItems[i], ["icon", "iconHover", "iconPressed", "iconDisabled"], path)
            _register(menuItems[i], window.toolbar.addMenuItem(menuItems[i], extension))
        }
        if (toolbar.hideBellButton)
            window.toolbar.hideBellButton()

        var content = contributes.content || {}
        var contentHeaders = content.headers || []
        for (i = 0; i < contentHeaders.length; ++i) {
            _adjust(contentHeaders[i], ["qml"], path)
            component = _component(contentHeaders[i].qml)
            if (component)
                _register(contentHeaders[i], window.content.addHeader(component))
        }
        var tabs = content.tabs || []
        for (i = 0; i < tabs.length; ++i) {
            _adjust(tabs[i], ["qml"], path)
            component = _component(tabs[i].qml)
            if (component)
                _register(tabs[i], window.content.addTab(component, tabs[i].title))
        }

        var panes = contributes.details || []
        for (i = 0; i < panes.length; ++i) {
            _adjust(panes[i], ["qml"], path)
            component = _component(panes[i].qml)
            if (component)
                _register(panes[i], window.details.addPane(panes[i].name, component, panes[i].activate))
        }

        var shortcuts = contributes.shortcuts || []
        var main = _main(extension)
        for (i = 0; i < shortcuts.length; ++i) {
            params = shortcuts[i]
            var trigger = params.onTriggered
            if (trigger && typeof trigger.callback === "string" && main && typeof main[trigger.callback] === "function")
                trigger.callback = main[trigger.callback]
            _register(params, window.addShortcut(params))
        }
    }

    Component.onCompleted: {
        Extensions.сollectOnlyActivatedContributes = true
        Extensions.eventPrefix = "app"
        Extensions.sendEvent.connect(sendEvent)
        Extensions.activateExtensionContributes.connect(_placeContributes)
    }
    Component.onDestruction: {
        if (window)
            window.destroy()
        Extensions.sendEvent.disconnect(sendEvent)
        Extensions.activateExtensionContributes.disconnect(_placeContributes)
    }
}

// The registry of the client's extensions: folders with an "extension.json"
// below the extension folder. It indexes what they contribute, activates
// them when their events occur and offers the function slots through which
// extensions serve the common screens.
pragma Singleton
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Diskkit 1.0 as DiskkitModule

QtObject {
    id: registry

    readonly property alias mainFolder: registry._mainFolder
    readonly property alias clientAppMode: registry._clientAppMode
    readonly property alias descriptors: registry._descriptors
    readonly property alias activated: registry._activated
    readonly property alias workflowGroups: registry._workflowGroups
    readonly property alias multipleWorkflowGroups: registry._multipleWorkflowGroups
    readonly property alias workflows: registry._workflows
    readonly property alias multipleWorkflows: registry._multipleWorkflows
    readonly property alias services: registry._services
    readonly property alias companyProfileTabs: registry._companyProfileTabs
    readonly property bool hasMultipleWorkflows: Object.keys(_multipleWorkflows).length > 0
    readonly property alias counters: registry._counters

    // Parse an extension's contributions only when it is activated.
    property bool сollectOnlyActivatedContributes: false
    property string eventPrefix
    property string userDataFolder
    property var globalSettings: ({})

    // Filled by the application or an extension, called by the screens.
    property var getCompanyProfile
    property var getOrganizationProfile
    property var getWorkflowType
    property var getWorkflowVersion
    property var getFullWorkflowVersion
    property var personCanLocalSign
    property var fileServerProxy
    property var cryptoServerProxy
    property var monitServerProxy
    property var dataServerProxy

    signal sendEvent(string eventName, var eventData)
    signal activateExtensionContributes(var extension)

    property string _mainFolder
    property string _clientAppMode
    property var _descriptors: ({})
    property var _activated: ({})
    property var _workflowGroups: ({})
    property var _multipleWorkflowGroups: ({})
    property var _workflows: ({})
    property var _multipleWorkflows: ({})
    property var _services: ({})
    property var _companyProfileTabs: []
    property var _counters: []
    property var _activationEvents: ({})
    property var _disabled: []
    property var _activating: ({})

    function loadDescriptors(folder, clientAppMode) {
        _descriptors = {}
        _activationEvents = {}
        _activated = {}
        _workflowGroups = {}
        _multipleWorkflowGroups = {}
        _workflows = {}
        _multipleWorkflows = {}
        _services = {}
        _counters = []
        _mainFolder = String(folder).replace(/\\/g, "/")
        if (clientAppMode)
            _clientAppMode = clientAppMode
        var descriptors = {}
        var events = {}
        var folders = Diskkit.getSubfolders(_mainFolder)
        for (var i = 0; i < folders.length; ++i) {
            var path = String(folders[i]).replace(/\\/g, "/")
            var file = path + "/extension.json"
            if (!Diskkit.exists(file))
                continue
            // Every person's client runs what an extension brings.
            var untrusted = Diskkit.untrustedWriter(file)
            if (untrusted) {
                console.warn(file + " is not loaded: it can be changed by others than the administrators: "
                             + untrusted)
                continue
            }
            var text = Diskkit.readTextFile(file, "utf8")
            if (!text)
                continue
            var config
            try {
                config = JSON.parse(text)
            } catch (e) {
                console.error(file, qsTr("Ошибка разбора файла"), file, e)
                continue
            }
            if (!config) {
                console.error("loading extension config failed: %1".arg(file))
                continue
            }
            if (config.disabledInLinux)
                continue
            descriptors[config.name] = { "config": config, "path": path }
            if (!сollectOnlyActivatedContributes)
                _parseContributes(descriptors[config.name])
            var names = config.activationEvents || []
            for (var j = 0; j < names.length; ++j) {
                if (events[names[j]] === undefined)
                    events[names[j]] = []
                events[names[j]].push(config.name)
            }
        }
        _descriptors = descriptors
        _activationEvents = events
        _workflowGroupsChanged()
        _workflowsChanged()
        _multipleWorkflowsChanged()
    }

    function activate(eventName) {
        var names = _activationEvents[eventName]
        if (!names)
            return
        for (var i = 0; i < names.length; ++i) {
            if (_activated[names[i]] !== undefined)
                continue
            try {
                _activate(names[i])
            } catch (e) {
                console.error("activation extension %1 failed: %2".arg(names[i]).arg(e && e.message !== undefined ? e.message : e))
            }
        }
        delete _activationEvents[eventName]
    }

    function activateByWorkflowType(workflowType) {
        activate("app.WORKFLOW_TYPE_ENABLED:" + workflowType)
    }

    function disableActivation(extensionName) {
        if (_disabled.indexOf(extensionName) < 0)
            _disabled.push(extensionName)
    }

    function main(extensionName, hideLog) {
        var extension = _activated[extensionName]
        if (extension === undefined)
            _fail("Расширение не активировано: ", "ExtensionNotActivated", extensionName, hideLog)
        return extension.main
    }

    function descriptor(extensionName, hideLog) {
        var entry = _descriptors[extensionName]
        if (entry === undefined)
            _fail("Расширение не найдено: ", "ExtensionNotFound", extensionName, hideLog)
        return entry.config
    }

    function getHelper(workflowType, multiple) {
        var name = _extensionName(workflowType, multiple)
        var extension = _activated[name]
        if (extension !== undefined)
            return extension.main
        var entry = _descriptors[name]
        if (entry === undefined)
            _fail("Расширение не найдено: ", "ExtensionNotFound", name, false)
        return _createMain(entry)
    }

    function getWorkflowGroupDescription(name, multiple) {
        return (multiple ? _multipleWorkflowGroups : _workflowGroups)[name]
    }

    function getWorkflowDescription(workflowType, multiple) {
        return (multiple ? _multipleWorkflows : _workflows)[workflowType]
    }

    function getWorkflowExtensionPath(workflowType, multiple) {
        var entry = _descriptors[_extensionName(workflowType, multiple)]
        return entry === undefined ? "" : entry.path
    }

    function adjustPathsForObjectProperties(object, propertyNames, path) {
        if (!object)
            return
        for (var i = 0; i < propertyNames.length; ++i) {
            var value = object[propertyNames[i]]
            if (typeof value !== "string" || value.length === 0 || value.indexOf("qrc:///") === 0)
                continue
            object[propertyNames[i]] = Diskkit.getUrlFromLocalPath(path + "/" + value)
        }
    }

    function getWorkflowVersions(workflowType) {
        var pattern = new RegExp("^" + workflowType + "(_[0-9.]+)*$")
        return Object.keys(_workflows).filter(function (key) { return pattern.test(key) })
    }

    function getWorkflowName(workflowType) {
        var description = _workflows[workflowType]
        return description && description.name ? description.name : ""
    }

    function getStateText(workflowType, state) {
        var description = _workflows[workflowType]
        var entry = description && description.states ? description.states[state] : undefined
        return entry && entry.name ? entry.name : ""
    }

    function getWorkflowGroupNames(multiple) {
        return Object.keys(multiple ? _multipleWorkflowGroups : _workflowGroups)
    }

    function changeCompanyProfileTabUnused(id, unused) {
        for (var i = 0; i < _companyProfileTabs.length; ++i) {
            if (_companyProfileTabs[i].id === id)
                _companyProfileTabs[i].unused = unused
        }
    }

    // Implementation

    function _fail(text, type, name, hideLog) {
        var message = text + name
        if (!hideLog)
            console.error(message)
        throw { "message": message, "type": type }
    }

    function _extensionName(workflowType, multiple) {
        return "orvo_%1".arg(workflowType) + (multiple ? "_multiple" : "")
    }

    // Paths of descriptors become URLs of the extension's folder.
    function _url(path, value) {
        return Diskkit.getUrlFromLocalPath(path + "/" + value)
    }

    function _adjust(object, name, path) {
        if (object && typeof object[name] === "string" && object[name].length > 0)
            object[name] = _url(path, object[name])
    }

    function _parseContributes(entry) {
        var contributes = entry.config.contributes
        if (!contributes)
            return
        var path = entry.path
        var multiple = contributes["orvo_basic:multipleWorkflows"] !== undefined
        var groups = multiple ? _multipleWorkflowGroups : _workflowGroups
        var table = multiple ? _multipleWorkflows : _workflows
        var groupList = contributes["orvo_basic:workflowGroups"] || []
        for (var i = 0; i < groupList.length; ++i) {
            var group = groupList[i]
            _adjust(group, "bigIcon", path)
            _adjust(group, "smallIcon", path)
            var known = groups[group.name]
            group.inboxWorkflowTypes = known ? known.inboxWorkflowTypes : []
            group.outboxWorkflowTypes = known ? known.outboxWorkflowTypes : []
            groups[group.name] = group
        }
        var list = (multiple ? contributes["orvo_basic:multipleWorkflows"] : contributes["orvo_basic:workflows"]) || []
        for (var j = 0; j < list.length; ++j) {
            var workflow = list[j]
            for (var state in workflow.states || {})
                _adjust(workflow.states[state], "icon", path)
            table[workflow.type] = workflow
            if (workflow.workflowGroup) {
                if (groups[workflow.workflowGroup] === undefined)
                    groups[workflow.workflowGroup] = { "name": workflow.workflowGroup, "inboxWorkflowTypes": [], "outboxWorkflowTypes": [] }
                var target = groups[workflow.workflowGroup]
                target[workflow.inbox ? "inboxWorkflowTypes" : "outboxWorkflowTypes"].push(workflow.type)
            }
        }
        var serviceList = contributes["orvo_basic:serviceDescriptions"] || []
        for (var k = 0; k < serviceList.length; ++k)
            _services[serviceList[k].type] = serviceList[k]
        var tabs = contributes["orvo_basic:companyProfileTabs"] || []
        for (var t = 0; t < tabs.length; ++t) {
            _adjust(tabs[t], "qml", path)
            _companyProfileTabs.push(tabs[t])
        }
        _workflowGroupsChanged()
        _multipleWorkflowGroupsChanged()
        _workflowsChanged()
        _multipleWorkflowsChanged()
        _servicesChanged()
        _companyProfileTabsChanged()
    }

    function _createMain(entry) {
        if (!entry.config.main)
            return {}
        var component = Qt.createComponent(_url(entry.path, entry.config.main))
        if (component.status !== Component.Ready) {
            console.error("loading extension [%1] failed: %2".arg(entry.path).arg(component.errorString()))
            return undefined
        }
        var object = component.createObject(registry)
        if (!object)
            console.error("loading extension [%1] failed: %2".arg(entry.path).arg(component.errorString()))
        return object
    }

    function _activate(name) {
        if (_disabled.indexOf(name) >= 0)
            return
        var entry = _descriptors[name]
        if (entry === undefined)
            throw { "message": "Расширение не найдено: " + name, "type": "ExtensionNotFound" }
        var config = entry.config
        if (config.clientAppModes && _clientAppMode && config.clientAppModes.indexOf(_clientAppMode) < 0)
            return
        if (_activating[name])
            throw { "message": "dependency cycle at " + name }
        _activating[name] = true
        try {
            var dependencies = config.extensionDependencies || []
            for (var i = 0; i < dependencies.length; ++i) {
                if (_activated[dependencies[i]] === undefined)
                    _activate(dependencies[i])
            }
        } finally {
            delete _activating[name]
        }
        var mainObject = _createMain(entry)
        if (mainObject === undefined)
            return
        var extension = { "descriptor": entry, "main": mainObject }
        if (config.contributes) {
            if (сollectOnlyActivatedContributes)
                _parseContributes(entry)
            _resolveCallbacks(entry, mainObject)
            activateExtensionContributes(extension)
        }
        _activated[name] = extension
        _activatedChanged()
        sendEvent((eventPrefix ? eventPrefix + "." : "") + "EXTENSION_ACTIVATED:" + name, extension)
    }

    // A callback name is replaced by the main object's member of that name
    // when it has one; without a main object there is nothing to resolve it
    // against, and the activation fails.
    function _callback(holder, member, mainObject, hasMain) {
        if (!holder || typeof holder[member] !== "string")
            return
        if (!hasMain)
            throw { "message": "no main object for the callback " + holder[member] }
        if (mainObject[holder[member]])
            holder[member] = mainObject[holder[member]]
    }

    function _resolveCallbacks(entry, mainObject) {
        var hasMain = !!entry.config.main
        var contributes = entry.config.contributes
        var path = entry.path
        var list = contributes["orvo_basic:multipleWorkflows"] !== undefined ? [] : (contributes["orvo_basic:workflows"] || [])
        for (var i = 0; i < list.length; ++i) {
            var workflow = list[i]
            var details = workflow.details
            if (details && details.pane === "orvo_details_pane" && details.config && Array.isArray(details.config.tabs)) {
                for (var t = 0; t < details.config.tabs.length; ++t) {
                    var tab = details.config.tabs[t]
                    _callback(tab, "getHtmlCallback", mainObject, hasMain)
                    _callback(tab, "getFilesCallback", mainObject, hasMain)
                    _callback(tab, "getRequestListCallback", mainObject, hasMain)
                    _adjust(tab, "qml", path)
                    var actions = tab.filesActions || []
                    for (var a = 0; a < actions.length; ++a) {
                        _adjust(actions[a], "icon", path)
                        _callback(actions[a].onTriggered, "callback", mainObject, hasMain)
                    }
                }
            }
            var forms = workflow.printForms || []
            for (var f = 0; f < forms.length; ++f) {
                if (forms[f].type !== "HTML_PRINT_FORM")
                    continue
                var sections = forms[f].sections || []
                for (var s = 0; s < sections.length; ++s) {
                    _callback(sections[s], "getHtmlCallback", mainObject, hasMain)
                    sections[s].isCert = !!sections[s].isCert
                    _adjust(sections[s], "dataView", path)
                }
            }
            var personal = workflow.personalSignature
            if (personal) {
                var callbacks = ["getSignDataCallback", "prepareForSignCallback", "signCallback"]
                for (var c = 0; c < callbacks.length; ++c)
                    _callback(personal, callbacks[c], mainObject, hasMain)
                if (mainObject && typeof personal.getFilesCallback === "string" && mainObject[personal.getFilesCallback])
                    personal.getFilesCallback = mainObject[personal.getFilesCallback]
            }
        }
        var items = contributes.navigation && contributes.navigation.items ? contributes.navigation.items : []
        for (var n = 0; n < items.length; ++n) {
            if (items[n].counter)
                _counters.push({ "itemName": items[n].name, "property": items[n].counter, "extension": entry.config.name })
        }
        _countersChanged()
    }
}

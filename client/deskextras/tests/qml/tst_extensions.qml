import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras
import Tarvik.Nuvex.Orvo.Diskkit 1.0 as DiskkitModule

TestCase {
    id: testCase
    name: "Extensions"

    property int layout: 0
    property var events: []

    Connections {
        target: Deskextras.Extensions
        function onSendEvent(eventName, eventData) { testCase.events.push(eventName) }
    }

    // A fresh folder with one sub-folder per entry: descriptor (object or
    // raw text) and optional files.
    function makeFolder(extensions) {
        var folder = extensionsRoot + "/set-" + (++layout)
        Diskkit.createDir(folder)
        for (var name in extensions) {
            var sub = folder + "/" + name
            Diskkit.createDir(sub)
            var entry = extensions[name]
            var text = typeof entry.descriptor === "string" ? entry.descriptor : JSON.stringify(entry.descriptor)
            verify(Diskkit.createTextFile(sub + "/extension.json", "utf-8", text))
            for (var file in entry.files || {})
                verify(Diskkit.createTextFile(sub + "/" + file, "utf-8", entry.files[file]))
        }
        return folder
    }

    readonly property string mainQml: "import QtQuick 2.7\nQtObject {\n property int unread: 3\n function html(data) { return '<p>' + data + '</p>' }\n}\n"

    function init() {
        events = []
        Deskextras.Extensions.eventPrefix = "app"
        Deskextras.Extensions.сollectOnlyActivatedContributes = false
    }

    function test_index_and_activate() {
        var folder = makeFolder({
            "cards": { "descriptor": {
                "name": "cards", "main": "Main.qml", "activationEvents": ["app.STARTED"],
                "contributes": {
                    "orvo_basic:workflowGroups": [{ "name": "payments", "bigIcon": "img/big.png", "smallIcon": "qrc:///x.png" }],
                    "orvo_basic:workflows": [
                        { "type": "card_1.2", "name": "Карточка", "workflowGroup": "payments", "inbox": true,
                          "states": { "NEW": { "name": "Новая", "icon": "img/new.png" } },
                          "printForms": [{ "type": "HTML_PRINT_FORM", "sections": [{ "getHtmlCallback": "html", "isCert": 1, "dataView": "View.qml" }] }] },
                        { "type": "card", "name": "Карточка 0", "workflowGroup": "payments" },
                        { "type": "card_1_2", "name": "x" }, { "type": "card_y", "name": "y" }
                    ],
                    "navigation": { "items": [{ "name": "inbox", "counter": "unread" }] }
                } },
                "files": { "Main.qml": mainQml } },
            "later": { "descriptor": { "name": "later", "activationEvents": ["app.STARTED"], "extensionDependencies": ["cards"] } },
            "offline": { "descriptor": { "name": "offline", "activationEvents": ["app.STARTED"], "clientAppModes": ["offline"] } },
            "linux-off": { "descriptor": { "name": "linux-off", "disabledInLinux": true, "activationEvents": ["app.STARTED"] } },
            "broken": { "descriptor": "{ not json" },
            "empty-null": { "descriptor": "null" }
        })
        var registry = Deskextras.Extensions
        registry.loadDescriptors(folder.replace(/\//g, "\\"), "online")
        compare(registry.mainFolder, folder)
        compare(Object.keys(registry.descriptors).sort(), ["cards", "later", "offline"])
        compare(registry.getWorkflowName("card_1.2"), "Карточка")
        compare(registry.getStateText("card_1.2", "NEW"), "Новая")
        compare(registry.workflows["card_1.2"].states.NEW.icon, Diskkit.getUrlFromLocalPath(folder + "/cards/img/new.png"))
        compare(registry.workflowGroups.payments.bigIcon, Diskkit.getUrlFromLocalPath(folder + "/cards/img/big.png"))
        compare(registry.workflowGroups.payments.inboxWorkflowTypes, ["card_1.2"])
        compare(registry.workflowGroups.payments.outboxWorkflowTypes, ["card"])
        compare(registry.getWorkflowVersions("card").sort(), ["card", "card_1.2", "card_1_2"])
        verify(!registry.hasMultipleWorkflows)

        registry.activate("app.STARTED")
        compare(Object.keys(registry.activated).sort(), ["cards", "later"])
        compare(events, ["app.EXTENSION_ACTIVATED:cards", "app.EXTENSION_ACTIVATED:later"])
        compare(registry.main("cards").unread, 3)
        var section = registry.workflows["card_1.2"].printForms[0].sections[0]
        compare(typeof section.getHtmlCallback, "function")
        compare(section.isCert, true)
        compare(section.dataView, Diskkit.getUrlFromLocalPath(folder + "/cards/View.qml"))
        compare(registry.counters, [{ "itemName": "inbox", "property": "unread", "extension": "cards" }])
        // The event is used up; the offline extension never activates.
        registry.activate("app.STARTED")
        compare(events.length, 2)
        verify(registry.activated["offline"] === undefined)
        compare(registry.getWorkflowExtensionPath("x"), "")
    }

    function test_lookups_that_fail() {
        var registry = Deskextras.Extensions
        registry.loadDescriptors(makeFolder({ "a": { "descriptor": { "name": "a" } } }), "online")
        var thrown
        try { registry.main("a", true) } catch (e) { thrown = e }
        compare(thrown.type, "ExtensionNotActivated")
        compare(thrown.message, "Расширение не активировано: a")
        try { registry.descriptor("zz", true) } catch (e) { thrown = e }
        compare(thrown.type, "ExtensionNotFound")
        compare(thrown.message, "Расширение не найдено: zz")
        compare(registry.descriptor("a").name, "a")
    }

    function test_callbacks_need_a_main_object() {
        var registry = Deskextras.Extensions
        registry.loadDescriptors(makeFolder({
            "plain": { "descriptor": { "name": "plain", "activationEvents": ["go"],
                       "contributes": { "orvo_basic:workflows": [{ "type": "p", "name": "P" }] } } },
            "needs": { "descriptor": { "name": "needs", "activationEvents": ["go"],
                       "contributes": { "orvo_basic:workflows": [{ "type": "n", "printForms": [{ "type": "HTML_PRINT_FORM", "sections": [{ "getHtmlCallback": "html" }] }] }] } } }
        }), "online")
        registry.activate("go")
        verify(registry.activated["plain"] !== undefined)
        verify(registry.activated["needs"] === undefined)
    }

    function test_cycles_and_bulk_workflows() {
        var registry = Deskextras.Extensions
        registry.loadDescriptors(makeFolder({
            "x": { "descriptor": { "name": "x", "activationEvents": ["go"], "extensionDependencies": ["y"] } },
            "y": { "descriptor": { "name": "y", "extensionDependencies": ["x"] } },
            "orvo_bulk": { "descriptor": { "name": "orvo_bulk_multiple", "contributes": {
                "orvo_basic:workflows": [{ "type": "single" }],
                "orvo_basic:multipleWorkflows": [{ "type": "bulk", "workflowGroup": "g" }] } } }
        }), "online")
        registry.activate("go")
        compare(Object.keys(registry.activated), [])
        verify(registry.hasMultipleWorkflows)
        compare(registry.getWorkflowDescription("single"), undefined)
        compare(registry.getWorkflowDescription("bulk", true).type, "bulk")
        compare(registry.multipleWorkflowGroups.g.outboxWorkflowTypes, ["bulk"])
        compare(registry.getWorkflowExtensionPath("bulk", true).indexOf("/orvo_bulk") > 0, true)
    }

    function test_contributions_only_when_activated() {
        var registry = Deskextras.Extensions
        registry.сollectOnlyActivatedContributes = true
        registry.loadDescriptors(makeFolder({
            "late": { "descriptor": { "name": "late", "activationEvents": ["app.WORKFLOW_TYPE_ENABLED:t"],
                      "contributes": { "orvo_basic:workflows": [{ "type": "t", "name": "Тип" }] } } }
        }), "online")
        compare(registry.getWorkflowName("t"), "")
        registry.activateByWorkflowType("t")
        compare(registry.getWorkflowName("t"), "Тип")
    }

    function test_window_paths() {
        var object = { "qml": "Tab.qml", "icon": "qrc:///i.png", "n": 1 }
        Deskextras.Extensions.adjustPathsForObjectProperties(object, ["qml", "icon", "n"], "/opt/ext/a #1")
        compare(object.qml, Diskkit.getUrlFromLocalPath("/opt/ext/a #1/Tab.qml"))
        verify(object.qml.indexOf("#1") < 0, object.qml)
        compare(object.icon, "qrc:///i.png")
        compare(object.n, 1)
    }
}

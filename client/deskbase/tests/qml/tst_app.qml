// The base start and application objects: the configuration, the data
// folders, the workflow-version table and the event bus.
import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Deskbase 1.0 as Deskbase
import Tarvik.Nuvex.Orvo.Diskkit 1.0
import Tarvik.Nuvex.Orvo.Deskextras 1.0

TestCase {
    id: testCase
    name: "App"

    Component {
        id: appComponent
        Deskbase.App { relativeDataFolder: "orvo_client_2" }
    }

    Component {
        id: mainComponent
        Deskbase.Main {
            property var received: "none"
            onInitialized: received = config
        }
    }

    function test_main_configuration_data() {
        return [
            { tag: "missing", text: null, expected: undefined },
            { tag: "empty", text: "", expected: undefined },
            { tag: "broken", text: "{ \"logEvents\": ", expected: undefined, logged: true },
            { tag: "read", text: "{ \"productFullName\": \"Орво\", \"logEvents\": true }",
              expected: { "productFullName": "Орво", "logEvents": true } },
        ]
    }

    function test_main_configuration(data) {
        var folder = runFolder + "/main_" + data.tag
        Diskkit.createDir(folder)
        if (data.text !== null)
            Diskkit.createFile(folder + "/app.json", data.text, "UTF-8")
        messages.clear()
        var main = createTemporaryObject(mainComponent, testCase, { "dataFolder": folder })
        compare(main.received, data.expected)
        compare(messages.texts().length > 0, !!data.logged, messages.texts().join("\n"))
    }

    function test_folders() {
        var app = createTemporaryObject(appComponent, testCase)
        compare(app.dataFolder, Diskkit.commonAppDataFolder + "/Tarvik/orvo_client_2")
        verify(app.dataFolder.indexOf("PROGRAMDATA") >= 0, app.dataFolder)
        compare(app.extensionsFolder, app.dataFolder + "/extensions")
        compare(app.config.logEvents, false)
        app.config = { "extensionsFolder": "/opt/extensions" }
        compare(app.extensionsFolder, "/opt/extensions")
        compare(app.window, null)
        compare(app.enabledWorkflowTypes, [])
    }

    function test_parse_full_workflow_version_data() {
        return [
            { tag: "a_b_1.0", type: "a_b", version: "1.0" },
            { tag: "a_1_2", type: "a", version: "2" },
            { tag: "plain", type: "plain", version: "" },
            { tag: "with_words", type: "with_words", version: "" },
            { tag: "egrn_extract_1.2.3", type: "egrn_extract", version: "1.2.3" },
            { tag: "x_", type: "x_", version: "" },
            { tag: "_1", type: "_1", version: "" },
        ]
    }

    function test_parse_full_workflow_version(data) {
        var app = createTemporaryObject(appComponent, testCase)
        compare(app.parseFullWorkflowVersion(data.tag), { "type": data.type, "version": data.version })
        compare(app.getWorkflowType(data.tag), data.type)
    }

    function test_workflow_versions_data() {
        return [
            { tag: "current version", full: "egrn_2.0", active: true },
            { tag: "old version", full: "egrn_1.0", active: false },
            { tag: "no version of a versioned type", full: "egrn", active: false },
            { tag: "unversioned type", full: "fns", active: true },
            { tag: "version of an unversioned type", full: "fns_1.0", active: false },
        ]
    }

    function test_workflow_versions(data) {
        var app = createTemporaryObject(appComponent, testCase)
        app.setWorkflowVersions([{ "workflow_type": "egrn", "workflow_version": "2.0" },
                                 { "workflow_type": "rosreestr_x", "workflow_version": "1" }])
        compare(app.isWorkflowTypeVersionActive(data.full), data.active)
    }

    function test_workflow_version_table() {
        var app = createTemporaryObject(appComponent, testCase)
        app.setWorkflowVersions([{ "workflow_type": "egrn", "workflow_version": "2.0" }])
        compare(app.getWorkflowVersion("egrn"), "2.0")
        compare(app.getWorkflowVersion("fns"), "")
        compare(app.getFullWorkflowVersion("egrn"), "egrn_2.0")
        compare(app.getFullWorkflowVersion("fns"), "fns")
        app.setWorkflowVersions([{ "workflow_type": "fns", "workflow_version": "3" }])
        compare(app.getWorkflowVersion("egrn"), "", "the table is rebuilt, not merged")
        app.clean()
        compare(app.getFullWorkflowVersion("fns"), "fns")
    }

    function test_event_bus() {
        var app = createTemporaryObject(appComponent, testCase)
        var calls = []
        app.onEvent("app.SERVER_EVENT", function (name, data) { calls.push("base " + name + " " + data) })
        app.onEvent("app.SERVER_EVENT:X", function (name, data) { calls.push("whole " + name) })
        app.onEvent("app.STOPPING", function (name) { throw new Error("broken subscriber") })
        app.onEvent("app.STOPPING", function (name) { calls.push("second " + name) })
        app.onEvent("app.STARTED", function (name) { calls.push("started") })
        app.onEvent("app.STARTED", "not a function")
        messages.clear()
        app.sendEvent("app.SERVER_EVENT:X", 1)
        app.sendEvent("app.STOPPING")
        app.sendEvent("app.STARTED:extra")
        app.sendEvent("app.NOBODY")
        compare(calls, ["base app.SERVER_EVENT:X 1", "second app.STOPPING", "started"])
        verify(messages.contains("Event app.STOPPING handler error: broken subscriber"), messages.texts().join("\n"))
        verify(!messages.contains("app.NOBODY"), "events are written only with logEvents")

        // A subscriber of the whole name hears it when the base has none.
        app.onEvent("app.WORKFLOW_TYPE_ENABLED:egrn", function (name) { calls.push("whole " + name) })
        calls = []
        app.sendEvent("app.WORKFLOW_TYPE_ENABLED:egrn")
        app.sendEvent("app.WORKFLOW_TYPE_ENABLED:fns")
        compare(calls, ["whole app.WORKFLOW_TYPE_ENABLED:egrn"])

        app.config = { "logEvents": true }
        app.sendEvent("app.LOGGED")
        verify(messages.contains("app.LOGGED"))

        app.clean()
        calls = []
        app.sendEvent("app.STARTED")
        compare(calls, [])
    }

    function test_registry_wired() {
        var app = createTemporaryObject(appComponent, testCase)
        compare(Extensions.eventPrefix, "app")
        verify(Extensions.сollectOnlyActivatedContributes)
        var heard = []
        app.onEvent("app.EXTENSION_ACTIVATED", function (name) { heard.push(name) })
        Extensions.sendEvent("app.EXTENSION_ACTIVATED:x", {})
        compare(heard, ["app.EXTENSION_ACTIVATED:x"])
    }
}

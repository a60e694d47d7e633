import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Client 1.0 as Client
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

// An operator's start: no workflow types, no personal-settings sync and no
// "app.STARTED", but the long-poll runs.
TestCase {
    id: test
    name: "OperatorStart"
    when: windowShown

    property var events: []
    readonly property var app: Client.App

    Connections {
        target: Client.App
        function onWindowChanged() {
            if (!Client.App.window)
                return
            for (var name of ["app.STARTING", "app.STARTING_OPERATOR", "app.STARTED",
                              "app.START_SYNC_PERSONAL_SETTINGS", "app.SERVER_EVENT:WORKFLOW_DEBUG"])
                Client.App.onEvent(name, function (eventName) { test.events.push(eventName) })
        }
    }

    function test_operator() {
        peer.control("reset")
        app._quit = function () {}
        Deskflows.Services.requestFactory.init(undefined, peerUrl)
        app.config = { "dontCheckReleases": true, "dontCheckExtensions": true }
        app.setNetworkSettings(undefined, peerUrl)
        var signedIn = false
        Deskflows.Services.auth.login("operator", "op", function () { signedIn = true })
        tryVerify(function () { return signedIn }, 10000)
        app.start()
        tryVerify(function () { return app.polling }, 10000)
        peer.control("pull", { "events": [{ "type": "WORKFLOW_DEBUG" }] })
        tryVerify(function () { return events.indexOf("app.SERVER_EVENT:WORKFLOW_DEBUG") >= 0 }, 5000)
        compare(events, ["app.STARTING_OPERATOR", "app.SERVER_EVENT:WORKFLOW_DEBUG"])
        compare(app.enabledWorkflowTypes, [])
        verify(!app.personSettingsTimer.running)
        compare(peer.control("requests").requests.filter(function (r) {
            return r.method === "getAllWorkflowVersions" || r.method === "getPersonalSettings"
        }).length, 0)
        app.stop()
        verify(!app.polling)
    }
}

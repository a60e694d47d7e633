import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Client 1.0 as Client
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

// A refused version query ends a user's start with the window up: no
// enabled types, no "app.STARTED", no long-poll.
TestCase {
    id: test
    name: "VersionsRefused"
    when: windowShown

    property var events: []
    readonly property var app: Client.App

    Connections {
        target: Client.App
        function onWindowChanged() {
            if (!Client.App.window)
                return
            for (var name of ["app.STARTING", "app.WORKFLOW_TYPE_ENABLED", "app.STARTED"])
                Client.App.onEvent(name, function (eventName) { test.events.push(eventName) })
        }
    }

    function test_versions_refused() {
        peer.control("reset")
        peer.control("set", { "versions": null })
        app._quit = function () {}
        Deskflows.Services.requestFactory.init(undefined, peerUrl)
        app.config = { "dontCheckReleases": true, "dontCheckExtensions": true }
        app.setNetworkSettings(undefined, peerUrl)
        var signedIn = false
        Deskflows.Services.auth.login("ivanov", "Пароль-1", function () { signedIn = true })
        tryVerify(function () { return signedIn }, 10000)
        app.start()
        tryVerify(function () {
            return peer.control("requests").requests.some(function (r) { return r.method === "getAllWorkflowVersions" })
        }, 10000)
        wait(300)
        verify(app.window)
        compare(events, ["app.STARTING"])
        compare(app.enabledWorkflowTypes, [])
        verify(!app.polling)
        app.stop()
    }
}

import QtQuick 2.15
import QtTest 1.15
import Tarvik.Nuvex.Orvo.Update 1.0 as Update

TestCase {
    id: testCase
    name: "Updater"
    when: windowShown

    // The monitoring and auth services as the client's registry offers
    // them: each call is recorded and answered from the row's script.
    QtObject {
        id: fakeServices
        property var calls: []
        property var answers: ({})
        property QtObject monitX: QtObject {
            function _answer(name, args, onSuccess, onError) {
                fakeServices.calls.push([name].concat(args))
                var queue = fakeServices.answers[name] || []
                var next = queue.length > 0 ? queue.shift() : {"ok": {}}
                if (next.error !== undefined)
                    onError(next.error)
                else
                    onSuccess(next.ok)
            }
            function getUpdateTime(onSuccess, onError) { _answer("getUpdateTime", [], onSuccess, onError) }
            function getServerInfo(onSuccess, onError) { _answer("getServerInfo", [], onSuccess, onError) }
            function getUpdateFileFromClient(signature, onSuccess, onError) {
                _answer("getUpdateFileFromClient", [signature], onSuccess, onError)
            }
        }
        property QtObject auth: QtObject {
            function logout(onSuccess, onError) { fakeServices.calls.push(["logout"]); onSuccess() }
        }
    }

    Component {
        id: updaterComponent
        Update.QmlProductUpdater {
            services: fakeServices
            dirUpdaterDataFolder: testDataFolder
            fullVersion: "1.2.3.4"
            serverUrl: "127.0.0.1:8080"
            translator: QtObject { function translate(e) { return "translated" } }
        }
    }

    function names() {
        return fakeServices.calls.map(function (c) { return c[0] })
    }

    function init() {
        fakeServices.calls = []
        fakeServices.answers = {}
    }

    function test_types() {
        var v = Qt.createQmlObject('import Tarvik.Nuvex.Orvo.Update 1.0; Version {}', testCase)
        v.fillFromString("2.1.0.7")
        compare([v.major, v.minor, v.revision, v.build].join("."), "2.1.0.7")
        var newer = Qt.createQmlObject('import Tarvik.Nuvex.Orvo.Update 1.0; Version {}', testCase)
        newer.fillFromString("2.1.0.10")
        verify(v.lessThan(newer))
        verify(!newer.lessThan(v))
        newer.destroy()
        var d = Qt.createQmlObject('import Tarvik.Nuvex.Orvo.Update 1.0; DirUpdater {}', testCase)
        verify(d)
        compare(d.compress, true)
        v.destroy()
        d.destroy()
    }

    function test_flow_data() {
        return [
            {tag: "same version, no patch", info: {"client_version": "1.2.3.4"}, patch: {},
             expected: ["getUpdateTime", "getServerInfo", "getUpdateFileFromClient"], success: true},
            {tag: "older certified version", info: {"client_version": "1.2.0.0"}, patch: {},
             expected: ["getUpdateTime", "getServerInfo", "getUpdateFileFromClient"], success: true},
            {tag: "no certified version", info: {}, patch: {},
             expected: ["getUpdateTime", "getServerInfo", "getUpdateFileFromClient"], success: true},
            {tag: "unparsable certified version", info: {"client_version": "soon"}, patch: {},
             expected: ["getUpdateTime", "getServerInfo", "getUpdateFileFromClient"], success: true},
            {tag: "newer certified version", info: {"client_version": "1.2.10.0"}, patch: {},
             expected: ["getUpdateTime", "getServerInfo"], success: false},
        ]
    }

    function test_flow(data) {
        fakeServices.answers = {"getServerInfo": [{"ok": data.info}], "getUpdateFileFromClient": [{"ok": data.patch}]}
        var result = {"success": 0, "hasUpdate": 0}
        var updater = createTemporaryObject(updaterComponent, testCase)
        updater.start(function () { result.success++ }, function () { result.hasUpdate++ })
        if (data.success)
            tryCompare(result, "success", 1)
        else
            wait(200)
        compare(names(), data.expected)
        compare(result.success, data.success ? 1 : 0)
        compare(updater.serverUrl, "http://127.0.0.1:8080")
        compare(updater.firstStart, !data.success)
        if (data.expected.length === 3)
            verify(fakeServices.calls[2][1].length > 0, "a signature went up")
    }

    function test_patchRetries() {
        var failure = {"error": {"code": 33, "category": "client_core", "message": "down"}}
        fakeServices.answers = {"getUpdateFileFromClient": [failure, failure, {"ok": {}}]}
        var result = {"success": 0}
        var updater = createTemporaryObject(updaterComponent, testCase, {"dontCheckReleases": true,
                                                                          "dontCheckUpdateTime": true})
        updater.start(function () { result.success++ })
        tryCompare(result, "success", 1)
        compare(updater.errorCount, 2)
        compare(names(), ["getUpdateFileFromClient", "getUpdateFileFromClient", "getUpdateFileFromClient"])
    }

    function test_disabled() {
        var result = {"success": 0}
        var updater = createTemporaryObject(updaterComponent, testCase, {"enabled": false})
        updater.start(function () { result.success++ })
        compare(result.success, 1)
        compare(names(), [])
        verify(!updater.certificatedUpdatesCheker.running)
    }

    function test_plainHttpToARemoteHostFetchesNoPatch() {
        var result = {"success": 0}
        var updater = createTemporaryObject(updaterComponent, testCase, {"dontCheckReleases": true,
                                                                          "dontCheckUpdateTime": true,
                                                                          "serverUrl": "http://updates.example"})
        updater.start(function () { result.success++ })
        tryCompare(result, "success", 1)
        compare(names(), [])
    }

    function test_checkUpdateSwapsUnderTheLock() {
        var result = {"done": 0, "error": 0}
        var updater = createTemporaryObject(updaterComponent, testCase)
        updater.checkUpdate(function () { result.done++ }, function () { result.error++ })
        tryCompare(result, "done", 1)
        compare(result.error, 0)
        verify(!updater.lockFile.locked)
    }
}

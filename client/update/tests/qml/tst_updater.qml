import QtQuick 2.15
import QtTest 1.15
import Tarvik.Nuvex.Orvo.Toolbelt 1.0 as Toolbelt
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
                if (typeof next === "function")
                    onSuccess(next.apply(null, args))
                else if (next.error !== undefined)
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

    // Made with no registry named: the application's own.
    Component {
        id: bareUpdaterComponent
        Update.QmlProductUpdater {
            dirUpdaterDataFolder: testDataFolder
        }
    }

    function test_without_a_named_registry_the_applications_own_serves() {
        var updater = createTemporaryObject(bareUpdaterComponent, testCase)
        verify(updater.services !== null)
        verify(typeof updater.services.monitX.getUpdateTime === "function")
        verify(typeof updater.services.auth.logout === "function")
    }

    // The main window as the updater sees it: closing it is counted.
    Component {
        id: windowComponent
        QtObject {
            property int closed: 0
            function close() { closed++ }
        }
    }

    Toolbelt.LockFile {
        id: otherInstance
        lockFilePath: testDataFolder + "/orvo_update.lock"
        staleLockTime: 0
    }

    function shoot(dialog, name) {
        if (screenshotFolder === "")
            return
        waitForRendering(dialog.contentItem)
        grabImage(dialog.contentItem).save(screenshotFolder + "/" + name + ".png")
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

    function test_mandatoryUpdateNotice() {
        fakeServices.answers = {"getServerInfo": [{"ok": {"client_version": " 1.2.10.0 "}}]}
        var result = {"success": 0, "hasUpdate": 0}
        var updater = createTemporaryObject(updaterComponent, testCase, {"dontCheckUpdateTime": true,
                                                                          "installerFileName": "setup.msi"})
        updater.start(function () { result.success++ }, function () { result.hasUpdate++ })
        tryVerify(function () { return updater._lastDialog !== null })
        var notice = updater._lastDialog
        compare(notice.title, "Обязательное обновление")
        verify(notice.visible)
        verify(notice.text.indexOf("Доступна новая версия ПО") >= 0)
        compare(notice.standardButtons, 0)
        shoot(notice, "mandatory_update")
        notice.reject()
        compare(result.hasUpdate, 1)
        compare(result.success, 0)
        compare(names(), ["getServerInfo"])
    }

    function test_plannedUpdateNotice_data() {
        return [
            {tag: "ahead", offset: 3600, shown: true},
            {tag: "past", offset: -3600, shown: false},
            {tag: "none", offset: 0, shown: false},
        ]
    }

    function test_plannedUpdateNotice(data) {
        var seconds = data.offset === 0 ? 0 : Math.floor(Date.now() / 1000) + data.offset
        fakeServices.answers = {"getUpdateTime": [{"ok": {"update_time": String(seconds)}}]}
        var result = {"success": 0}
        var updater = createTemporaryObject(updaterComponent, testCase, {"dontCheckReleases": true,
                                                                          "dontCheckExtensions": true})
        updater.start(function () { result.success++ })
        if (!data.shown) {
            compare(result.success, 1)
            compare(updater._lastDialog, null)
            return
        }
        compare(result.success, 0)
        var notice = updater._lastDialog
        var moment = new Date(seconds * 1000)
        compare(notice.text, "%1 в %2 будет происходить установка обновления. Пожалуйста, сохраните результаты своей работы до начала обновления."
                .arg(moment.toLocaleString(Qt.locale("ru_RU"), "dd.MM.yyyy"))
                .arg(moment.toLocaleString(Qt.locale("ru_RU"), "hh:mm")))
        shoot(notice, "planned_update")
        notice.reject()
        compare(result.success, 1)
    }

    function test_thirdPatchFailureShowsTheErrorAndGoesOn() {
        var failure = {"error": {"code": 33, "category": "client_core", "message": "down"}}
        fakeServices.answers = {"getUpdateFileFromClient": [failure, failure, failure]}
        var result = {"success": 0}
        var window = createTemporaryObject(windowComponent, testCase)
        var updater = createTemporaryObject(updaterComponent, testCase, {"dontCheckReleases": true,
                                                                          "dontCheckUpdateTime": true,
                                                                          "rootWindow": window})
        updater.start(function () { result.success++ })
        tryCompare(result, "success", 1)
        compare(updater.errorCount, 3)
        var shown = updater._lastDialog
        compare(shown.text, "Ошибка обновления. Пожалуйста, обратитесь к администратору.\ntranslated")
        shown.accept()
        compare(window.closed, 1)
    }

    function test_serverInfoFailureStopsTheProgram() {
        fakeServices.answers = {"getServerInfo": [{"error": {"code": 33, "category": "client_core", "message": "x"}}]}
        var result = {"success": 0, "hasUpdate": 0}
        var updater = createTemporaryObject(updaterComponent, testCase, {"dontCheckUpdateTime": true})
        updater.start(function () { result.success++ }, function () { result.hasUpdate++ })
        compare(updater._lastDialog.title, "Ошибка при проверке доступных обновлений.")
        compare(updater._lastDialog.width, 400)
        updater._lastDialog.reject()
        compare(result.success + result.hasUpdate, 0)
    }

    // Another instance that patches holds the lock: the start asks, and
    // "Yes" takes nothing from the live owner.
    function test_busyLockAtStart() {
        var locked = {"value": false}
        otherInstance.tryLock(0, function (ok) { locked.value = ok })
        tryCompare(locked, "value", true)
        var result = {"done": 0, "error": 0}
        var window = createTemporaryObject(windowComponent, testCase)
        var updater = createTemporaryObject(updaterComponent, testCase, {"rootWindow": window})
        updater.checkUpdate(function () { result.done++ }, function () { result.error++ })
        tryVerify(function () { return updater._lastDialog !== null }, 5000)
        var question = updater._lastDialog
        compare(question.title, "Обновление.")
        compare(updater.lockFile.error, Toolbelt.LockFile.LockFailedError)
        // Return leaves the lock alone.
        compare(question.defaultButton.objectName, "noButton")
        question.yes()
        verify(otherInstance.locked)
        tryVerify(function () { return updater._lastDialog !== question }, 5000)
        compare(result.done, 0)
        updater._lastDialog.no()
        compare(window.closed, 1)
        otherInstance.unlock()
    }

    // The whole round as a new user meets it: the server's copy differs,
    // its delta comes down, the restart dialog is closed, and the next
    // start swaps the folders in.
    function test_roundTakesTheServersCopy() {
        var live = testDataFolder
        updateServer.writeFile(live, "extensions/ext/main.qml", "old")
        updateServer.writeFile(live, "extensions/ext/gone.qml", "gone")
        updateServer.writeFile(live, "workflows_config/flow.xml", "<old/>")
        var server = updateServer.folder
        updateServer.writeFile(server, "extensions/ext/main.qml", "new")
        updateServer.writeFile(server, "extensions/ext/more/added.js", "var x = 1")
        updateServer.writeFile(server, "workflows_config/flow.xml", "<new/>")
        fakeServices.answers = {"getUpdateFileFromClient": [function (signature) {
            return {"patch": updateServer.patchFor(signature)}
        }]}
        var result = {"success": 0, "hasUpdate": 0}
        var updater = createTemporaryObject(updaterComponent, testCase, {"dontCheckReleases": true,
                                                                          "dontCheckUpdateTime": true})
        updater.start(function () { result.success++ }, function () { result.hasUpdate++ })
        tryVerify(function () { return updater._lastDialog !== null && updater._lastDialog.title === "Загружено обновление" }, 10000)
        updater._lastDialog.reject()
        compare(result.hasUpdate, 1)
        compare(updateServer.readTree(live + "/extensions_new"), updateServer.readTree(server + "/extensions"))

        var next = {"done": 0}
        var restarted = createTemporaryObject(updaterComponent, testCase)
        restarted.checkUpdate(function () { next.done++ })
        tryCompare(next, "done", 1, 10000)
        compare(updateServer.readTree(live + "/extensions"), updateServer.readTree(server + "/extensions"))
        compare(updateServer.readTree(live + "/workflows_config"), updateServer.readTree(server + "/workflows_config"))
        for (var side of ["extensions_new", "extensions_old", "workflows_config_new", "workflows_config_old"])
            compare(Object.keys(updateServer.readTree(live + "/" + side)).length, 0, side)
    }
}

import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

TestCase {
    name: "Dictionary"

    Viewkit.Dictionary {
        id: dict
        ListModel {
            ListElement { code: "1"; text: "Один" }
            ListElement { code: "2"; text: "Два  Три" }
            ListElement { code: ""; text: "Пусто" }
        }
    }

    // A cache that answers reference-book loads as the settings service
    // would, counting the calls; "missing" is a book the server lacks.
    QtObject {
        id: fakeCache
        property var serverRefs: ({})
        property int asyncCalls: 0
        property int syncCalls: 0
        property var pending: []
        function loadServerRefs(refs, onSuccess, onError) {
            ++asyncCalls
            pending.push({"refs": refs, "onSuccess": onSuccess, "onError": onError})
        }
        function release(fail) {
            var calls = pending
            pending = []
            for (var i = 0; i < calls.length; ++i) {
                var name = calls[i].refs[0]
                if (fail || name === "missing") {
                    calls[i].onError({"code": 404, "category": "http"})
                } else {
                    serverRefs[name] = [{"code": "A", "text": "Буква А"}]
                    calls[i].onSuccess({})
                }
            }
        }
        function loadServerRefS(ref) {
            ++syncCalls
            if (ref === "missing")
                return undefined
            serverRefs[ref] = [{"code": "A", "text": "Буква А (синхронно)"}]
            return serverRefs[ref]
        }
    }

    Component {
        id: serverDict
        Viewkit.ServerDictionary {}
    }

    function init() {
        dict.jsonModel = []
        fakeCache.serverRefs = {}
        fakeCache.asyncCalls = 0
        fakeCache.syncCalls = 0
        fakeCache.pending = []
        Viewkit.Bl.cache = fakeCache
    }
    function cleanupTestCase() {
        Viewkit.Bl.cache = undefined
    }

    function test_listModel() {
        compare(dict.size, 3)
        compare(dict.findIndex(2), 1)
        compare(dict.value(1), "Один")
        compare(dict.value(9), "")
        compare(dict.valueOrCode(9), 9)
        compare(dict.roleTextOrCode("text", 9), 9)
        compare(dict.findItemByRole("text", "два три", true, true).code, "2")
        compare(dict.findItemByRole("text", "два три"), undefined)
        compare(dict.findIndexByValue("Пусто"), 2)
        compare(dict.keyValueModel(), [{"code": "1", "text": "1 - Один"}, {"code": "2", "text": "2 - Два  Три"},
                                       {"code": "", "text": "Пусто"}])
        compare(dict.getJsonModel()[2], "Два  Три")
        compare(dict.getJsonArrayModel()[0], {"code": "1", "text": "Один"})
        compare(dict.getTextModel(), ["Один", "Два  Три", "Пусто"])
    }

    function test_jsonModelSwitches() {
        dict.jsonModel = [{"code": "x", "text": "Икс"}]
        compare(dict.size, 1)
        compare(dict.value("x"), "Икс")
        compare(dict.value(1), "")
        dict.append({"code": "y", "text": "Игрек"})
        compare(dict.size, 2)
        dict.setProperty(1, "text", "Y")
        dict.setProperty(5, "text", "nothing")
        compare(dict.value("y"), "Y")
        compare(dict.getTextModel(), dict.jsonModel)
        dict.jsonModel = []
        compare(dict.value(1), "Один")
    }

    function test_serverDictionaryFromCache() {
        fakeCache.serverRefs = {"roles": [{"code": "R", "text": "Роль"}]}
        var d = createTemporaryObject(serverDict, this, {"refName": "roles"})
        compare(d.value("R"), "Роль")
        compare(fakeCache.asyncCalls, 0)
        compare(fakeCache.syncCalls, 0)
    }

    function test_serverDictionaryAsync() {
        var d = createTemporaryObject(serverDict, this, {"refName": "letters"})
        compare(fakeCache.asyncCalls, 1)
        d.load()
        compare(fakeCache.asyncCalls, 1)
        fakeCache.release(false)
        compare(d.value("A"), "Буква А")
        compare(fakeCache.syncCalls, 0)
    }

    function test_serverDictionarySyncBeforeAsync() {
        var d = createTemporaryObject(serverDict, this, {"refName": "letters"})
        compare(d.value("A"), "Буква А (синхронно)")
        compare(d.value("A"), "Буква А (синхронно)")
        compare(fakeCache.syncCalls, 1)
        fakeCache.release(false)
        compare(d.value("A"), "Буква А (синхронно)")
    }

    // A book the server lacks is asked for once, not by every lookup.
    function test_serverDictionaryMissingBookOnce() {
        var d = createTemporaryObject(serverDict, this, {"refName": "missing"})
        fakeCache.release(false)
        for (var i = 0; i < 5; ++i)
            compare(d.value("A"), "")
        compare(fakeCache.syncCalls, 1)
        compare(d.valueOrCode("A"), "A")
        compare(fakeCache.syncCalls, 1)
    }

    function test_serverDictionaryFailureAllowsLaterLoad() {
        var d = createTemporaryObject(serverDict, this, {"refName": "letters", "reloadIfEmpty": false})
        fakeCache.release(true)
        compare(d.size, 0)
        d.load()
        compare(fakeCache.asyncCalls, 2)
        fakeCache.release(false)
        compare(d.value("A"), "Буква А")
        compare(fakeCache.syncCalls, 0)
    }
}

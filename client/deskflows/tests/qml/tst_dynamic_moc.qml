import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows
import Tarvik.Nuvex.Orvo.Diskkit 1.0 as DiskkitModule

TestCase {
    id: testCase
    name: "DynamicMoc"

    // The store has no type row: it is reached by its file, as its own
    // folder reaches it.
    function makeStore(properties) {
        var component = Qt.createComponent("qrc:/tarvik.nuvex.orvo.deskflows/qml/DynamicMoc.qml")
        compare(component.status, Component.Ready, component.errorString())
        return component.createObject(testCase, properties || {})
    }

    function test_entities_are_copies_with_new_ids() {
        var store = makeStore()
        compare(store.getEntities("cards"), [])
        compare(store.getEntities("cards", function (list) { return list }), undefined)
        var inserted = store.insertEntity("cards", "id", { "name": "Первая" })
        verify(/^[0-9a-f-]{36}$/.test(inserted.id), inserted.id)
        store.insertEntity("cards", "id", { "name": "Вторая" })
        var all = store.getEntities("cards")
        compare(all.length, 2)
        all[0].name = "changed outside"
        compare(store.getEntity("cards", "id", inserted.id).name, "Первая")
        compare(store.getEntities("cards", function (list) { return list.filter(function (c) { return c.name === "Вторая" }) }).length, 1)
        compare(store.getEntities("cards", function () { return null }), null)

        verify(store.modifyEntity("cards", "id", { "id": inserted.id, "name": "Новая" }))
        compare(store.getEntity("cards", "id", inserted.id).name, "Новая")
        verify(!store.modifyEntity("cards", "id", { "id": "missing" }))

        verify(!store.deleteEntity("cards"))
        compare(store.getEntities("cards").length, 2)
        verify(store.deleteEntity("cards", undefined, undefined, function () { return 1 }))
        verify(store.deleteEntity("cards", "id", inserted.id))
        compare(store.getEntities("cards").length, 0)
        verify(!store.deleteEntity("other", "id", "x"))
        store.destroy()
    }

    function test_mirror_file_survives_a_new_store() {
        var folder = Diskkit.userAppDataFolder + "/moc-test"
        var first = makeStore({ "mainStoragePath": folder, "userId": "p-7", "syncWithFilesystem": true })
        var saved = first.insertEntity("drafts", "uid", { "title": "Черновик" })
        first.destroy()
        var text = Diskkit.readTextFile(folder + "/p-7/storage.json", "utf-8")
        verify(text.indexOf("\n  \"drafts\"") >= 0, text)
        var second = makeStore({ "mainStoragePath": folder, "userId": "p-7", "syncWithFilesystem": true })
        compare(second.getEntity("drafts", "uid", saved.uid).title, "Черновик")
        second.destroy()
        var unsynced = makeStore({ "mainStoragePath": folder, "userId": "p-7" })
        compare(unsynced.getEntities("drafts"), [])
        unsynced.destroy()
    }
}

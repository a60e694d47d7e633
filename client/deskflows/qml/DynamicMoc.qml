// A local store of named lists of plain objects, optionally mirrored to
// <mainStoragePath>/<userId>/storage.json. What it hands out are copies.
import QtQuick 2.7
// The modules set the context properties "Certkit" and "Diskkit".
import Tarvik.Nuvex.Orvo.Certkit 1.0 as CertkitModule
import Tarvik.Nuvex.Orvo.Diskkit 1.0 as DiskkitModule
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Item {
    id: store

    property string mainStoragePath
    property string userId
    property bool syncWithFilesystem: false

    property var _lists: ({})

    Component.onCompleted: {
        if (syncWithFilesystem && Diskkit.exists(_filePath()))
            _lists = JSON.parse(Diskkit.readTextFile(_filePath(), "utf-8"))
    }

    function getEntities(name, filter) {
        var list = _lists[name]
        if (typeof filter !== "function")
            return list === undefined ? [] : Viewkit.Helper.clone(list)
        if (list === undefined)
            return undefined
        var result = filter(list)
        return result ? Viewkit.Helper.clone(result) : result
    }

    function getEntity(name, idName, id) {
        var index = _indexOf(name, idName, id)
        return index < 0 ? undefined : Viewkit.Helper.clone(_lists[name][index])
    }

    function insertEntity(name, idName, value) {
        if (idName)
            value[idName] = Certkit.generateUuid()
        if (_lists[name] === undefined)
            _lists[name] = []
        _lists[name].push(Viewkit.Helper.clone(value))
        _save()
        return Viewkit.Helper.clone(value)
    }

    function modifyEntity(name, idName, value) {
        var index = _indexOf(name, idName, value[idName])
        if (index < 0)
            return false
        _lists[name][index] = Viewkit.Helper.clone(value)
        _save()
        return true
    }

    function deleteEntity(name, idName, id, finder) {
        var list = _lists[name]
        if (list === undefined)
            return false
        var index = idName ? _indexOf(name, idName, id) : -1
        if (index < 0 && typeof finder === "function")
            index = finder(list)
        if (typeof index !== "number" || index < 0 || index >= list.length)
            return false
        list.splice(index, 1)
        _save()
        return true
    }

    function _indexOf(name, idName, id) {
        var list = _lists[name]
        if (list === undefined || !idName)
            return -1
        for (var i = 0; i < list.length; ++i) {
            if (list[i][idName] === id)
                return i
        }
        return -1
    }

    function _filePath() {
        return mainStoragePath + "/" + userId + "/storage.json"
    }

    function _save() {
        if (!syncWithFilesystem)
            return
        // The person's folder may not exist yet; without it the write fails.
        Diskkit.createDir(mainStoragePath + "/" + userId)
        if (!Diskkit.createTextFile(_filePath(), "utf-8", JSON.stringify(_lists, null, 2)))
            console.warn("DynamicMoc: cannot write " + _filePath())
    }
}

// Reading, testing and writing values at dotted paths; merging objects.
pragma Singleton
import QtQuick 2.15

QtObject {
    function _none(value) {
        return value === undefined || value === null
    }
    function _step(value, arrayFirstItem) {
        return arrayFirstItem && Array.isArray(value) && value.length > 0 ? value[0] : value
    }

    function valueOr(data, path, def, arrayFirstItem) {
        if (_none(data))
            return def
        if (_none(path) || path === "")
            return data
        var names = String(path).split(".")
        var value = data
        for (var i = 0; i < names.length; ++i) {
            value = _step(value, arrayFirstItem)
            value = value[names[i]]
            if (_none(value))
                return def
        }
        return value
    }

    function getValues(object, path) {
        var names = String(path).split(".")
        var found = []
        var fanned = false
        function walk(value, at) {
            if (!value)
                return
            if (at === names.length) {
                found.push(value)
                return
            }
            if (Array.isArray(value)) {
                fanned = true
                for (var i = 0; i < value.length; ++i)
                    walk(value[i], at)
                return
            }
            walk(value[names[at]], at + 1)
        }
        walk(object, 0)
        if (found.length === 0)
            return undefined
        return fanned ? found : found[0]
    }

    function hasProperty(data, path, arrayFirstItem) {
        if (_none(data))
            return false
        var names = String(path).split(".")
        var value = data
        for (var i = 0; i < names.length; ++i) {
            value = _step(value, arrayFirstItem)
            value = value[names[i]]
            if (_none(value))
                return false
        }
        return true
    }
    function hasAllProperties(data, paths) {
        for (var i = 0; i < paths.length; ++i)
            if (!hasProperty(data, paths[i]))
                return false
        return true
    }

    function setProperty(obj, path, value) {
        if (_none(obj) || _none(path))
            return
        var names = String(path).split(".")
        var at = obj
        for (var i = 0; i < names.length - 1; ++i) {
            if (at[names[i]] === undefined || at[names[i]] === null || typeof at[names[i]] !== "object")
                at[names[i]] = {}
            at = at[names[i]]
        }
        at[names[names.length - 1]] = value
    }

    function merge(to, from, strong) {
        function leaves(value, prefix) {
            if (value !== null && typeof value === "object" && !(value instanceof Date)) {
                if (Array.isArray(value) && value.length > 0 && typeof value[0] === "object") {
                    setLeaf(prefix, value)
                    return
                }
                var names = Object.keys(value)
                for (var i = 0; i < names.length; ++i)
                    leaves(value[names[i]], prefix === "" ? names[i] : prefix + "." + names[i])
                return
            }
            setLeaf(prefix, value)
        }
        function setLeaf(path, value) {
            if (value === null || path === "")
                return
            if (value === undefined && !strong)
                return
            setProperty(to, path, value)
        }
        if (!_none(from))
            leaves(from, "")
        return to
    }

    function clearChildren(self) {
        var children = []
        for (var i = 0; i < self.children.length; ++i)
            children.push(self.children[i])
        for (var j = 0; j < children.length; ++j)
            children[j].parent = null
    }

    function isArraysEquals(a, b) {
        if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length)
            return false
        for (var i = 0; i < a.length; ++i)
            if (a[i] !== b[i])
                return false
        return true
    }

    function isEmptyObject(obj) {
        return JSON.stringify(obj) === "{}"
    }
}

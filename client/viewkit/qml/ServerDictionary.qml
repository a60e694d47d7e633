// A dictionary filled from a reference book of the platform, shared through
// the business-data cache.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Viewkit.Dictionary {
    id: dictionary

    property string refName
    property bool reloadIfEmpty: true

    property bool _loading: false
    // A reference book the server did not give is asked for once by each
    // lookup's synchronous load; after that lookups answer from what is there.
    property string _syncTriedFor: ""

    function _cached() {
        var cache = Viewkit.Bl.cache
        return cache && cache.serverRefs ? cache.serverRefs[refName] : undefined
    }

    function load() {
        if (_loading || !refName || !Viewkit.Bl.cache)
            return
        var cached = _cached()
        if (cached !== undefined) {
            jsonModel = cached
            return
        }
        _loading = true
        var name = refName
        Viewkit.Bl.cache.loadServerRefs([name], function (refs) {
            _loading = false
            var list = Viewkit.Bl.cache.serverRefs[name]
            if (name === refName && list !== undefined && size === 0)
                jsonModel = list
        }, function () {
            _loading = false
        })
    }

    function roleText(role, codeValue) {
        if (size === 0 && reloadIfEmpty && refName && Viewkit.Bl.cache && _syncTriedFor !== refName) {
            _syncTriedFor = refName
            var list = _cached()
            if (list === undefined)
                list = Viewkit.Bl.cache.loadServerRefS(refName)
            if (list !== undefined && list !== null)
                jsonModel = list
        }
        return roleTextImpl(role, codeValue)
    }

    onRefNameChanged: {
        _syncTriedFor = ""
        if (_completed)
            load()
    }
    property bool _completed: false
    Component.onCompleted: {
        _completed = true
        load()
    }
}

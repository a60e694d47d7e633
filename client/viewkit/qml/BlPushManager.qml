// Brings the business-data cache up to date from the push channel's
// batches and tells what changed. Batches run one after another, so a late
// reload of one batch never brings back what a later batch deleted.
pragma Singleton
import QtQuick 2.15

QtObject {
    id: manager

    signal messagesReceived(var messages)
    signal blCacheUpdated(var changes)

    // The module's other singletons and the controls' utilities, reached at
    // first use: a singleton that imported its own module (or the controls,
    // which import this one) would depend on itself while loading.
    property QtObject _kitObject: null
    function _kit() {
        if (_kitObject === null)
            _kitObject = Qt.createQmlObject("import QtQml 2.15; import Tarvik.Nuvex.Orvo.Viewkit 1.0 as V; "
                                            + "import Tarvik.Nuvex.Orvo.Controls 1.0 as C; QtObject { "
                                            + "readonly property var helper: V.Helper; "
                                            + "readonly property var bl: V.Bl; "
                                            + "readonly property var errorTranslator: V.ErrorTranslator; "
                                            + "readonly property var utils: C.Utils }", this, "viewkit")
        return _kitObject
    }

    // The application's own push service, when the scene names no registry
    // (the tests name their doubles): looked up once, as the manager is
    // made, and kept by value. Neither the binding below nor the registry
    // object may reach the registry's singleton again: at the engine's end
    // each singleton goes in turn, and a binding that looked a gone one up
    // would make it anew, after its turn, to outlive the engine.
    property var _appPush: null
    Component.onCompleted: {
        if (typeof Services !== "undefined")
            return
        var registry = Qt.createQmlObject("import QtQml 2.15; import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; "
                                          + "QtObject { property var push: null; "
                                          + "Component.onCompleted: push = D.Services.push }",
                                          manager, "viewkit")
        _appPush = registry ? registry.push : null
    }

    property var _queue: []
    property bool _running: false

    property Connections _push: Connections {
        target: typeof Services !== "undefined" && Services && Services.push ? Services.push : manager._appPush
        ignoreUnknownSignals: true
        function onMessagesReceived(messages) {
            manager.handleBatch(messages)
        }
    }

    function _notifyError(error) {
        var window = _kit().utils.mainWindow
        if (window && typeof window.notify === "function")
            window.notify("critical", "Ошибка при получении данных с сервера: ", error)
        else
            console.warn("Ошибка при получении данных с сервера: " + _kit().errorTranslator.translate(error))
    }

    function handleBatch(messages) {
        _queue.push(messages)
        if (!_running)
            _next()
    }

    function _next() {
        if (_queue.length === 0) {
            _running = false
            return
        }
        _running = true
        _process(_queue.shift(), _next)
    }

    function _process(messages, done) {
        var notifications = []
        var personsTouched = false, requestsTouched = false, slotsTouched = false
        var personsToReload = [], personsToDelete = [], requestsQuiet = []
        var requestsToUpdate = [], requestsToDelete = [], slotsToUpdate = [], slotsToDelete = []
        for (var i = 0; i < messages.length; ++i) {
            var m = messages[i]
            var changed = m.subtype === "created" || m.subtype === "changed"
            var deleted = m.subtype === "deleted"
            if (m.type === "notification") {
                notifications.push(m)
            } else if (m.type === "person") {
                personsTouched = true
                if (changed)
                    personsToReload.push(m.person_id)
                else if (deleted)
                    personsToDelete.push({"person_id": m.person_id, "person_group_id": m.person_group_id})
                if (m.change_person_request_id !== undefined && m.change_person_request_id !== null) {
                    if (m.subtype === "created") {
                        requestsToDelete.push(m.change_person_request_id)
                        requestsTouched = true
                    } else {
                        requestsQuiet.push(m.change_person_request_id)
                    }
                }
            } else if (m.type === "change_person_request") {
                requestsTouched = true
                if (changed)
                    requestsToUpdate.push(m.change_person_request_id)
                else if (deleted)
                    requestsToDelete.push(m.change_person_request_id)
            } else if (m.type === "schedule_timeslot") {
                slotsTouched = true
                if (changed)
                    slotsToUpdate.push(m.schedule_timeslot_id)
                else if (deleted)
                    slotsToDelete.push(m.schedule_timeslot_id)
            }
        }
        if (notifications.length > 0)
            messagesReceived(notifications)
        if (!personsTouched && !requestsTouched && !slotsTouched) {
            done()
            return
        }
        var cache = _kit().bl.cache
        var changes = {"persons": {}, "change_person_requests": {}}
        if (slotsTouched)
            changes.schedule_timeslots = {"incoming": true, "forUpdate": slotsToUpdate, "forDelete": slotsToDelete}

        var finish = function () {
            blCacheUpdated(changes)
            done()
        }
        // A failed reload is reported; what was applied before it, and the
        // rest of the batch, still go on and are told.
        var persons = function () {
            if (!personsTouched) {
                finish()
                return
            }
            if (requestsQuiet.length > 0)
                cache.deleteChangePersonRequests(requestsQuiet)
            if (personsToDelete.length > 0)
                changes.persons.forDelete = cache.deletePersons(personsToDelete)
            if (personsToReload.length === 0) {
                finish()
                return
            }
            cache.reloadPersons(personsToReload, function (list) {
                changes.persons.forUpdate = list
                finish()
            }, function (error) {
                _notifyError(error)
                finish()
            }, false)
        }
        if (!requestsTouched) {
            persons()
            return
        }
        if (requestsToDelete.length > 0) {
            var removed = cache.deleteChangePersonRequests(requestsToDelete)
            if (removed.length > 0)
                changes.change_person_requests.forDelete = removed
        }
        if (requestsToUpdate.length === 0) {
            persons()
            return
        }
        cache.reloadChangePersonRequests(requestsToUpdate, function (list) {
            changes.change_person_requests.forUpdate = list
            persons()
        }, function (error) {
            _notifyError(error)
            persons()
        })
    }
}

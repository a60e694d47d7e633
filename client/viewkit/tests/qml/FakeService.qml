// A double of one service wrapper: every call is recorded with its
// arguments and held until the test answers it (a reply or an error).
import QtQuick 2.15

QtObject {
    id: service

    property var calls: []        // {name, args, onSuccess, onError, done}
    property var syncReplies: ({}) // name -> result object of a synchronous call

    function _call(name, args, onSuccess, onError) {
        calls.push({"name": name, "args": args, "onSuccess": onSuccess, "onError": onError, "done": false})
    }
    function names() {
        return calls.map(function (c) { return c.name })
    }
    function pending(name) {
        return calls.filter(function (c) { return !c.done && (name === undefined || c.name === name) })
    }
    // Answers the oldest held call of that name.
    function reply(name, response) {
        var list = pending(name)
        if (list.length === 0)
            throw new Error("no held call " + name)
        list[0].done = true
        list[0].onSuccess(response)
    }
    function fail(name, error) {
        var list = pending(name)
        if (list.length === 0)
            throw new Error("no held call " + name)
        list[0].done = true
        list[0].onError(error)
    }
    function reset() {
        calls = []
        syncReplies = {}
    }

    // User management
    function whoAmI(onSuccess, onError) { _call("whoAmI", [], onSuccess, onError) }
    function getAvailableRights(onSuccess, onError) { _call("getAvailableRights", [], onSuccess, onError) }
    function getPersonGroups(ids, onSuccess, onError) { _call("getPersonGroups", [ids], onSuccess, onError) }
    function getGroupSchedulableWorkflowTypes(ids, onSuccess, onError) {
        _call("getGroupSchedulableWorkflowTypes", [ids], onSuccess, onError)
    }
    function getPersons(ids, onSuccess, onError) { _call("getPersons", [ids], onSuccess, onError) }
    function getSchedulableWorkflowTypes(ids, onSuccess, onError) {
        _call("getSchedulableWorkflowTypes", [ids], onSuccess, onError)
    }
    function getChangePersonRequests(ids, onSuccess, onError) {
        _call("getChangePersonRequests", [ids], onSuccess, onError)
    }
    function getGroupAllowedWorkflows(id, onSuccess, onError) { _call("getGroupAllowedWorkflows", [id], onSuccess, onError) }
    function getPersonAllowedWorkflows(id, onSuccess, onError) { _call("getPersonAllowedWorkflows", [id], onSuccess, onError) }
    // Settings
    function getReferenceBooks(refs, onSuccess, onError) { _call("getReferenceBooks", [refs], onSuccess, onError) }
    function getReferenceBooksS(refs) {
        calls.push({"name": "getReferenceBooksS", "args": [refs], "done": true})
        var result = syncReplies["getReferenceBooksS"]
        return result === undefined ? {"success": false, "error": {"code": 500, "category": "http"}} : result
    }
    // Monitoring
    function getXmlSchema(onSuccess, onError) { _call("getXmlSchema", [], onSuccess, onError) }
    function getAvailableXmlSchemas(id, onSuccess, onError) { _call("getAvailableXmlSchemas", [id], onSuccess, onError) }
}

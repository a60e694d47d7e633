// The base of every service wrapper: a service path, an addressee mark and
// the request factory that carries the calls.
import QtQuick 2.7

Item {
    id: service

    // The service path of the method-style calls; empty in wrappers that
    // only call plain paths.
    property string baseUrl
    // Copied into every call's request parameters when not empty; "client"
    // marks the local core service.
    property string target
    property QmlRequestFactory requestFactory
    // The body "{}" of methods without arguments.
    readonly property var emptyRequest: ({})
    // Logs every successful request unless a call says otherwise.
    property bool logEnabled: false

    function get(method, onSuccess, onError, requestParams) {
        requestParams = _complete(requestParams)
        requestFactory.get(baseUrl, method, onSuccess, onError, requestParams)
    }

    function getDirectly(path, onSuccess, onError, requestParams) {
        requestParams = _complete(requestParams)
        requestFactory.get(path, undefined, onSuccess, onError, requestParams)
    }

    function post(method, request, onSuccess, onError, requestParams) {
        requestParams = _complete(requestParams)
        requestFactory.post(baseUrl, method, request, onSuccess, onError, requestParams)
    }

    function postDirectly(path, request, onSuccess, onError, requestParams) {
        requestParams = _complete(requestParams)
        requestFactory.post(path, undefined, request, onSuccess, onError, requestParams)
    }

    function postSync(method, request, requestParams) {
        requestParams = _complete(requestParams)
        return requestFactory.postSync(baseUrl, method, request, requestParams)
    }

    function postSyncDirectly(path, request, requestParams) {
        requestParams = _complete(requestParams)
        return requestFactory.postSync(path, undefined, request, requestParams)
    }

    function getSyncDirectly(path, requestParams) {
        requestParams = _complete(requestParams)
        return requestFactory.getSync(path, undefined, requestParams)
    }

    // Adds the target and the logging default to the caller's parameters,
    // in place.
    function _complete(requestParams) {
        if (target.length > 0) {
            if (!requestParams)
                requestParams = {}
            requestParams.target = target
        }
        if (logEnabled) {
            if (!requestParams)
                requestParams = {}
            if (requestParams.logEnabled === undefined)
                requestParams.logEnabled = true
        }
        return requestParams
    }
}

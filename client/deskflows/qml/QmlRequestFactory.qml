// The one place where a service call becomes an HTTP request on a network
// thread, and its reply a result or an error object. Every service wrapper
// calls one of these; each endpoint has its own.
import QtQuick 2.7
import QtQuick.Dialogs 1.2 as Dialogs
import Tarvik.Nuvex.Orvo.Netquery 1.0 as Netquery
import Tarvik.Nuvex.Orvo.Certkit 1.0 as Certkit
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Toolbelt 1.0 as Toolbelt

Netquery.NetqueryFactory {
    id: factory

    // The bearer of every request of this factory while not empty.
    readonly property Certkit.QmlSecureString token: Certkit.QmlSecureString {}
    // Called for every failed request unless the call disables it; may be
    // replaced, or set to undefined to log nothing.
    property var errorLogger: defaultErrorLogger
    // A synchronous call blocks the window for its whole transfer; without a
    // bound a stuck peer would freeze it for good.
    property int syncTimeoutLimitSeconds: 120

    property bool _restartDialogShown: false
    property bool _sessionRefused: false
    readonly property var _curlRestartCodes: [7, 52, 55, 56]
    readonly property int _curlTimedOut: 28

    signal postInit()
    // Once per factory: a call to the local core service that carried a
    // token was refused as unauthorised while the main window is open. The
    // core no longer knows the session (it was started anew, or the session
    // ended), so nothing will succeed until the person signs in again.
    signal sessionRefused()

    Component.onCompleted: {
        settings.connectTimeoutSeconds = 20
        settings.timeoutSeconds = 120
        if (typeof factory.loadNetworkSettings === "function")
            factory.loadNetworkSettings()
    }

    function init(newSettings, newBaseUrl) {
        if (newBaseUrl !== undefined)
            baseUrl = newBaseUrl
        if (newSettings) {
            if (newSettings.useProxy !== undefined)
                settings.useProxy = newSettings.useProxy
            var proxy = newSettings.proxy
            if (proxy) {
                settings.proxy.address = proxy.address
                if (proxy.port)
                    settings.proxy.port = proxy.port
                if (proxy.username !== undefined)
                    settings.proxy.username = proxy.username
                if (proxy.password !== undefined)
                    settings.proxy.password = proxy.password
            }
            if (newSettings.connectTimeoutSeconds !== undefined)
                settings.connectTimeoutSeconds = newSettings.connectTimeoutSeconds
            if (newSettings.timeoutSeconds !== undefined)
                settings.timeoutSeconds = newSettings.timeoutSeconds
            if (newSettings.keepAlive !== undefined)
                settings.keepAlive = newSettings.keepAlive
            if (newSettings.userAgent !== undefined)
                settings.userAgent = newSettings.userAgent
        }
        postInit()
    }

    function get(path, method, onSuccess, onError, requestParams) {
        _send("get", path, method, undefined, onSuccess, onError, requestParams)
    }

    function post(path, method, request, onSuccess, onError, requestParams) {
        requestParams = _withExpect(requestParams)
        _send("post", path, method, request, onSuccess, onError, requestParams)
    }

    function getSync(path, method, requestParams) {
        return _sendSync("getSync", path, method, undefined, requestParams)
    }

    function postSync(path, method, request, requestParams) {
        requestParams = _withExpect(requestParams)
        return _sendSync("postSync", path, method, request, requestParams)
    }

    function createRequest(path, method, request, requestParams) {
        var query = create()
        query.pathQuery = method ? path + "?method=%1&format=json".arg(method) : path
        query.requestHeaders = { "Content-Type": "application/json", "Expect": "" }
        _addTokenHeadersAndProperties(query, requestParams)
        if (request)
            query.requestBody = JSON.stringify(request)
        return query
    }

    function createRequestFromFile(path, method, requestParams) {
        var query = create()
        query.pathQuery = method ? path + "?method=%1".arg(method) : path
        query.requestHeaders = { "Expect": "" }
        _addTokenHeadersAndProperties(query, requestParams)
        return query
    }

    function defaultRequestLogger(request, logLevel, header) {
        var text = typeof header === "string" ? header : ""
        text += "request url: " + baseUrl + request.pathQuery + "\n"
        if (!request.secureClear)
            text += "request body: " + _text(request.requestBody) + "\n"
        text += "response headers: " + JSON.stringify(request.responseHeaders) + "\n"
        if (!request.secureClear)
            text += "response body:\n" + _text(request.responseBody) + "\n"
        Logger.log(logLevel === undefined ? 2 : logLevel, text)
    }

    function defaultErrorLogger(request, header) {
        var error = request.error
        var text = (typeof header === "string" ? header : "")
                + "HTTP request error, 'code': " + error.code + ", 'category': " + error.category
                + ", 'message': " + error.message + "\n"
        defaultRequestLogger(request, 4, text)
    }

    function parseResponseError(request, requestParams) {
        var error = request.error
        if (error.category === "curl")
            _offerRestart(error.code, requestParams)
        var parsed = _responseError(request, requestParams)
        _noticeRefusedSession(parsed, requestParams)
        return parsed
    }

    // Implementation

    function _responseError(request, requestParams) {
        var error = request.error
        var headers = {}
        var replyHeaders = request.responseHeaders
        for (var name in replyHeaders)
            headers[name.toLowerCase()] = replyHeaders[name]
        if (headers["x-orvo-error-code"] !== undefined) {
            return {
                "code": parseInt(headers["x-orvo-error-code"], 10),
                "category": headers["x-orvo-error-category"],
                "message": headers["x-orvo-error-message"],
                "responseBody": requestParams && requestParams.getResponseBodyOnOrvoError
                                ? _text(request.responseBody) : undefined
            }
        }
        try {
            var body = JSON.parse(_text(request.responseBody))
            if (body && body.description)
                return body.description
        } catch (e) {
        }
        return error
    }

    function _noticeRefusedSession(error, requestParams) {
        if (_sessionRefused || !Controls.Utils.mainWindow || token.empty)
            return
        if (!requestParams || requestParams.target !== "client" || typeof error !== "object" || error === null)
            return
        // A token the core cannot read is refused by status; a readable one
        // whose session has ended, by the core's "unauthorised".
        var code = Number(error.code)
        if ((error.category === "http" && code === 401) || (error.category === "client_core" && code === 2)) {
            _sessionRefused = true
            sessionRefused()
        }
    }

    function _withExpect(requestParams) {
        if (!requestParams)
            requestParams = {}
        if (!Array.isArray(requestParams.headers))
            requestParams.headers = []
        for (var i = 0; i < requestParams.headers.length; ++i) {
            if (Object.keys(requestParams.headers[i])[0] === "Expect")
                return requestParams
        }
        requestParams.headers.push({ "Expect": "" })
        return requestParams
    }

    function _addTokenHeadersAndProperties(query, requestParams) {
        if (!token.empty)
            query.setBearerAuthToken(token)
        if (!requestParams)
            return
        var headers = requestParams.headers
        if (Array.isArray(headers)) {
            for (var i = 0; i < headers.length; ++i) {
                var name = Object.keys(headers[i])[0]
                if (name !== undefined)
                    query.addRequestHeader(name, headers[i][name])
            }
        }
        var properties = requestParams.properties
        if (Array.isArray(properties)) {
            for (var j = 0; j < properties.length; ++j) {
                for (var property in properties[j])
                    query[property] = properties[j][property]
            }
        }
    }

    function _hasRequestFile(requestParams) {
        if (!requestParams || !Array.isArray(requestParams.properties))
            return false
        for (var i = 0; i < requestParams.properties.length; ++i) {
            if (requestParams.properties[i].requestFilePath !== undefined)
                return true
        }
        return false
    }

    function _text(bytes) {
        return bytes === undefined || bytes === null ? "" : bytes.toString()
    }

    function _result(query, resultType) {
        if (resultType === "Netquery")
            return query
        if (resultType === "ArrayBuffer")
            return query.responseBody
        var text = _text(query.responseBody)
        if (resultType === undefined || resultType === "json")
            return text.length > 0 ? JSON.parse(text) : text
        return text
    }

    function _jsonError(e) {
        return { "code": 1, "category": "json", "message": e && e.message !== undefined ? e.message : String(e) }
    }

    function _send(verb, path, method, request, onSuccess, onError, requestParams) {
        var params = requestParams || {}
        var query = _hasRequestFile(params) ? createRequestFromFile(path, method, params)
                                            : createRequest(path, method, request, params)
        query[verb](function () {
            if (query.error.success) {
                try {
                    if (params.logEnabled)
                        defaultRequestLogger(query)
                    var result = _result(query, params.resultType)
                    if (typeof onSuccess === "function") {
                        if (result)
                            onSuccess(result)
                        else
                            onSuccess()
                    }
                } catch (e) {
                    if (typeof onError === "function")
                        onError(_jsonError(e))
                }
            } else {
                if (!params.errorLogDisabled && typeof errorLogger === "function")
                    errorLogger(query)
                var error = parseResponseError(query, params)
                if (typeof onError === "function")
                    onError(error)
            }
            query.destroy()
        })
    }

    function _sendSync(verb, path, method, request, requestParams) {
        var params = requestParams || {}
        var saved = settings.timeoutSeconds
        var bounded = saved === 0 || saved > syncTimeoutLimitSeconds
        if (bounded)
            settings.timeoutSeconds = syncTimeoutLimitSeconds
        var query
        try {
            query = createRequest(path, method, request, params)
        } finally {
            if (bounded)
                settings.timeoutSeconds = saved
        }
        query[verb]()
        var outcome
        if (query.error.success) {
            try {
                if (params.logEnabled)
                    defaultRequestLogger(query)
                outcome = { "success": true, "response": _result(query, params.resultType) }
            } catch (e) {
                outcome = { "success": false, "error": _jsonError(e) }
            }
        } else {
            if (!params.errorLogDisabled && typeof errorLogger === "function")
                errorLogger(query)
            var error = parseResponseError(query, params)
            // The request goes before this returns: keep a copy of its error.
            if (error === query.error) {
                error = { "success": error.success, "code": error.code, "category": error.category,
                          "message": error.message, "diagnosticMessage": error.diagnosticMessage }
            }
            outcome = { "success": false, "error": error }
        }
        query.destroy()
        return outcome
    }

    function _offerRestart(code, requestParams) {
        var window = Controls.Utils.mainWindow
        if (!window || _restartDialogShown)
            return
        var title, text, buttons
        if (requestParams && requestParams.target === "client") {
            title = qsTr("Ошибка локальной службы")
            text = qsTr("Не запущена локальная служба. Обратитесь к Администратору.\nПрограмма будет перезапущена.")
            buttons = Dialogs.StandardButton.Ok
        } else if (_curlRestartCodes.indexOf(code) >= 0) {
            title = qsTr("Ошибка подключения")
            text = qsTr("Нет связи с сервером. Программа будет перезапущена.")
            buttons = Dialogs.StandardButton.Ok
        } else if (code === _curlTimedOut) {
            title = qsTr("Превышено время подключения")
            text = qsTr("Превышено время ожидания подключения к серверу. Перезапустить программу?")
            buttons = Dialogs.StandardButton.Yes | Dialogs.StandardButton.No
        } else {
            return
        }
        _restartDialogShown = true
        var dialog = restartDialog.createObject(window, { "title": title, "text": text,
                                                          "standardButtons": buttons, "centerInWindow": window })
        if (dialog)
            dialog.show()
    }

    // The new copy starts as this one ends, not beside it: the session
    // ends first, whatever dialogs are open over the main window. One copy
    // at most, also when the application asks for one too (a refused
    // session): the native restart starts it once.
    function _restart() {
        Qt.application.aboutToQuit.connect(function () {
            if (!Utils.restartProgram())
                console.warn("QmlRequestFactory: the program could not be started again; start it by hand")
        })
        if (Controls.Utils.mainWindow)
            Controls.Utils.mainWindow.forceQuit()
    }

    property Component restartDialog: Component {
        Controls.MessageDialog {
            width: 400
            modality: Qt.ApplicationModal
            icon: Dialogs.StandardIcon.Critical
            destroyOnClose: true
            onOk: factory._restart()
            onYes: factory._restart()
        }
    }
}

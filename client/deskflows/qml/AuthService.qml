// Sign-in and session keeping at the local core service, and the client's
// two tokens: the local one (held by the local factory's `token`) and the
// server one (`serverToken`), both secure strings that never pass through
// plain QML text.
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Certkit 1.0 as CertkitModule
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

BaseQmlService {
    id: auth

    baseUrl: "/nuvex/orvo/client/core/proto/AuthService"

    // Claims read: "pid", "gid", "rol".
    property var tokenPayload
    readonly property CertkitModule.QmlSecureString serverToken: CertkitModule.QmlSecureString {
        onChanged: auth.soapgateTokenChanged()
    }

    signal soapgateTokenChanged()

    // Carries the sign-in alone: it has no token, so sign-in sends no bearer.
    property QmlRequestFactory _signInFactory: QmlRequestFactory {}

    Connections {
        target: auth.requestFactory
        function onPostInit() { auth._signInFactory.init(auth.requestFactory.settings, auth.requestFactory.baseUrl) }
    }

    function login(username, password, onSuccess, onError, checkToken) {
        var params = _complete({
            "properties": [{ "username": username }, { "password": password }, { "secureClear": true }],
            "resultType": "Netquery",
            "getResponseBodyOnOrvoError": true
        })
        _signInFactory.post("/auth/new", undefined, undefined, function (reply) {
            _readTokens(reply)
            if (typeof checkToken === "function" && !checkToken(tokenPayload))
                return
            Viewkit.Bl.cache.fillFromServer(function () {
                console.debug("Данные загружены")
                if (typeof onSuccess === "function")
                    onSuccess()
            }, function (error) {
                if (typeof onError === "function")
                    onError(error)
            })
        }, onError, params)
    }

    function expand(onSuccess, onError) {
        postDirectly("/auth/expand", undefined, function (reply) {
            _readTokens(reply)
            if (typeof onSuccess === "function")
                onSuccess()
        }, onError, { "resultType": "Netquery" })
    }

    function revoke(onSuccess, onError) {
        postDirectly("/auth/revoke", undefined, function (response) {
            requestFactory.token.clear()
            if (typeof onSuccess === "function")
                onSuccess(response)
        }, onError)
    }

    function logout(onSuccess, onError) {
        post("logout", emptyRequest, function (response) {
            requestFactory.token.clear()
            if (typeof onSuccess === "function")
                onSuccess(response)
        }, onError)
    }

    function prolong(onSuccess, onError) {
        post("prolong", emptyRequest, onSuccess, onError)
    }

    function resetToken() {
        requestFactory.token.clear()
        tokenPayload = undefined
    }

    function _readTokens(reply) {
        var token = requestFactory.token
        reply.getSecureResponseBody(token)
        var payload = Certkit.getTokenPeyload(token)
        tokenPayload = payload ? JSON.parse(payload) : undefined
        var me = Viewkit.Bl.cache.me
        if (tokenPayload) {
            me.id = tokenPayload.pid
            me.groupId = tokenPayload.gid
            me.role = tokenPayload.rol
        }
        // A server that issues one token for both uses is served the same.
        if (!reply.getOrvoToken(serverToken))
            serverToken.reset(token)
    }
}

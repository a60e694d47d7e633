import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Netquery 1.0
import Tarvik.Nuvex.Orvo.Certkit 1.0
import Tarvik.Nuvex.Orvo.Toolbelt 1.0

TestCase {
    name: "Netquery"

    NetqueryFactory { id: factory; baseUrl: peerUrl }
    QmlSecureString { id: bearer }
    QmlSecureString { id: serverToken }

    // Runs `request` asynchronously and returns what the callback got.
    function runAsync(request, verb) {
        var outcome = { done: false }
        request[verb](function (code) { outcome.done = true; outcome.code = code })
        tryVerify(function () { return outcome.done }, 10000)
        return outcome
    }

    function test_post_with_bearer_from_a_secure_string() {
        bearer.resetByCopy("local-token-ä")
        var request = factory.create()
        request.pathQuery = "/echo"
        request.setBearerAuthToken(bearer)
        request.addRequestHeader("X-Custom", "v")
        request.requestBody = "{\"x\":1}"
        var outcome = runAsync(request, "post")
        compare(outcome.code, 200)
        verify(request.error.success)
        compare(request.resultCode, 200)
        compare(request.responseHeaders["X-Echo-Authorization"], "Bearer local-token-ä")
        compare(request.responseHeaders["X-Echo-Method"], "POST")
        compare(request.responseHeaders["X-Echo-X-Custom"], "v")
        compare(request.responseBody.toString(), "{\"x\":1}")
        request.destroy()
    }

    function test_server_token_kept_in_a_secure_string() {
        var request = factory.create()
        request.pathQuery = "/status?code=200&header=X-ORVO-Token:server-tok"
        runAsync(request, "get")
        verify(request.getOrvoToken(serverToken))
        compare(serverToken.str(), "server-tok")
        request.destroy()

        // The header name must match exactly.
        var lower = factory.create()
        lower.pathQuery = "/status?code=200&header=x-orvo-token:other"
        runAsync(lower, "get")
        verify(!lower.getOrvoToken(serverToken))
        compare(serverToken.str(), "server-tok")
        lower.destroy()
    }

    function test_http_error_keeps_headers_and_body() {
        var request = factory.create()
        request.pathQuery = "/status?code=404&header=X-ORVO-Error-Code:7"
        var outcome = runAsync(request, "get")
        compare(outcome.code, 0)
        verify(!request.error.success)
        compare(request.error.category, "http")
        compare(request.error.code, 404)
        verify(request.error.diagnosticMessage.length > 0)
        compare(request.responseHeaders["X-ORVO-Error-Code"], "7")
        compare(request.responseBody.toString(), "status 404")
        request.destroy()
    }

    function test_sync_runs() {
        var request = factory.create()
        request.pathQuery = "/status?code=201"
        request.getSync()
        compare(request.resultCode, 201)
        verify(request.error.success)
        var body = Qt.createQmlObject('import Tarvik.Nuvex.Orvo.Certkit 1.0; QmlSecureString {}', this)
        body.resetByCopy("old")
        request.pathQuery = "/status?code=500"
        request.postSync()
        verify(!request.error.success)
        compare(request.error.code, 500)
        compare(request.responseBody.toString(), "")
        request.getSecureResponseBody(body)
        verify(body.empty)
        body.destroy()
        request.destroy()
    }

    function test_interrupt() {
        var request = factory.create()
        request.pathQuery = "/stall?after=5"
        var outcome = { done: false }
        request.get(function (code) { outcome.done = true; outcome.code = code })
        wait(200)
        request.interrupt()
        tryVerify(function () { return outcome.done }, 10000)
        verify(!request.error.success)
        compare(outcome.code, 0)
        request.destroy()
    }

    function test_response_file() {
        var request = factory.create()
        request.pathQuery = "/big?size=100000"
        request.responseFilePath = tempDir + "/a/b/body.bin"
        runAsync(request, "get")
        verify(request.error.success)
        compare(request.responseBody.byteLength, 0)
        // 100000 bytes are 133336 characters of Base64.
        compare(Utils.readBinaryFileAsBase64(tempDir + "/a/b/body.bin").length, 133336)
        request.destroy()

        // A folder where the file should be: "iostream" 1, callback with 0.
        var blocked = factory.create()
        blocked.pathQuery = "/big?size=10"
        blocked.responseFilePath = tempDir + "/a"
        var outcome = runAsync(blocked, "get")
        compare(outcome.code, 0)
        compare(blocked.error.category, "iostream")
        compare(blocked.error.code, 1)
        blocked.destroy()
    }

    function test_request_file_that_cannot_be_read_is_not_sent() {
        var request = factory.create()
        request.pathQuery = "/echo"
        request.requestBody = "body"
        request.requestFilePath = tempDir + "/missing.bin"
        var outcome = runAsync(request, "post")
        compare(outcome.code, 0)
        compare(request.error.category, "iostream")
        compare(request.resultCode, 0)
        request.destroy()
    }

    function test_proxy_with_basic_auth() {
        var proxied = Qt.createQmlObject('import Tarvik.Nuvex.Orvo.Netquery 1.0; NetqueryFactory {}', this)
        proxied.baseUrl = peerUrl
        proxied.settings.useProxy = true
        proxied.settings.proxy.address = "127.0.0.1"
        proxied.settings.proxy.port = proxyPort
        proxied.settings.proxy.username = proxyUser
        proxied.settings.proxy.password = proxyPassword
        var request = proxied.create()
        request.pathQuery = "/status?code=200"
        compare(runAsync(request, "get").code, 200)
        request.destroy()

        proxied.settings.proxy.password = "wrong"
        var refused = proxied.create()
        refused.pathQuery = "/status?code=200"
        compare(runAsync(refused, "get").code, 0)
        compare(refused.error.category, "http")
        // tinyproxy answers wrong credentials with 401.
        verify(refused.error.code === 407 || refused.error.code === 401)
        refused.destroy()
        proxied.destroy()
    }

    function test_collected_while_running() {
        var request = factory.create()
        request.pathQuery = "/stall?after=5"
        var called = false
        request.get(function () { called = true })
        wait(100)
        request.destroy()
        wait(300)
        verify(!called)
    }

    function test_uncreatable_types() {
        var types = ["Netquery", "Settings", "ProxySettings", "NetqueryError"]
        for (var i = 0; i < types.length; ++i) {
            var message = ""
            try {
                Qt.createQmlObject('import Tarvik.Nuvex.Orvo.Netquery 1.0; ' + types[i] + ' {}', this)
            } catch (e) {
                message = e.qmlErrors[0].message
            }
            compare(message, types[i] + " uncreatable")
        }
    }

    function test_token_payload_and_my_store() {
        var token = Qt.createQmlObject('import Tarvik.Nuvex.Orvo.Certkit 1.0; QmlSecureString {}', this)
        token.resetByCopy(localToken)
        var payload = JSON.parse(Certkit.getTokenPeyload(token))
        compare(payload.pid, "p-7")
        compare(payload.rol, "USER")
        token.destroy()

        var store = Qt.createQmlObject('import Tarvik.Nuvex.Orvo.Certkit 1.0; CertStore {}', this)
        store.name = "MY"
        tryVerify(function () { return !store.loading }, 10000)
        compare(store.certs.length, 1)
        compare(store.certs[0].privateKeyInfo.containerName, "c-user256")
        compare(store.certs[0].commonName, "Иванов Иван Иванович")
        verify(store.certs[0].certificateChain.length >= 2)

        var model = Qt.createQmlObject('import Tarvik.Nuvex.Orvo.Certkit 1.0; CertificateChainModel {}', this)
        model.chain = store.certs[0].certificateChain
        compare(model.rowCount(), 1)
        model.destroy()

        var dialog = Qt.createQmlObject('import Tarvik.Nuvex.Orvo.Certkit 1.0; CertDialog {}', this)
        dialog.base64Cert = store.certs[0].base64Cert
        compare(dialog.base64Cert, store.certs[0].base64Cert)
        dialog.open()
        dialog.destroy()
        store.destroy()
    }
}

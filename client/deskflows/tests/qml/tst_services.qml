import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

TestCase {
    id: testCase
    name: "Services"

    function test_factories_and_targets() {
        var local = Deskflows.Services.requestFactory
        var server = Deskflows.Services.soapgate.requestFactory
        var fias = Deskflows.Services.fias.requestFactory
        verify(local !== server && server !== fias && local !== fias)
        compare(server.settings.userAgent, "orvo_client")
        compare(server.settings.connectTimeoutSeconds, 20)
        compare(server.settings.timeoutSeconds, 120)
        compare(fias.settings.userAgent, "orvo_client")
        verify(Deskflows.Services.fias.logEnabled)
        var onLocal = ["auth", "clientCrypto", "event", "monit", "settings", "workflow"]
        // The platform's own paths, which the local core service does not serve.
        var onServer = ["admin", "sign", "journal", "xsdDownload",
                        "crypto", "data", "monitX", "settingsX", "workflowX", "task", "fileServer", "userManagement", "statistics"]
        for (var i = 0; i < onLocal.length; ++i)
            verify(Deskflows.Services[onLocal[i]].requestFactory === local, onLocal[i])
        for (var j = 0; j < onServer.length; ++j)
            verify(Deskflows.Services[onServer[j]].requestFactory === server, onServer[j])
        verify(Deskflows.Services.push.serverRequestFactory === server)
        var clientTargets = ["clientCrypto", "event", "monit", "settings", "workflow"]
        for (var k = 0; k < clientTargets.length; ++k)
            compare(Deskflows.Services[clientTargets[k]].target, "client", clientTargets[k])
        compare(Deskflows.Services.auth.target, "")
        compare(Deskflows.Services.crypto.target, "")
    }

    function test_log_switch_reaches_administration() {
        verify(!Deskflows.Services.admin.logEnabled)
        Deskflows.Services.logEnabled = true
        verify(Deskflows.Services.admin.logEnabled)
        verify(Deskflows.Services.userManagement.logEnabled)
        verify(!Deskflows.Services.crypto.logEnabled)
        Deskflows.Services.logEnabled = false
        verify(!Deskflows.Services.userManagement.logEnabled)
    }

    function test_a_new_server_token_reaches_the_server_factory() {
        var server = Deskflows.Services.soapgate.requestFactory
        Deskflows.Services.auth.serverToken.resetByCopy("renewed-token")
        compare(server.token.str(), "renewed-token")
        Deskflows.Services.auth.serverToken.clear()
        verify(server.token.empty)
        verify(Deskflows.Services.fias.requestFactory.token.empty)
    }

    function test_address_register_failures_carry_their_header() {
        var fias = Deskflows.Services.fias
        fias.requestFactory.baseUrl = peerUrl
        fias.baseUrl = "/reply?status=502&body=fias-down&x="
        var done = false
        fias.getRegions("Моск", undefined, function () { done = true })
        tryVerify(function () { return done }, 10000)
        fias.baseUrl = "/orvo/fias"
        tryVerify(function () { return processLog.text().indexOf("Ошибка при обращении к сервису ФИАС:\nHTTP request error, 'code': 502") >= 0 }, 5000)
    }
}

import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

TestCase {
    id: testCase
    name: "NetworkSettings"
    when: windowShown
    width: 600
    height: 500

    // A shown window, so that the result labels are visible for real.
    Window {
        id: window
        width: 600
        height: 450
        visible: true
    }

    Component {
        id: widgetComponent
        Viewkit.NetworkSettingsWidget { width: 560; height: 400 }
    }

    function check(url) {
        var w = createTemporaryObject(widgetComponent, window.contentItem)
        w.setData(url, {"connect_timeout_sec": 5, "timeout_sec": 10})
        w.checkButton.clicked()
        tryVerify(function () { return w.successLabel.visible || w.failureLabel.visible }, 20000)
        verify(!w.busyScreen.visible)
        return w
    }

    function test_established() {
        verify(httpPeerUrl !== "")
        var w = check(httpPeerUrl)
        verify(w.successLabel.visible, w.failureLabel.text)
        verify(!w.failureLabel.visible)
    }

    // The platform's web server answers its root: the check passes.
    function test_platformEstablished() {
        verify(platformUrl !== "")
        var w = check(platformUrl)
        verify(w.successLabel.visible, w.failureLabel.text)
        verify(!w.failureLabel.visible)
    }

    function test_answer404() {
        var w = check(httpPeerUrl + "no-such-folder/")
        verify(w.failureLabel.visible)
        verify(!w.successLabel.visible)
        compare(w.failureLabel.text, "Ошибка подключения (404 - не найдено)")
    }

    function test_closedPort() {
        var w = check(closedPortUrl)
        verify(w.failureLabel.visible)
        // The transfer error in Russian, never libcurl's English wording.
        compare(w.failureLabel.text, "Ошибка подключения (Не удается подключиться к серверу)")
    }

    function test_dataAndValidation() {
        var w = createTemporaryObject(widgetComponent, window.contentItem)
        w.connectTimeoutField.text = ""
        w.timeoutField.text = ""
        w.setData("https://orvo.example", undefined, "")
        var data = w.getData()
        compare(data.server_url, "https://orvo.example")
        compare(data.httpSettings.connect_timeout_sec, 20)
        compare(data.httpSettings.timeout_sec, 120)
        compare(data.httpSettings.user_agent, "orvo_client")
        verify(data.httpSettings.keep_alive)
        w.connectTimeoutField.text = "0"
        verify(!w.validate())
        w.connectTimeoutField.text = "100000"
        verify(!w.validate())
        w.connectTimeoutField.text = "30"
        w.timeoutField.text = "60"
        verify(w.validate())
        w.serverUrlField.text = ""
        verify(!w.validate())
        w.setData("https://orvo.example", {"use_proxy": true, "proxy": {"address": "proxy.local", "port": 3128, "username": "u"}})
        data = w.getData()
        verify(data.httpSettings.use_proxy)
        compare(data.httpSettings.proxy, {"address": "proxy.local", "port": 3128, "username": "u", "password": ""})
    }
}

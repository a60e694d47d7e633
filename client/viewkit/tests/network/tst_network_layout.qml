import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.2
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Testing 1.0
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

// The connection settings dialog as a person sees it: at every size from
// its minimum up, with the proxy on or off and with a long result text, no
// two fields lie on one another and none is cut off.
TestCase {
    id: testCase
    name: "NetworkSettingsLayout"
    when: windowShown

    Component {
        id: dialogComponent
        Viewkit.NetworkSettingsDialog { version: "1.2.3.4"; helpUrl: "https://orvo.example/help" }
    }

    function test_no_overlap_data() {
        var longText = "Ошибка подключения (Failed to connect to 127.0.0.1 port 9: Couldn't connect to server)"
        return [
            { tag: "proxy off", proxy: false, failure: "" },
            { tag: "proxy on", proxy: true, failure: "" },
            { tag: "proxy on, long failure text", proxy: true, failure: longText },
        ]
    }

    function test_no_overlap(row) {
        var dialog = createTemporaryObject(dialogComponent, testCase)
        dialog.setNetworkSettings("https://orvo.example", {
            "use_proxy": row.proxy, "proxy": { "address": "proxy.local", "port": 3128, "username": "u", "password": "p" } })
        if (row.failure !== "") {
            dialog.widget.failureLabel.text = row.failure
            dialog.widget.failureLabel.visible = true
        }
        var proxy = dialog.widget.proxySettings
        // The group holds its fields: the password field ends inside it.
        var password = findChild(proxy, "password")
        var bottom = password.mapToItem(proxy, 0, password.height).y
        verify(bottom <= proxy.height, "password field ends at " + bottom + " of " + proxy.height)
        var widths = [dialog.minimumWidth, dialog.minimumWidth + 37, 500, 700, 1100]
        for (var i = 0; i < widths.length; ++i) {
            dialog.width = widths[i]
            // The minimum height follows the wrapped texts of the width.
            waitForRendering(dialog.contentItem)
            var heights = [dialog.minimumHeight, dialog.minimumHeight + 250]
            for (var j = 0; j < heights.length; ++j) {
                dialog.height = heights[j]
                waitForRendering(dialog.contentItem)
                var size = widths[i] + "x" + heights[j]
                compare(dialog.height, heights[j], size)
                compare(Layout.overlaps(dialog.contentItem), [], size)
                compare(Layout.cutOff(dialog.contentItem), [], size)
            }
        }
    }

    // The checks themselves see a field that lies on another, one that the
    // window cuts off, a text drawn past its box and a button whose label is
    // elided; a text that elides by design is no fault.
    Window {
        id: window
        width: 300
        height: 200
        visible: true
    }
    Component {
        id: badLayout
        Item {
            width: 200
            height: 100
            Text { objectName: "first"; text: "Адрес:" }
            Text { objectName: "second"; x: 10; y: 5; text: "Порт:" }
            Text { objectName: "third"; x: 190; y: 60; text: "Пароль:" }
            Text { objectName: "elided"; x: 100; y: 30; width: 20; elide: Text.ElideRight; text: "Обновить" }
            Text { objectName: "spilled"; x: 140; y: 30; width: 20; text: "Обновить" }
            T.Button {
                objectName: "narrowButton"
                x: 60; y: 70; width: 30; height: 20
                text: "Обновить"
                contentItem: Text { text: parent.text; elide: Text.ElideRight }
            }
            Text { objectName: "hidden"; visible: false; text: "Пароль:" }
        }
    }

    function test_checks_see_faults() {
        var item = createTemporaryObject(badLayout, window.contentItem)
        compare(Layout.overlaps(item), ["first / second"])
        compare(Layout.cutOff(item), ["third", "spilled", "narrowButton"])
    }
}

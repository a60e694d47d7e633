import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

// On a real display the platform theme has a font of its own: plain texts
// and the controls of every kind of window still show the application's
// one font.
TestCase {
    id: testCase
    name: "OneFont"
    when: windowShown

    Component {
        id: dialog
        Controls.Dialog { width: 300; height: 200 }
    }
    Component {
        id: mainWindow
        Controls.ApplicationWindow { width: 300; height: 200; visible: true }
    }
    Component {
        id: content
        Column {
            Text { objectName: "plain"; text: "Адрес:" }
            Controls.Label { objectName: "label"; text: "Порт:" }
            Controls.PushButton { objectName: "button"; text: "Проверка подключения" }
            Controls.CheckBox { objectName: "check"; text: "Прокси-сервер" }
            Controls.TextField { objectName: "field"; text: "proxy.local" }
        }
    }

    function test_one_font_data() {
        return [{ tag: "dialog", window: dialog }, { tag: "main window", window: mainWindow }]
    }

    function test_one_font(row) {
        var window = createTemporaryObject(row.window, testCase)
        var column = content.createObject(window.contentItem)
        var plain = findChild(column, "plain")
        compare(plain.font.family, Qt.application.font.family)
        var names = ["label", "button", "check", "field"]
        for (var i = 0; i < names.length; ++i) {
            var item = findChild(column, names[i])
            compare(item.font.family, plain.font.family, names[i])
            compare(item.font.pointSize, plain.font.pointSize, names[i])
        }
    }
}

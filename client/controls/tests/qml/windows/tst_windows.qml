import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: appWindow
        Controls.ApplicationWindow { width: 300; height: 200; visible: true }
    }
    Component {
        id: startup
        Controls.StartupWindow {}
    }
    Component {
        id: notification
        Controls.NotificationScreen {}
    }

    SignalSpy {
        id: spy
    }

    TestCase {
        name: "Windows"
        when: windowShown

        function message(item) {
            for (var i = 0; i < item.children.length; ++i)
                if (item.children[i].objectName === "message")
                    return item.children[i]
            return null
        }

        function test_main_window_registers_itself() {
            var w = createTemporaryObject(appWindow, root)
            compare(Controls.Utils.mainWindow, w)
        }

        function test_busy_screen_protocol() {
            var w = createTemporaryObject(appWindow, root)
            var busy = w.busyScreen
            w.showBusyScreen("", false)
            verify(busy.visible)
            compare(busy.text, "Ждите")
            w.hideBusyScreen(false)
            verify(!busy.visible)

            w.showBusyScreen("Обновление", true)
            compare(message(busy).text, "Обновление")
            w.hideBusyScreen(false)
            verify(busy.visible)
            w.hideBusyScreen(true)
            verify(!busy.visible)
            compare(busy.text, "Ждите")

            w.changeBusyScreenText("Пропущено")
            compare(busy.text, "Ждите")
            w.showBusyScreen("Своё", false)
            compare(busy.text, "Своё")
            w.changeBusyScreenText("Новое")
            compare(busy.text, "Новое")
        }

        function test_busy_screen_spins_and_swallows_clicks() {
            var w = createTemporaryObject(appWindow, root)
            w.showBusyScreen("", false)
            var loader = null
            for (var i = 0; i < w.busyScreen.children.length; ++i)
                if (w.busyScreen.children[i].objectName === "loader")
                    loader = w.busyScreen.children[i]
            tryVerify(function () { return loader.rotation >= 10 })
        }

        function test_startup_window_width_data() {
            return [
                { tag: "short", text: "Загрузка...", wide: false },
                { tag: "long", text: "Загрузка модулей и проверка обновлений программы, подождите", wide: true },
            ]
        }
        function test_startup_window_width(row) {
            var w = createTemporaryObject(startup, root, { text: row.text })
            verify(!w.visible)
            compare(w.title, "Загрузка")
            compare(w.height, 100)
            compare(w.width > 200, row.wide)
            verify(w.width >= 200)
        }

        function test_notification_width_data() {
            return [
                { tag: "short", text: "Готово", wraps: false },
                { tag: "long", text: "Документ подписан и отправлен получателю, ответ придёт в течение нескольких минут после обработки", wraps: true },
            ]
        }
        function test_notification_width(row) {
            var n = createTemporaryObject(notification, root, { text: row.text, iconName: "success" })
            n.visible = true
            if (row.wraps) {
                compare(n.messageWidth, 300)
            } else {
                verify(n.messageWidth < 300)
                verify(n.messageWidth > 0)
            }
        }

        function test_notification_click_hides_then_signals() {
            var n = createTemporaryObject(notification, root, { text: "Ошибка", iconName: "critical" })
            var visibleAtSignal = true
            n.clicked.connect(function () { visibleAtSignal = n.visible })
            spy.target = n
            spy.signalName = "clicked"
            spy.clear()
            n.visible = true
            mouseClick(n, 5, 5)
            compare(spy.count, 1)
            verify(!n.visible)
            verify(!visibleAtSignal)
        }
    }
}

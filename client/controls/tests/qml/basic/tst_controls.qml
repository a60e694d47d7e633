import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: pushButton
        Controls.PushButton { text: "Кнопка" }
    }
    Component {
        id: linkButton
        Controls.LinkButton { text: "Ссылка" }
    }
    Component {
        id: switchControl
        Controls.Switch {}
    }
    Component {
        id: toolTip
        Controls.ToolTip {}
    }
    Component {
        id: progressBar
        Controls.ProgressBar { width: 200 }
    }
    Component {
        id: checkBox
        Controls.CheckBox { text: "Флажок"; tristate: true }
    }
    Component {
        id: radio
        Controls.RadioButton { text: "Вариант" }
    }
    Component {
        id: tabs
        Controls.TabBar {
            width: 300
            Controls.TabButton { text: "Первая" }
            Controls.TabButton { text: "Вторая" }
        }
    }
    Component {
        id: list
        Controls.ListView {
            width: 200
            height: 100
            delegate: Controls.SimpleListViewDelegate {
                Text { text: modelData; Layout.preferredHeight: 30 }
            }
        }
    }
    Component {
        id: subMenuHost
        Controls.Menu {
            property alias entry: entry
            Controls.SubMenuItem {
                id: entry
                text: "Ещё"
                Controls.Menu {
                    Controls.MenuItem { text: "Пункт" }
                }
            }
        }
    }

    SignalSpy {
        id: spy
    }

    Component {
        id: comboBox
        Controls.ComboBox { width: 150; model: ["Один"] }
    }
    Component {
        id: tabButton
        Controls.TabButton { width: 120; height: 30; text: "Вкладка" }
    }

    TestCase {
        name: "Controls"
        when: windowShown

        // A control reached by Tab shows a mark that it lacks without focus.
        function test_focus_marks_data() {
            return [
                { tag: "push button", component: pushButton,
                  mark: function (c) { return c.background.border.width === 2 } },
                { tag: "link button", component: linkButton, mark: function (c) { return c.background.visible } },
                { tag: "combo box", component: comboBox,
                  mark: function (c) { return c.background.border.width === 2 } },
                { tag: "tab button", component: tabButton,
                  mark: function (c) { return c.background.children[1].visible } },
            ]
        }
        function test_focus_marks(row) {
            var control = createTemporaryObject(row.component, root, { x: 10, y: 10 })
            verify(!row.mark(control))
            control.forceActiveFocus(Qt.TabFocusReason)
            verify(control.visualFocus)
            verify(row.mark(control), "no focus mark")
        }

        function findByName(item, name) {
            if (item.objectName === name)
                return item
            var kids = item.children
            for (var i = 0; i < kids.length; ++i) {
                var found = findByName(kids[i], name)
                if (found)
                    return found
            }
            return null
        }

        function test_push_button_palette_follows_state() {
            var b = createTemporaryObject(pushButton, root)
            compare(b.background.color, "#788495")
            b.accent = true
            compare(b.background.color, "#f7a53a")
            compare(b.background.border.color, "#e69c3a")
            mouseMove(b, b.width / 2, b.height / 2)
            tryCompare(b, "hovered", true)
            compare(b.background.color, "#f9980a")
            mousePress(b)
            compare(b.background.color, "#f4892a")
            mouseRelease(b)
            b.checkable = true
            b.checked = true
            compare(b.background.color, "#f4892a")
            b.textColorChecked = "black"
            compare(b.contentItem.color, "#000000")
            verify(b.implicitWidth >= 84)
        }

        function test_link_button_opens_once_per_click() {
            desktopOpens.clear()
            var b = createTemporaryObject(linkButton, root)
            spy.target = b
            spy.signalName = "clicked"
            spy.clear()
            mouseClick(b)
            compare(spy.count, 1)
            compare(desktopOpens.count, 0)
            b.url = "https://example.org/help"
            mouseClick(b)
            mouseClick(b)
            compare(desktopOpens.count, 2)
            compare(desktopOpens.urls[0], "https://example.org/help")
            compare(b.textColor, b.defaultTextColor)
        }

        function test_switch_texts_data() {
            return [
                { tag: "checked", checked: true, showText: true, text: "Да" },
                { tag: "unchecked", checked: false, showText: true, text: "Нет" },
                { tag: "blank", checked: true, showText: false, text: "" },
            ]
        }
        function test_switch_texts(row) {
            var s = createTemporaryObject(switchControl, root, { checked: row.checked, showText: row.showText })
            compare(findByName(s.indicator, "knobText").text, row.text)
        }

        function test_switch_toggles_by_click() {
            var s = createTemporaryObject(switchControl, root)
            mouseClick(s)
            verify(s.checked)
            mouseClick(s)
            verify(!s.checked)
        }

        function test_tool_tip_width_data() {
            var longText = "Подсказка шире двухсот пикселей"
            return [
                { tag: "no limit", maximumWidth: 0, text: longText, wraps: false },
                { tag: "limit 200", maximumWidth: 200, text: longText, wraps: true },
            ]
        }
        function test_tool_tip_width(row) {
            var t = createTemporaryObject(toolTip, root, { text: row.text, maximumWidth: row.maximumWidth })
            t.open()
            tryCompare(t, "opened", true)
            if (row.wraps) {
                compare(t.contentItem.width, 200)
                verify(t.contentItem.lineCount > 1)
            } else {
                verify(t.contentItem.width > 200)
                compare(t.contentItem.lineCount, 1)
            }
            t.close()
        }

        function test_progress_bar_half() {
            var p = createTemporaryObject(progressBar, root, { from: 0, to: 100, value: 50 })
            var bar = findByName(p.contentItem, "bar")
            compare(bar.width, p.contentItem.width / 2)
            p.indeterminate = true
            verify(findByName(p.contentItem, "runner").visible)
            verify(!bar.visible)
        }

        function test_check_box_states() {
            var c = createTemporaryObject(checkBox, root)
            compare(c.indicator.color, "#ffffff")
            mouseClick(c)
            compare(c.checkState, Qt.PartiallyChecked)
            mouseClick(c)
            compare(c.checkState, Qt.Checked)
            compare(c.indicator.border.color, "#f7a53a")
        }

        // A box reached by Tab shows its focus ring; a click does not.
        function test_check_box_focus_ring() {
            var before = createTemporaryObject(pushButton, root)
            var c = createTemporaryObject(checkBox, root, { y: 60 })
            compare(c.background.objectName, "focusRing")
            verify(!c.background.visible)
            before.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(c.activeFocus)
            verify(c.background.visible)
            keyClick(Qt.Key_Space)
            compare(c.checkState, Qt.PartiallyChecked)
            before.forceActiveFocus()
            mouseClick(c)
            verify(!c.background.visible)
        }

        // So does a button: its border is wider and darker.
        function test_push_button_focus_border() {
            var before = createTemporaryObject(checkBox, root)
            var b = createTemporaryObject(pushButton, root, { y: 60 })
            compare(b.background.border.width, 1)
            before.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(b.activeFocus)
            compare(b.background.border.width, 2)
            compare(b.background.border.color, "#2c3d55")
            var clicks = 0
            b.clicked.connect(function () { ++clicks })
            keyClick(Qt.Key_Space)
            compare(clicks, 1)
        }

        function test_radio_ring() {
            var r = createTemporaryObject(radio, root)
            compare(r.indicator.border.width, 1)
            mouseClick(r)
            verify(r.checked)
            compare(r.indicator.border.width, 5)
        }

        function test_tab_bar_switches_tabs() {
            var t = createTemporaryObject(tabs, root)
            compare(t.currentIndex, 0)
            mouseMove(t.itemAt(1), 5, 5)
            mouseClick(t.itemAt(1))
            compare(t.currentIndex, 1)
            compare(t.itemAt(1).contentItem.color, "#000000") // hovered
        }

        function test_list_selects_pressed_row() {
            var l = createTemporaryObject(list, root, { model: ["a", "b", "c", "d", "e", "f"] })
            l.currentIndex = -1
            waitForRendering(l)
            mouseClick(l, 20, 45)
            compare(l.currentIndex, 1)
            verify(l.currentItem.selected)
            verify(l.rightMargin > 0)
        }

        function test_sub_menu_opens_to_the_left_near_the_edge_data() {
            return [
                { tag: "room on the right", windowWidth: 600, left: false },
                { tag: "near the right edge", windowWidth: 200, left: true },
            ]
        }
        function test_sub_menu_opens_to_the_left_near_the_edge(row) {
            Controls.Utils.mainWindow = { width: row.windowWidth, contentItem: root }
            var m = createTemporaryObject(subMenuHost, root, { x: 10, y: 10 })
            m.open()
            tryCompare(m, "opened", true)
            var entry = m.entry
            var nested = entry.subMenu
            entry.checked = true
            tryCompare(nested, "opened", true)
            compare(nested.x < 0, row.left, "x " + nested.x)
            entry.checked = false
            tryCompare(nested, "visible", false)
            verify(m.visible)
            Controls.Utils.mainWindow = undefined
        }
    }
}

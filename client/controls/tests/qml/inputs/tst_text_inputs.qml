import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: textField
        Controls.TextField { width: 200 }
    }
    Component {
        id: textArea
        Controls.TextArea { width: 200; height: 80 }
    }
    Component {
        id: searchField
        Controls.SearchTextField { width: 200 }
    }
    Component {
        id: limitedArea
        Controls.LimitedTextArea { width: 200; height: 100 }
    }
    Component {
        id: collapsible
        Controls.HtmlCollapsible { width: 300 }
    }

    TextEdit {
        id: clipboardSource
        visible: false
    }
    Controls.PushButton {
        id: elsewhere
        y: 300
        text: "Далее"
    }
    SignalSpy {
        id: spy
    }

    TestCase {
        name: "TextInputs"
        when: windowShown

        function childNamed(item, name) {
            for (var i = 0; i < item.children.length; ++i)
                if (item.children[i].objectName === name)
                    return item.children[i]
            return null
        }

        function putOnClipboard(text) {
            clipboardSource.text = text
            clipboardSource.selectAll()
            clipboardSource.copy()
        }

        function leave(input) {
            input.forceActiveFocus()
            elsewhere.forceActiveFocus()
        }

        function test_clean_up_when_editing_finishes_data() {
            return [
                { tag: "blanks and a tab", echoMode: TextInput.Normal, text: "  один\tдва  ", result: "один два" },
                { tag: "runs inside", echoMode: TextInput.Normal, text: "а   б \t в", result: "а б в" },
                { tag: "password kept as typed", echoMode: TextInput.Password, text: " pa  ss\t", result: " pa  ss\t" },
                { tag: "password shown on edit kept", echoMode: TextInput.PasswordEchoOnEdit, text: " x ", result: " x " },
            ]
        }
        function test_clean_up_when_editing_finishes(row) {
            var f = createTemporaryObject(textField, root, { echoMode: row.echoMode })
            f.forceActiveFocus()
            f.text = row.text
            keyClick(Qt.Key_Return)
            compare(f.text, row.result)
            f.text = row.text
            leave(f)
            compare(f.text, row.result)
        }

        // Tab and Shift+Tab leave a multi-line input for the next and the
        // previous field instead of typing a tab.
        function test_tab_leaves_multi_line_inputs_data() {
            return [{ tag: "text area", component: textArea }, { tag: "limited area", component: limitedArea }]
        }
        function holdsFocus(input) {
            return input.activeFocus || (input.textArea !== undefined && input.textArea.activeFocus)
        }
        function test_tab_leaves_multi_line_inputs(row) {
            var before = createTemporaryObject(textField, root, { y: 150 })
            var input = createTemporaryObject(row.component, root, { y: 180 })
            var after = createTemporaryObject(textField, root, { y: 290 })
            before.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(holdsFocus(input))
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Tab)
            verify(after.activeFocus, "Tab goes on")
            compare(input.text, "a")
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(holdsFocus(input))
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(before.activeFocus, "Shift+Tab goes back")
            compare(input.text, "a")
        }

        function test_text_area_folds_line_breaks() {
            var a = createTemporaryObject(textArea, root)
            a.forceActiveFocus()
            a.text = " первая\n\nвторая  "
            leave(a)
            compare(a.text, "первая вторая")
        }

        function test_read_only_menu_offers_only_copy() {
            var f = createTemporaryObject(textField, root, { text: "слово", readOnly: true })
            mouseClick(f, 10, f.height / 2, Qt.RightButton)
            tryCompare(f.menu, "opened", true)
            var items = f.menu.contentModel
            var byName = {}
            for (var i = 0; i < f.menu.count; ++i)
                byName[f.menu.itemAt(i).objectName] = f.menu.itemAt(i)
            verify(!byName.cut.visible)
            verify(!byName.paste.visible)
            verify(byName.copy.visible)
            compare(byName.copy.text, "Копировать\tCtrl+C")
            verify(!byName.copy.enabled)
            f.menu.close()
            f.selectAll()
            verify(byName.copy.enabled)
        }

        function test_menu_paste_announces_itself() {
            putOnClipboard("вставка")
            var f = createTemporaryObject(textField, root)
            spy.target = f
            spy.signalName = "pastePressed"
            spy.clear()
            mouseClick(f, 10, f.height / 2, Qt.RightButton)
            tryCompare(f.menu, "opened", true)
            var paste = f.menu.itemAt(2)
            verify(paste.enabled)
            paste.triggered()
            compare(spy.count, 1)
            compare(f.text, "вставка")
            verify(f.activeFocus)
        }

        function test_search_clear_button() {
            var f = createTemporaryObject(searchField, root)
            var clear = childNamed(f, "clearButton")
            verify(!clear.visible)
            f.text = "поиск"
            verify(clear.visible)
            mouseClick(clear)
            compare(f.text, "")
            verify(!clear.visible)
        }

        function test_limited_area_cuts_what_was_pasted() {
            var a = createTemporaryObject(limitedArea, root, { maximumLength: 10, text: "123456789" })
            a.textArea.forceActiveFocus()
            a.cursorPosition = 9
            putOnClipboard("abc")
            a.textArea.paste()
            compare(a.text, "123456789a")
            compare(a.cursorPosition, 10)
            keyClick(Qt.Key_Z)
            compare(a.text, "123456789a")
        }

        function test_limited_area_clean_up_data() {
            return [
                { tag: "one line", oneLine: true, trim: true, text: "один\nдва", result: "один два" },
                { tag: "trim only", oneLine: false, trim: true, text: "  а \t\tб\nв ", result: "а б\nв" },
                { tag: "neither", oneLine: false, trim: false, text: " а\n", result: " а\n" },
            ]
        }
        function test_limited_area_clean_up(row) {
            var a = createTemporaryObject(limitedArea, root, { convertToOneLine: row.oneLine, trimEnabled: row.trim })
            a.forceActiveFocus()
            verify(a.textArea.activeFocus)
            a.text = row.text
            leave(a.textArea)
            compare(a.text, row.result)
        }

        function test_collapsible_preview_data() {
            return [
                { tag: "no preview", index: -1, expandVisible: false, shown: "abcdefghij" },
                { tag: "preview", index: 4, expandVisible: true, shown: "abcd..." },
            ]
        }
        function test_collapsible_preview(row) {
            var c = createTemporaryObject(collapsible, root, {
                shortTextSuffix: "...", getPreviewIndex: function (t) { return row.index }, text: "abcdefghij" })
            var expand = childNamed(c, "expandButton")
            var collapse = childNamed(c, "collapseButton")
            compare(c.collapsible, row.index !== -1)
            compare(expand.visible, row.expandVisible)
            verify(!collapse.visible)
            compare(c.textArea.getText(0, c.textArea.length), row.shown)
            if (!row.expandVisible)
                return
            mouseClick(expand)
            verify(c.expanded)
            verify(collapse.visible)
            compare(c.textArea.getText(0, c.textArea.length), "abcdefghij")
            mouseClick(collapse)
            compare(c.textArea.getText(0, c.textArea.length), row.shown)
        }
    }
}

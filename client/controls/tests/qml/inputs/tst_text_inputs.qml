import QtQuick 2.15
import QtQuick.Layouts 1.15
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
    // As a form lays it out: a column gives it its preferred height.
    Component {
        id: limitedInColumn
        ColumnLayout {
            width: 300
            height: 200
            property alias area: columnArea
            Controls.LimitedTextArea {
                id: columnArea
                Layout.fillWidth: true
                Layout.preferredHeight: 90
                convertToOneLine: false
            }
            Item { Layout.fillHeight: true }
        }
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

        // The part of the text on show, in the inner area's coordinates.
        function shownPart(a) {
            var flick = a.flickableItem
            return flick.mapToItem(a.textArea, 0, 0, flick.width, flick.height)
        }
        // The cursor lies in the part on show, and that part lies on the
        // text (not on an empty strip past its end).
        function cursorShown(a) {
            var seen = shownPart(a)
            var r = a.textArea.cursorRectangle
            return seen.y >= -0.5 && seen.y + seen.height <= a.textArea.height + 0.5
                    && r.y >= seen.y - 0.5 && r.y + r.height <= seen.y + seen.height + 0.5
        }

        // Ten lines typed into an area a few lines high: it keeps its height,
        // its inner area fills it, and the cursor's line stays on show as the
        // person types, after Ctrl+Home and Ctrl+End and after the wheel.
        function test_limited_area_long_text() {
            var column = createTemporaryObject(limitedInColumn, root)
            var a = column.area
            compare(a.height, 90)
            a.forceActiveFocus()
            for (var line = 1; line <= 10; ++line) {
                keyClick(Qt.Key_S)
                keyClick(String(line % 10))
                if (line < 10)
                    keyClick(Qt.Key_Return)
                compare(a.height, 90)
                verify(a.flickableItem.height >= 90 - a.scrollBarWidth, "the shown part " + a.flickableItem.height)
                verify(cursorShown(a), "line " + line + ": the cursor at " + a.textArea.cursorRectangle.y
                       + ", shown " + JSON.stringify(shownPart(a)))
            }
            verify(a.textArea.height > a.flickableItem.height)
            keyClick(Qt.Key_Home, Qt.ControlModifier)
            compare(a.cursorPosition, 0)
            verify(cursorShown(a), "Ctrl+Home")
            keyClick(Qt.Key_End, Qt.ControlModifier)
            compare(a.cursorPosition, a.length)
            verify(cursorShown(a), "Ctrl+End")
            mouseWheel(a, a.width / 2, a.height / 2, 0, 240)
            tryVerify(function () { return a.flickableItem.contentY === 0 }, 2000, "the wheel scrolls to the top")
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

import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 600
    height: 500

    property var surnames: [{ text: "Иванов" }, { text: "Петров" }, { text: "Сиваков" }, { text: "Смирнов" }, { text: "Кузнецов" }]

    Component {
        id: comboBox
        Controls.ComboBox { width: 150 }
    }
    Component {
        id: searchable
        Controls.SearchableComboBox { width: 200; textRole: "text" }
    }
    Component {
        id: editable
        Controls.EditableComboBox { width: 200; popupTimeout: 20 }
    }
    Component {
        id: multi
        Controls.MultiChoiceComboBox { width: 500; textRole: "text" }
    }
    Controls.PushButton {
        id: elsewhere
        y: 460
    }

    TestCase {
        name: "ComboBoxes"
        when: windowShown

        function named(item, name) {
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = named(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function test_combo_box_roles_and_width() {
            var c = createTemporaryObject(comboBox, root, {
                textRole: "name", model: [{ name: "Короткий" }, { name: "Очень длинное название записи справочника" }] })
            compare(c.displayText, "Короткий")
            mouseClick(c)
            tryCompare(c.popup, "opened", true)
            tryVerify(function () { return c.popupListView.width > c.width })
            compare(c.popupListView.itemAtIndex(1).contentItem.text, "Очень длинное название записи справочника")
            mouseClick(c.popupListView.itemAtIndex(1))
            compare(c.currentIndex, 1)
            var none = createTemporaryObject(comboBox, root, { model: ["а", "б"], invalidCurrentIndexOnCreate: true })
            compare(none.currentIndex, -1)
        }

        function test_search_field_shows_by_count_data() {
            return [{ tag: "3 entries", n: 3, shown: false }, { tag: "5 entries", n: 5, shown: true }]
        }
        function test_search_field_shows_by_count(row) {
            var s = createTemporaryObject(searchable, root, { searchFieldVisibleItems: 5, model: surnames.slice(0, row.n) })
            mouseClick(s)
            tryCompare(s.popup, "opened", true)
            compare(s.searchField.visible, row.shown)
        }

        function test_search_filters_and_chooses_by_model_index() {
            var s = createTemporaryObject(searchable, root, { model: surnames })
            compare(s.currentIndex, 0)
            mouseClick(s)
            tryCompare(s.popup, "opened", true)
            s.searchField.forceActiveFocus()
            s.searchField.text = "ива"
            compare(s.delegateModel.map(function (e) { return e.text }), ["Иванов", "Сиваков"])
            tryVerify(function () { return s.listView.itemAtIndex(1) !== null })
            mouseClick(s.listView.itemAtIndex(1))
            compare(s.currentIndex, 2)
            compare(s.currentText, "Сиваков")
            tryCompare(s.popup, "visible", false)
        }

        function test_short_search_shows_everything() {
            var s = createTemporaryObject(searchable, root, { model: surnames, minLengthSearchField: 3 })
            mouseClick(s)
            tryCompare(s.popup, "opened", true)
            s.searchField.text = "С"
            compare(s.delegateModel.length, 5)
            tryVerify(function () { return s.listView.itemAtIndex(3) !== null })
            mouseClick(s.listView.itemAtIndex(3))
            compare(s.currentIndex, 3)
        }

        function test_empty_model_shows_caption_and_clear_button() {
            var s = createTemporaryObject(searchable, root, { model: surnames, caption: "Выберите", mandatory: false })
            verify(named(s, "clearButton").visible)
            mouseClick(named(s, "clearButton"))
            compare(s.currentIndex, -1)
            compare(s.currentText, "Выберите")
            s.model = surnames
            compare(s.currentIndex, 0)
            s.model = []
            compare(s.currentIndex, -1)
            compare(s.displayText, "Выберите")
            compare(s.find("Петров"), -1)
            s.model = surnames
            compare(s.find("Петров"), 1)
        }

        function test_editable_suggests_after_a_pause() {
            var e = createTemporaryObject(editable, root, { model: ["Москва", "Мурманск"] })
            e.forceActiveFocus()
            e.text = "мур"
            verify(!e.popup.opened)
            tryCompare(e.popup, "opened", true)
            compare(e.delegateModel, ["Мурманск"])
            compare(e.currentIndex, -1)
            keyClick(Qt.Key_Return)
            compare(e.currentIndex, 1)
            compare(e.text, "Мурманск")
            verify(!e.popup.opened)
        }

        function test_editable_exact_text_chosen_at_once() {
            var e = createTemporaryObject(editable, root, { model: ["Москва", "Мурманск"] })
            e.forceActiveFocus()
            e.text = "Москва"
            compare(e.currentIndex, 0)
            wait(60)
            verify(!e.popup.opened)
            elsewhere.forceActiveFocus()
            compare(e.currentIndex, 0)
        }

        function test_editable_free_text_and_keys() {
            var e = createTemporaryObject(editable, root, { model: ["Москва", "Мурманск", "Мытищи"] })
            e.forceActiveFocus()
            e.text = "м"
            tryCompare(e.popup, "opened", true)
            compare(e.listView.currentIndex, 0)
            keyClick(Qt.Key_Up)
            compare(e.listView.currentIndex, 0)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(e.listView.currentIndex, 2)
            keyClick(Qt.Key_Escape)
            verify(!e.popup.opened)
            compare(e.text, "м")
            keyClick(Qt.Key_Escape)
            compare(e.text, "")
            e.text = "Тверь"
            elsewhere.forceActiveFocus()
            compare(e.text, "Тверь")
            compare(e.currentIndex, -1)
        }

        function test_multi_choice_order_and_cancel() {
            var entries = []
            for (var i = 0; i < 12; ++i)
                entries.push({ text: "Запись " + i })
            var m = createTemporaryObject(multi, root, { model: entries, selectedIndexes: [10, 2] })
            compare(m.displayText, "Запись 2; Запись 10")
            mouseClick(m)
            tryCompare(m.popup, "opened", true)
            m.toggle(5, true)
            compare(m.displayText, "Запись 2; Запись 5; Запись 10")
            mouseClick(root, 590, 490)
            tryCompare(m.popup, "visible", false)
            compare(m.selectedIndexes, [10, 2])
            compare(m.displayText, "Запись 2; Запись 10")
            mouseClick(m)
            tryCompare(m.popup, "opened", true)
            m.toggle(2, false)
            m.toggle(0, true)
            mouseClick(named(m.popup.contentItem, "applyButton"))
            compare(m.selectedIndexes, [0, 10])
            verify(!m.popup.visible)
        }

        function test_multi_choice_short_texts_and_emptiness() {
            var entries = [{ text: "Очень длинное первое наименование", short: "Первое" },
                           { text: "Очень длинное второе наименование", short: "Второе" }]
            var m = createTemporaryObject(multi, root, { model: entries, shortTextRole: "short", selectedIndexes: [0, 1] })
            m.width = 120
            compare(m.displayText, "Первое; Второе")
            m.width = 900
            compare(m.displayText, "Очень длинное первое наименование; Очень длинное второе наименование")
            var empty = createTemporaryObject(multi, root, { model: [] })
            verify(!empty.enabled)
            verify(!empty.indicator.visible)
        }
    }
}

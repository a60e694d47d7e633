import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 500
    height: 500

    Component {
        id: dateField
        Controls.DateField { width: 140 }
    }
    Component {
        id: calendar
        Controls.Calendar {}
    }
    Controls.PushButton {
        id: elsewhere
        y: 450
    }
    SignalSpy {
        id: spy
        signalName: "dateChanged"
    }

    TestCase {
        name: "DateField"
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

        function month(index) {
            return Qt.locale().standaloneMonthName(index, Locale.LongFormat)
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function typeInto(f, text) {
            f.forceActiveFocus()
            f.cursorPosition = 0
            typeText(text)
            elsewhere.forceActiveFocus()
        }

        function test_iso_date_of_a_leap_day() {
            var f = createTemporaryObject(dateField, root)
            f.isoDate = "20240229"
            compare(f.date.getFullYear(), 2024)
            compare(f.date.getMonth(), 1)
            compare(f.date.getDate(), 29)
            compare(f.text, "29.02.2024")
            compare(f.formatDate, "29.02.2024")
            verify(!f.isEmpty)
        }

        function test_format_date_drives_the_rest() {
            var f = createTemporaryObject(dateField, root, { format: "yyyy-MM-dd" })
            f.formatDate = "2025-03-01"
            compare(f.isoDate, "20250301")
            compare(f.text, "01.03.2025")
        }

        function test_typed_dates_data() {
            return [
                { tag: "valid", typed: "15032025", iso: "20250315", text: "15.03.2025" },
                { tag: "no such day", typed: "31022024", iso: "nan", text: "31.02.2024" },
            ]
        }
        function test_typed_dates(row) {
            var f = createTemporaryObject(dateField, root)
            typeInto(f, row.typed)
            compare(f.isoDate, row.iso)
            compare(f.text, row.text)
            compare(f.formatDate, row.iso === "nan" ? "nan" : row.text)
        }

        function test_clear_after_a_bad_date() {
            var f = createTemporaryObject(dateField, root, { canClear: true })
            var clear = named(f, "clearButton")
            verify(!clear.visible)
            typeInto(f, "31022024")
            compare(f.isoDate, "nan")
            verify(clear.visible)
            f.clear()
            compare(f.isoDate, "")
            compare(f.formatDate, "")
            compare(f.text, "..")
            verify(f.isEmpty)
            verify(!clear.visible)
        }

        function test_same_date_again_is_signalled() {
            var f = createTemporaryObject(dateField, root)
            typeInto(f, "01032025")
            spy.target = f
            spy.clear()
            f.forceActiveFocus()
            f.selectAll()
            typeText("01032025")
            elsewhere.forceActiveFocus()
            compare(spy.count, 1)
        }

        function test_enter_applies_a_valid_text_only() {
            var f = createTemporaryObject(dateField, root)
            f.forceActiveFocus()
            f.cursorPosition = 0
            typeText("0103")
            keyClick(Qt.Key_Return)
            verify(f.activeFocus)
            typeText("2025")
            keyClick(Qt.Key_Return)
            verify(!f.activeFocus)
            compare(f.isoDate, "20250301")
        }

        function test_calendar_choice_and_invalid_days() {
            var f = createTemporaryObject(dateField, root, {
                validDate: function (d) { return d.getDay() !== 0 } })
            f.isoDate = "20250301"
            mouseClick(named(f, "calendarButton"))
            tryCompare(f.popup, "opened", true)
            var grid = f.calendar.monthGrid
            var sunday = named(grid, "day_20250302")
            mouseClick(sunday)
            compare(f.isoDate, "20250301")
            verify(f.popup.opened)
            mouseClick(named(grid, "day_20250304"))
            compare(f.isoDate, "20250304")
            compare(f.date.getHours(), 0)
            tryCompare(f.popup, "opened", false)
            f.forceActiveFocus()
            f.selectAll()
            typeText("02032025")
            elsewhere.forceActiveFocus()
            compare(f.isoDate, "20250302")
            verify(!f.isValidDate())
        }

        function test_calendar_pages() {
            var c = createTemporaryObject(calendar, root, { selectedDate: new Date(2025, 0, 15) })
            compare(c.title, month(0) + " 2025")
            mouseClick(named(c, "back"))
            compare(c.title, month(11) + " 2024")
            mouseClick(named(c, "forward"))
            mouseClick(named(c, "forward"))
            compare(c.title, month(1) + " 2025")
            mouseClick(named(c, "title"))
            compare(c.mode, c.selectMonthMode)
            compare(c.title, "2025")
            mouseClick(named(c, "title"))
            compare(c.mode, c.selectYearMode)
            compare(c.title, "2017 - 2032")
            mouseClick(named(c, "forward"))
            compare(c.title, "2025 - 2040")
            mouseClick(named(c, "year_3"))
            compare(c.title, "2028")
            mouseClick(named(c, "month_6"))
            compare(c.mode, c.selectDayMode)
            compare(c.title, month(6) + " 2028")
            c.selectedDate = new Date(2025, 4, 9)
            compare(c.title, month(4) + " 2025")
        }

        function test_grid_starts_on_monday() {
            var c = createTemporaryObject(calendar, root, { selectedDate: new Date(2025, 2, 1) })
            var first = c.monthGrid.firstShownDay
            compare(first.getDay(), 1)
            compare(Qt.formatDate(first, "yyyyMMdd"), "20250224")
        }
    }
}

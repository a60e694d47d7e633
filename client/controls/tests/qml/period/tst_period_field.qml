// Runs with the clock at 1 March 2025, 10:00 (a Saturday, first of a month).
import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: periodField
        Controls.PeriodField { width: 300 }
    }
    Component {
        id: periodDialog
        Controls.CustomPeriodDlg {}
    }
    SignalSpy {
        id: spy
        signalName: "periodChanged"
    }

    TestCase {
        name: "PeriodField"
        when: windowShown

        function d(y, m, day, h, min, s) {
            return new Date(y, m - 1, day, h || 0, min || 0, s || 0)
        }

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

        function test_today_is_fixed() {
            compare(Qt.formatDateTime(new Date(), "yyyyMMdd"), "20250301")
        }

        function test_new_field_is_empty() {
            var f = createTemporaryObject(periodField, root)
            compare(f.displayText, "За весь период")
            compare(f.periodRange, "")
            verify(!named(f, "clearButton").visible)
            verify(f.isEmpty)
        }

        function test_set_period_matches_entries_data() {
            return [
                { tag: "today", b: d(2025, 3, 1), e: d(2025, 3, 1, 23, 59, 59), range: "TODAY" },
                { tag: "yesterday over a month end", b: d(2025, 2, 28), e: d(2025, 2, 28, 23, 59, 59), range: "YESTERDAY" },
                { tag: "this week", b: d(2025, 2, 24), e: d(2025, 3, 2, 23, 59, 59), range: "CURRENT_WEEK" },
                { tag: "this month", b: d(2025, 3, 1), e: d(2025, 3, 31, 23, 59, 59), range: "CURRENT_MONTH" },
                { tag: "fifth to fifth", b: d(2025, 2, 5), e: d(2025, 3, 5, 23, 59, 59), range: "OTHER" },
                { tag: "another day", b: d(2025, 2, 20), e: d(2025, 2, 20, 23, 59, 59), range: "OTHER" },
            ]
        }
        function test_set_period_matches_entries(row) {
            var f = createTemporaryObject(periodField, root)
            spy.target = f
            spy.clear()
            f.setPeriod(row.b, row.e)
            compare(f.periodRange, row.range)
            compare(spy.count, 0)
            verify(named(f, "clearButton").visible)
        }

        function test_set_period_ignores_invalid_dates() {
            var f = createTemporaryObject(periodField, root)
            f.setPeriod(new Date(NaN), d(2025, 3, 1))
            f.setPeriod(d(2025, 3, 1), undefined)
            verify(f.isEmpty)
        }

        function test_shown_text_data() {
            return [
                { tag: "one day", b: d(2025, 2, 20), e: d(2025, 2, 20, 23, 59, 59), text: "20.02.2025" },
                { tag: "hours of one day", b: d(2025, 2, 20, 10), e: d(2025, 2, 20, 18),
                  text: "20.02.2025 10:00:00 - 20.02.2025 18:00:00" },
                { tag: "full days", b: d(2025, 2, 20), e: d(2025, 2, 22, 23, 59, 59), text: "20.02.2025 - 22.02.2025" },
            ]
        }
        function test_shown_text(row) {
            var f = createTemporaryObject(periodField, root)
            f.setPeriod(row.b, row.e)
            compare(f.displayText, row.text)
        }

        function test_user_chooses_an_entry_data() {
            return [
                { tag: "week", index: 2, b: d(2025, 2, 24), e: d(2025, 3, 2, 23, 59, 59) },
                { tag: "month", index: 3, b: d(2025, 3, 1), e: d(2025, 3, 31, 23, 59, 59) },
                { tag: "yesterday", index: 1, b: d(2025, 2, 28), e: d(2025, 2, 28, 23, 59, 59) },
            ]
        }
        function test_user_chooses_an_entry(row) {
            var f = createTemporaryObject(periodField, root)
            spy.target = f
            spy.clear()
            mouseClick(f)
            tryCompare(f.popup, "opened", true)
            tryVerify(function () { return f.popupListView.itemAtIndex(row.index) !== null })
            mouseClick(f.popupListView.itemAtIndex(row.index))
            compare(spy.count, 1)
            compare(f.begin.getTime(), row.b.getTime())
            compare(f.end.getTime(), row.e.getTime())
            tryCompare(f.popup, "visible", false)
            mouseClick(named(f, "clearButton"))
            compare(spy.count, 2)
            verify(f.isEmpty)
            compare(f.periodRange, "")
        }

        function test_custom_period_accepted_and_cancelled() {
            var f = createTemporaryObject(periodField, root)
            f.setPeriod(d(2025, 3, 1), d(2025, 3, 1, 23, 59, 59))
            spy.target = f
            spy.clear()
            f.currentIndex = 4
            f.activated(4)
            var dlg = f.customDialog
            verify(dlg.visible)
            compare(dlg.begin.getTime(), d(2025, 3, 1).getTime())
            dlg.reject()
            compare(f.periodRange, "TODAY")
            compare(spy.count, 0)

            f.currentIndex = 4
            f.activated(4)
            dlg = f.customDialog
            dlg.setPeriod(d(2025, 2, 10, 9), d(2025, 2, 12, 17))
            mouseClick(named(dlg.contentItem, "saveButton"))
            compare(spy.count, 1)
            compare(f.periodRange, "")
            compare(f.begin.getTime(), d(2025, 2, 10, 9).getTime())
            compare(f.displayText, "10.02.2025 09:00:00 - 12.02.2025 17:00:00")
        }

        function openDialog() {
            var dlg = createTemporaryObject(periodDialog, root)
            dlg.show()
            dlg.requestActivate()
            tryVerify(function () { return dlg.active })
            return dlg
        }

        function retype(field, text) {
            field.input.forceActiveFocus()
            field.input.selectAll()
            typeText(text)
        }

        function test_end_before_start_is_refused() {
            var dlg = openDialog()
            dlg.setPeriod(d(2025, 2, 10, 9), d(2025, 2, 12, 17))
            var before = dlg.endField.text
            retype(dlg.endField, "09022025120000")
            dlg.startField.input.forceActiveFocus()
            tryCompare(dlg.errorDlg, "visible", true)
            compare(dlg.errorDlg.text, "Дата и время окончания периода не может быть раньше даты и времени начала")
            compare(dlg.endField.text, before)
            compare(dlg.end.getTime(), d(2025, 2, 12, 17).getTime())
            dlg.errorDlg.close()
        }

        function test_field_messages_data() {
            return [
                { tag: "incomplete", typed: "1002", message: "Необходимо ввести дату и время полностью согласно маске." },
                { tag: "no such day", typed: "31022024100000", message: "Дата и время введены неправильно. Введите верные значения." },
            ]
        }
        function test_field_messages(row) {
            var dlg = openDialog()
            dlg.setPeriod(d(2025, 2, 10, 9), d(2025, 2, 12, 17))
            retype(dlg.startField, row.typed)
            dlg.endField.input.forceActiveFocus()
            tryCompare(dlg.errorDlg, "visible", true)
            compare(dlg.errorDlg.text, row.message)
            compare(dlg.begin.getTime(), d(2025, 2, 10, 9).getTime())
            dlg.errorDlg.close()
        }

        function test_typed_start_moves_the_calendar() {
            var dlg = openDialog()
            dlg.setPeriod(d(2025, 2, 10, 9), d(2025, 2, 12, 17))
            retype(dlg.startField, "11022025083000")
            dlg.endField.input.forceActiveFocus()
            compare(dlg.begin.getTime(), d(2025, 2, 11, 8, 30).getTime())
            compare(dlg.startCalendar.calendar.monthGrid.selectedDate.getDate(), 11)
        }

        function test_cleared_start_cannot_be_saved() {
            var dlg = openDialog()
            dlg.setPeriod(d(2025, 2, 10, 9), d(2025, 2, 12, 17))
            mouseClick(named(dlg.startField, "clearButton"))
            verify(dlg.begin === undefined)
            var accepted = 0
            dlg.accepted.connect(function () { ++accepted })
            mouseClick(named(dlg.contentItem, "saveButton"))
            tryCompare(dlg.errorDlg, "visible", true)
            compare(dlg.errorDlg.text, "Необходимо заполнить начало интервала!")
            compare(accepted, 0)
            verify(dlg.visible)
            dlg.errorDlg.close()
        }

        function test_calendar_day_keeps_the_time_and_fills_the_other_side() {
            var dlg = openDialog()
            dlg.setPeriod(d(2025, 2, 10, 9, 15), undefined)
            compare(dlg.endField.text.replace(/[^0-9]/g, ""), "")
            var grid = dlg.startCalendar.calendar.monthGrid
            mouseClick(named(grid, "day_20250214"))
            compare(dlg.begin.getTime(), d(2025, 2, 14, 9, 15).getTime())
            compare(dlg.end.getTime(), d(2025, 2, 14, 23, 59, 59).getTime())
            compare(dlg.startField.text, "14.02.2025 09:15:00")
            compare(dlg.endField.text, "14.02.2025 23:59:59")
            // The start is later than midnight: its own day is closed in the end calendar.
            verify(!named(dlg.endCalendar.calendar.monthGrid, "day_20250214").choosable)
            verify(named(dlg.endCalendar.calendar.monthGrid, "day_20250215").choosable)
            verify(!named(grid, "day_20250215").choosable)
        }
    }
}

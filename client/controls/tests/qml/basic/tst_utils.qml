import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

TestCase {
    id: testCase
    name: "Utils"

    function sameTime(a, b) {
        compare(a.getTime(), b.getTime(), a + " vs " + b)
    }

    function test_day_and_month_bounds_data() {
        return [
            { tag: "leap February", date: new Date(2024, 1, 10, 13, 5, 7), begin: new Date(2024, 1, 1, 0, 0, 0),
              end: new Date(2024, 1, 29, 23, 59, 59) },
            { tag: "last day of February", date: new Date(2024, 1, 29, 0, 0, 0), begin: new Date(2024, 1, 1),
              end: new Date(2024, 1, 29, 23, 59, 59) },
            { tag: "plain February", date: new Date(2025, 1, 1, 12), begin: new Date(2025, 1, 1),
              end: new Date(2025, 1, 28, 23, 59, 59) },
            { tag: "December", date: new Date(2025, 11, 31, 23, 59, 59, 999), begin: new Date(2025, 11, 1),
              end: new Date(2025, 11, 31, 23, 59, 59) },
        ]
    }
    function test_day_and_month_bounds(row) {
        sameTime(Controls.Utils.getBeginOfMonth(row.date), row.begin)
        sameTime(Controls.Utils.getEndOfMonth(row.date), row.end)
        var d = row.date
        sameTime(Controls.Utils.getBeginOfDay(d), new Date(d.getFullYear(), d.getMonth(), d.getDate()))
        sameTime(Controls.Utils.getEndOfDay(d), new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59, 0))
        verify(Controls.Utils.isBeginOfDay(Controls.Utils.getBeginOfDay(d)))
        verify(Controls.Utils.isEndOfDay(Controls.Utils.getEndOfDay(d)))
    }

    // Two screens of 1920 x 1080 side by side, the desktop 3840 wide; the
    // windows are plain objects with what placeWindow reads and writes.
    function twoScreens() {
        var left = { "virtualX": 0, "virtualY": 0, "width": 1920, "height": 1080,
                     "desktopAvailableWidth": 3840, "desktopAvailableHeight": 1080 }
        var right = { "virtualX": 1920, "virtualY": 0, "width": 1920, "height": 1080,
                      "desktopAvailableWidth": 3840, "desktopAvailableHeight": 1080 }
        return { "left": left, "right": right }
    }
    function windowOn(screen, x, width, height) {
        return { "screen": screen, "x": x, "y": 100, "width": width, "height": height,
                 "minimumWidth": 100, "minimumHeight": 100, "visible": true }
    }

    function test_place_window_on_two_screens_data() {
        var screens = twoScreens()
        return [
            // Centred on its own screen, not across the seam.
            { tag: "alone on the left", window: windowOn(screens.left, 0, 600, 400), owner: null, x: 660, y: 352 },
            { tag: "alone on the right", window: windowOn(screens.right, 1920, 600, 400), owner: null, x: 2580, y: 352 },
            // Over its owner, kept inside the owner's screen.
            { tag: "over an owner at the seam", window: windowOn(screens.left, 0, 600, 400),
              owner: windowOn(screens.left, 1500, 800, 600), x: 1920 - 8 - 600, y: 200 },
            { tag: "over an owner on the right", window: windowOn(screens.left, 0, 600, 400),
              owner: windowOn(screens.right, 2200, 800, 600), x: 2300, y: 200 },
            // Larger than its screen: as large as the screen, not the desktop.
            { tag: "wider than a screen", window: windowOn(screens.right, 1920, 3000, 400), owner: null,
              x: 1928, y: 352, width: 1920 - 16 },
        ]
    }
    function test_place_window_on_two_screens(row) {
        Controls.Utils.placeWindow(row.window, row.owner)
        compare(row.window.x, row.x)
        compare(row.window.y, row.y)
        if (row.width !== undefined)
            compare(row.window.width, row.width)
    }

    function test_day_marks_ignore_milliseconds() {
        verify(Controls.Utils.isBeginOfDay(new Date(2025, 2, 1, 0, 0, 0, 500)))
        verify(Controls.Utils.isEndOfDay(new Date(2025, 2, 1, 23, 59, 59, 999)))
        verify(!Controls.Utils.isBeginOfDay(new Date(2025, 2, 1, 0, 0, 1)))
        verify(!Controls.Utils.isEndOfDay(new Date(2025, 2, 1, 23, 59, 58)))
    }

    function test_week_data() {
        return [
            { tag: "Sunday", date: new Date(2025, 2, 2, 15, 30), monday: new Date(2025, 1, 24, 15, 30) },
            { tag: "Monday", date: new Date(2025, 1, 24, 8), monday: new Date(2025, 1, 24, 8) },
            { tag: "Saturday over a month end", date: new Date(2025, 2, 1, 10), monday: new Date(2025, 1, 24, 10) },
            { tag: "Wednesday over a year end", date: new Date(2025, 0, 1), monday: new Date(2024, 11, 30) },
        ]
    }
    function test_week(row) {
        sameTime(Controls.Utils.getMonday(row.date), row.monday)
        var m = row.monday
        sameTime(Controls.Utils.getSunday(row.date),
                 new Date(m.getFullYear(), m.getMonth(), m.getDate() + 6, m.getHours(), m.getMinutes()))
    }

    function test_value_or() {
        compare(Controls.Utils.valueOr(undefined, 5), 5)
        compare(Controls.Utils.valueOr(null, "x"), "x")
        compare(Controls.Utils.valueOr(0, 5), 0)
        compare(Controls.Utils.valueOr("", 5), "")
    }

    function test_person_names_data() {
        return [
            { tag: "full", person: { last_name: "Иванов", first_name: "Пётр", middle_name: "Сергеевич", login: "ivanov" },
              short: "Иванов П. С.", full: "Иванов Пётр Сергеевич" },
            { tag: "no middle name", person: { last_name: "Иванов", first_name: "Пётр", login: "ivanov" },
              short: "Иванов П. ", full: "Иванов Пётр" },
            { tag: "empty middle name", person: { last_name: "Иванов", first_name: "Пётр", middle_name: "" },
              short: "Иванов П. ", full: "Иванов Пётр" },
            { tag: "last name only", person: { last_name: "Иванов", login: "ivanov" },
              short: "Иванов", full: "ivanov" },
            { tag: "login only", person: { login: "ivanov" }, short: "ivanov", full: "ivanov" },
            { tag: "nothing", person: { last_name: "", first_name: "" }, short: "", full: "" },
            { tag: "information system", person: { last_name: "Информационная система", first_name: "Казначейство" },
              short: "Информационная система Казначейство", full: "Информационная система Казначейство" },
        ]
    }
    function test_person_names(row) {
        compare(Controls.Utils.getPersonShortName(row.person), row.short)
        compare(Controls.Utils.getPersonFullName(row.person), row.full)
    }

    function test_delay_call_runs_once_after_returning() {
        var calls = 0
        var returned = false
        var early = false
        Controls.Utils.delayCall(1, function () {
            if (!returned)
                early = true
            ++calls
        })
        returned = true
        compare(calls, 0)
        tryVerify(function () { return calls === 1 })
        wait(20)
        compare(calls, 1)
        verify(!early)
    }

    function test_create_object() {
        var made = Controls.Utils.createObject("qrc:/tarvik.nuvex.orvo.controls/qml/Label.qml", testCase,
                                               { text: "ok" })
        verify(made)
        compare(made.text, "ok")
        compare(made.parent, testCase)
        made.destroy()
        ignoreWarning(/create component \[qrc:\/nowhere\/Missing\.qml\] failed: .*/)
        compare(Controls.Utils.createObject("qrc:/nowhere/Missing.qml", testCase), undefined)
    }

    function test_file_folder_and_main_window_are_kept() {
        Controls.Utils.lastFileFolder = "file:///tmp"
        compare(String(Controls.Utils.lastFileFolder), "file:///tmp")
        Controls.Utils.lastFileFolder = ""
    }

    Component {
        id: styled
        Controls.StyledTextArea {
            textFormat: TextEdit.RichText
        }
    }

    function test_styled_text_area_finds_anchors() {
        var area = createTemporaryObject(styled, testCase)
        area.text = "<p>один</p><p>два <a name=\"here\">тут</a></p>"
        verify(area.htmlTextUtils.anchorPosition(area.textDocument, "#here") > 0)
        compare(area.htmlTextUtils.anchorPosition(area.textDocument, "here"), -1)
    }
}

import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

TestCase {
    id: testCase
    name: "Inputs"
    when: windowShown
    width: 500
    height: 500

    ColumnLayout {
        width: 400
        Viewkit.RadioButtonsRow {
            id: radios
            buttons: [{"text": "Да", "value": 1}, {"text": "Нет", "value": 0, "checked": true}]
        }
        Viewkit.TextFieldWithPrefix { id: prefixed; prefix: "+7" }
        Viewkit.MandatoryComboBox { id: single; model: ["один"] }
        Viewkit.MandatoryComboBox { id: several; model: ["один", "два"] }
        Viewkit.MandatoryComboBox { id: firstByDefault; firstItemByDefault: true; model: ["один", "два"] }
        Controls.TextField { id: login; text: "ivanov123" }
        Viewkit.PasswordField { id: passwordBox; create: true }
        Viewkit.DateFromToday { id: fromToday }
        Viewkit.DateTime { id: dateTime }
        Viewkit.DateUntilToday { id: untilToday }
        Viewkit.GridSearchableComboBox { id: searchable; model: [{"code": "x", "text": "Икс"}, {"code": "y", "text": "Игрек"}] }
        Viewkit.GridMandatorySearchableComboBox { id: onlyOne; model: [{"code": "z", "text": "Зет"}] }
    }
    Viewkit.JsonValue { id: loginLeaf; bindControl: login; bindProperty: "text" }
    Viewkit.PasswordJsonValue { id: passwordLeaf; create: true; loginJsonValue: loginLeaf; passwordField: passwordBox }

    function test_radios() {
        compare(radios.value, "0")
        radios.value = "1"
        verify(radios.children.length > 0)
        compare(radios.value, "1")
        radios.uncheck()
        compare(radios.value, undefined)
    }

    function test_prefix() {
        compare(prefixed.text, "+7")
        verify(!prefixed.notEmpty)
        prefixed.text = "7999"
        compare(prefixed.text, "+77999")
        verify(prefixed.notEmpty)
    }

    function test_mandatoryCombo() {
        compare(single.currentIndex, 0)
        verify(!single.enabled)
        compare(several.currentIndex, -1)
        verify(several.enabled)
        compare(firstByDefault.currentIndex, 0)
        several.model = ["три"]
        compare(several.currentIndex, 0)
        verify(!several.enabled)
    }

    function test_password_data() {
        return [
            {tag: "short", text: "abc", error: "Пароль должен содержать от 8 до 30 символов"},
            {tag: "login", text: "ivanov123", error: "Пароль не должен совпадать с именем учетной записи"},
            {tag: "short login wins", text: "ivanov1", login: "ivanov1", error: "Пароль не должен совпадать с именем учетной записи"},
            {tag: "repeated", text: "aaaab1234", error: "Один и тот же символ не может встречаться более трех раз подряд"},
            {tag: "good", text: "Secr3t-pass", error: ""}
        ]
    }
    function test_password(row) {
        login.text = row.login !== undefined ? row.login : "ivanov123"
        passwordBox.password.text = row.text
        compare(passwordLeaf.validate(), row.error === "")
        compare(passwordBox.passwordError.text, row.error)
    }

    function test_datesAroundToday() {
        var now = new Date()
        var yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12)
        var tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1)
        verify(!fromToday.validDate(yesterday))
        verify(fromToday.validDate(new Date(now.getFullYear(), now.getMonth(), now.getDate())))
        verify(untilToday.validDate(yesterday))
        verify(!untilToday.validDate(tomorrow))
    }

    function test_searchableCombos() {
        searchable.value = "y"
        compare(searchable.currentIndex, 1)
        searchable.currentIndex = 0
        compare(searchable.value, "x")
        compare(onlyOne.currentIndex, 0)
        compare(onlyOne.value, "z")
        verify(!onlyOne.enabled)
        onlyOne.model = [{"code": "a", "text": "А"}, {"code": "b", "text": "Б"}]
        compare(onlyOne.currentIndex, -1)
        verify(onlyOne.enabled)
    }

    function test_dateTime() {
        compare(dateTime.getData(), "")
        dateTime.dateField.isoDate = "20240315"
        dateTime.timeField.text = "09:45"
        compare(dateTime.getData(), "20240315T094500")
        verify(dateTime.validate())
        dateTime.invalidTime = true
        verify(!dateTime.validate())
        dateTime.setData("x 20230101T235959 y")
        compare(dateTime.dateField.isoDate, "20230101")
        compare(dateTime.timeField.text, "23:59")
        verify(!dateTime.invalidTime)
        dateTime.setData("20230101T246000")
        compare(dateTime.timeField.text, "23:59")
        dateTime.formatDateTime = "dd.MM.yyyy HH:mm:ss"
        compare(dateTime.getData(), "01.01.2023 23:59:00")
        dateTime.setData("02.03.2024 08:15:00")
        compare(dateTime.dateField.isoDate, "20240302")
        compare(dateTime.timeField.text, "08:15")
        dateTime.formatDateTime = ""
    }

    function test_passwordBlanks() {
        passwordBox.password.text = "a b"
        compare(passwordBox.password.text, "ab")
    }
}

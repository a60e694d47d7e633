// The password leaf of an account form, with the account's password rules.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Viewkit.JsonValue {
    id: leaf

    property bool create: false
    property var loginJsonValue
    property var passwordField

    name: "password"
    bindControl: passwordField ? passwordField.password : null
    bindProperty: "text"
    enabled: create || (value !== undefined && value !== null && value !== "")

    // The last rule that fails gives the text shown under the field.
    function _check(password) {
        var text = password === undefined || password === null ? "" : String(password)
        var error = ""
        if (text.length < 8 || text.length > 30)
            error = qsTr("Пароль должен содержать от 8 до 30 символов")
        if (loginJsonValue && text === String(loginJsonValue.value))
            error = qsTr("Пароль не должен совпадать с именем учетной записи")
        if (/(.)\1{3,}/.test(text))
            error = qsTr("Один и тот же символ не может встречаться более трех раз подряд")
        if (passwordField)
            passwordField.passwordError.text = error
        return error === ""
    }

    validator: _check
    onValueChanged: if (passwordField) passwordField.passwordError.text = ""
    onEnabledChanged: if (!enabled && passwordField) passwordField.passwordError.text = ""
}

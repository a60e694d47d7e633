// A time field "hh:mm" that types its own colon.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.TextField {
    id: field

    readonly property var regExp: /([0-1]?[0-9]?|2[0-3]?):([0-5][0-9])/
    property bool showValidateIndicator: true
    property bool forceActiveFocusOnError: true

    property Item _mark: null
    property Component _markComponent: Component {
        InvalidDataIndicator {}
    }

    implicitWidth: 65
    placeholderText: qsTr("ЧЧ:ММ")
    validator: RegExpValidator { regExp: field.regExp }

    // The whole text is one time of day, hours 00 to 23 and minutes 00 to 59.
    function _isTime(value) {
        return /^([0-1][0-9]|2[0-3]):[0-5][0-9]$/.test(value)
    }

    function validate(skipEmptyText) {
        var valid = text.length === 5 && _isTime(text)
        if (valid)
            clearInvalidState()
        else if (!(skipEmptyText && text === ""))
            setInvalidState()
        return valid
    }
    function setInvalidState() {
        if (showValidateIndicator && _mark === null)
            _mark = _markComponent.createObject(field)
    }
    function clearInvalidState() {
        if (_mark !== null) {
            _mark.destroy()
            _mark = null
        }
    }

    onTextChanged: {
        clearInvalidState()
        if (text.length > 0 && "012".indexOf(text.charAt(0)) < 0) {
            text = text.substring(1)
            return
        }
        if (text.length === 2) {
            if (text.charAt(0) === ":")
                text = ""
            else if (text.charAt(1) !== ":")
                text = text + ":"
        }
    }
    Keys.onPressed: {
        if ((event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete) && text.length === 3) {
            if (text.charAt(2) === ":")
                text = cursorPosition === 3 ? text.charAt(0) : ""
            else if (text.charAt(0) === ":" || text.charAt(1) === ":")
                text = ""
            else
                return
            event.accepted = true
        }
    }
    onActiveFocusChanged: {
        if (!activeFocus && text !== "" && !validate() && forceActiveFocusOnError)
            forceActiveFocus()
    }
    Component.onDestruction: clearInvalidState()
}

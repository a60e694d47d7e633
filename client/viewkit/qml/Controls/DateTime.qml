// A date field and a time field side by side, read and written as one
// ISO date-time (or in `formatDateTime`).
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

RowLayout {
    id: row

    property string dateCaption: qsTr("Дата:*")
    property string timeCaption: qsTr("Время (чч:мм):*")
    property var defaultDate
    property string defaultTime: "00:00"
    property string formatDateTime
    property bool invalidDate: false
    property bool invalidTime: false
    readonly property alias dateField: dateField
    readonly property alias timeField: timeField

    signal valueChanged()

    function getData() {
        var time = timeField.text
        if (dateField.isoDate === "" || time.length !== 5)
            return ""
        var iso = dateField.isoDate + "T" + time.substring(0, 2) + time.substring(3, 5) + "00"
        return formatDateTime ? Viewkit.Helper.dateTimeFromStringToString(iso, "yyyyMMddTHHmmss", formatDateTime) : iso
    }

    function setData(data) {
        if (data === undefined || data === null || data === "")
            return
        var text = String(data)
        if (formatDateTime)
            text = Viewkit.Helper.dateTimeFromStringToString(text, formatDateTime, "yyyyMMddTHHmmss")
        var match = /\d{8}T([0-1]\d|2[0-3])[0-5]\d{1}[0-5]\d{1}/.exec(text)
        if (!match)
            return
        var found = match[0]
        dateField.isoDate = found.substring(0, 8)
        timeField.text = found.substring(9, 11) + ":" + found.substring(11, 13)
    }

    function validate() {
        var dateValid = dateField.isoDate !== "" && !invalidDate
        var time = timeField.text
        var timeValid = time !== "" && /^([0-1]\d|2[0-3]):[0-5]\d$/.test(time) && time.length === 5 && !invalidTime
        if (!timeValid)
            timeField.setInvalidState()
        return dateValid && timeValid
    }

    Controls.Label {
        visible: row.dateCaption !== ""
        text: row.dateCaption
    }
    Controls.DateField {
        id: dateField
        defaultDate: row.defaultDate
        onIsoDateChanged: {
            row.invalidDate = false
            row.invalidTime = false
            timeField.clearInvalidState()
            row.valueChanged()
        }
    }
    Item {
        visible: row.timeCaption !== ""
        implicitWidth: 10
    }
    Controls.Label {
        visible: row.timeCaption !== ""
        text: row.timeCaption
    }
    HoursMinutesField {
        id: timeField
        implicitWidth: 50
        text: row.defaultTime
        forceActiveFocusOnError: false
        onTextChanged: {
            row.invalidTime = false
            row.valueChanged()
        }
    }
}

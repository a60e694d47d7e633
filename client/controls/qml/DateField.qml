// The date input of the forms: a masked "dd.MM.yyyy" field with a calendar
// drop-down that keeps one date in three forms (a date, "yyyyMMdd" for
// document data and a text in `format`).
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.TextField {
    id: field

    property var date: new Date(NaN)
    property string isoDate: ""
    property string formatDate: ""
    property string format: "dd.MM.yyyy"
    property var defaultDate
    property Item scrollView: null
    readonly property bool isEmpty: !_valid(date)
    property bool canClear: false
    property var validDate: function (date) { return true }
    readonly property alias popup: dropDown
    readonly property alias calendar: calendarItem

    // Which form a change came from ("iso", "format"), not to be rewritten.
    property string _source: ""
    property bool _dateSignalled: false
    property bool _syncing: false

    function _valid(d) {
        return d instanceof Date && !isNaN(d.getTime())
    }

    function _parse(text, fmt) {
        if (!text)
            return new Date(NaN)
        var d = Date.fromLocaleString(Qt.locale("C"), text, fmt)
        return _valid(d) ? d : new Date(NaN)
    }

    function _shownByDefault() {
        return defaultDate && _valid(defaultDate) ? defaultDate : new Date()
    }

    // Every change the field makes: assign, and make sure listeners hear of it.
    function _assign(newDate, source) {
        _source = source
        _dateSignalled = false
        date = newDate
        if (!_dateSignalled)
            dateChanged()
        _source = ""
    }

    function isValidDate() {
        return validDate(date)
    }

    function clear() {
        _syncing = true
        text = ".."
        isoDate = ""
        formatDate = ""
        _syncing = false
        _assign(new Date(NaN), "clear")
    }

    onDateChanged: {
        _dateSignalled = true
        _syncing = true
        if (_valid(date)) {
            calendarItem.selectedDate = date
            if (_source !== "iso")
                isoDate = Qt.formatDate(date, "yyyyMMdd")
            if (_source !== "format")
                formatDate = Qt.formatDate(date, format)
            text = Qt.formatDate(date, "dd.MM.yyyy")
        } else {
            calendarItem.selectedDate = _shownByDefault()
            var empty = text === ".."
            if (_source !== "iso")
                isoDate = empty ? "" : "nan"
            if (_source !== "format")
                formatDate = empty ? "" : "nan"
        }
        _syncing = false
    }

    onIsoDateChanged: {
        if (!_syncing)
            _assign(isoDate === "" ? new Date(NaN) : _parse(isoDate, "yyyyMMdd"), "iso")
    }
    onFormatDateChanged: {
        if (!_syncing)
            _assign(formatDate === "" ? new Date(NaN) : _parse(formatDate, format), "format")
    }

    onTextChanged: {
        if (text === "..") {
            cursorPosition = 0
            calendarItem.selectedDate = _shownByDefault()
        }
    }

    onActiveFocusChanged: {
        if (activeFocus) {
            if (text === "..")
                cursorPosition = 0
        } else if (!_syncing) {
            _assign(_parse(text, "d.M.yyyy"), "text")
        }
    }

    Keys.onPressed: {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && _valid(_parse(text, "d.M.yyyy"))) {
            focus = false
            event.accepted = true
        }
    }

    inputMask: "99.b9.9999"
    rightPadding: calendarButton.width + 12 + (clearButton.visible ? clearButton.width + 6 : 0)
    text: ".."

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 26
        color: "white"
        border.width: 1
        border.color: field.activeFocus ? "#fba940" : "#cccccc"
    }

    Controls.ImageButton {
        id: calendarButton
        objectName: "calendarButton"
        x: field.width - width - 6
        anchors.verticalCenter: parent.verticalCenter
        image: "img/calendar.png"
        imageHover: "img/calendar_hover.png"
        enabled: !field.readOnly
        onActiveFocusChanged: if (activeFocus) field.forceActiveFocus()
        onClicked: {
            if (dropDown.opened) {
                dropDown.close()
                return
            }
            dropDown.place()
            dropDown.open()
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
    }

    Controls.ImageButton {
        id: clearButton
        objectName: "clearButton"
        x: calendarButton.x - width - 6
        anchors.verticalCenter: parent.verticalCenter
        image: "img/x.png"
        imageHover: "img/x_hover.png"
        visible: field.canClear && field.isoDate !== ""
        onActiveFocusChanged: if (activeFocus) field.forceActiveFocus()
        onClicked: field.clear()
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
    }

    T.Popup {
        id: dropDown
        objectName: "dropDown"
        y: field.height
        padding: 15
        implicitWidth: contentWidth + leftPadding + rightPadding
        implicitHeight: contentHeight + topPadding + bottomPadding

        function place() {
            var below = true
            if (field.scrollView) {
                var flick = field.scrollView.flickableItem ? field.scrollView.flickableItem : field.scrollView
                var content = flick.contentItem ? flick.contentItem : flick
                var bottom = field.mapToItem(content, 0, field.height).y
                var contentHeight = flick.contentHeight !== undefined ? flick.contentHeight : content.height
                below = contentHeight - bottom > height
            }
            y = below ? field.height : -(field.height + height + 3) + field.height
        }

        background: Rectangle {
            color: "#2c3d55"
        }

        contentItem: Controls.Calendar {
            id: calendarItem
            validDate: field.validDate
            onClicked: {
                field._assign(Controls.Utils.getBeginOfDay(selectedDate), "calendar")
                dropDown.close()
            }
        }
    }
}

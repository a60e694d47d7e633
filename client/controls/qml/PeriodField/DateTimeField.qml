// A captioned masked field of a date with or without time; input errors
// are shown in the message dialog it is given, one at a time.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

RowLayout {
    id: row

    property string caption
    property alias text: input.text
    property var linkedDateTime
    property var externalValidator
    property string externalValidatorErrorString
    property var errorDlg
    property bool onlyDates: false
    readonly property string format: onlyDates ? "dd.MM.yyyy" : "dd.MM.yyyy hh:mm:ss"
    readonly property alias input: input
    property string _remembered: ""

    signal dateTimeChanged(var dt)

    function _valid(d) {
        return d instanceof Date && !isNaN(d.getTime())
    }

    function update() {
        input.text = _valid(linkedDateTime) ? Qt.formatDateTime(linkedDateTime, format) : ""
    }

    function _digits() {
        return input.text.replace(/[^0-9]/g, "").length
    }

    function _show(message) {
        if (!errorDlg || errorDlg.visible)
            return
        errorDlg.text = message
        errorDlg.show()
        errorDlg.requestActivate()
    }

    function _apply() {
        var dt = Date.fromLocaleString(Qt.locale("C"), input.text, format)
        if (!_valid(dt) || Qt.formatDateTime(dt, format) !== input.text) {
            _show(qsTr("Дата и время введены неправильно. Введите верные значения."))
            input.text = _remembered
            return
        }
        if (typeof externalValidator === "function" && !externalValidator(dt)) {
            _show(externalValidatorErrorString)
            input.text = _remembered
            return
        }
        _remembered = input.text
        dateTimeChanged(dt)
    }

    Connections {
        target: row.errorDlg ? row.errorDlg : null
        ignoreUnknownSignals: true
        function onVisibleChanged() {
            if (!row.errorDlg.visible && row._pendingFocus) {
                row._pendingFocus = false
                input.forceActiveFocus()
            }
        }
    }
    property bool _pendingFocus: false

    Controls.Label {
        text: row.caption
        color: "black"
    }

    Controls.TextField {
        id: input
        objectName: "input"
        inputMask: row.onlyDates ? "99.B9.9999;_" : "99.B9.9999 99:99:99;_"
        implicitWidth: natural.implicitWidth + leftPadding + rightPadding + clearButton.width + 8
        rightPadding: clearButton.width + 8

        onActiveFocusChanged: {
            if (activeFocus) {
                row._remembered = text
                return
            }
            var digits = row._digits()
            if (digits === 0) {
                if (row._remembered.replace(/[^0-9]/g, "").length > 0) {
                    row._remembered = ""
                    row.dateTimeChanged(new Date(NaN))
                }
            } else if (digits !== (row.onlyDates ? 8 : 14)) {
                row._pendingFocus = true
                row._show(qsTr("Необходимо ввести дату и время полностью согласно маске."))
            }
        }
        onEditingFinished: {
            if (row._digits() === (row.onlyDates ? 8 : 14) && text !== row._remembered) {
                row._pendingFocus = true
                row._apply()
            }
        }

        Text {
            id: natural
            visible: false
            text: row.onlyDates ? "00.00.0000" : "00.00.0000 00:00:00"
            font: input.font
        }

        Controls.ImageButton {
            id: clearButton
            objectName: "clearButton"
            x: input.width - width - 4
            anchors.verticalCenter: parent.verticalCenter
            image: "../img/x.png"
            imageHover: "../img/x_hover.png"
            focusPolicy: Qt.NoFocus
            visible: input.text.replace(/[ .:_]/g, "").length > 0
            onClicked: {
                input.text = ""
                row._remembered = ""
                row.dateTimeChanged(new Date(NaN))
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: Qt.PointingHandCursor
            }
        }
    }
}

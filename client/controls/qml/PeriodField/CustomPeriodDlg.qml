// "Настройка периода времени": the start and end of a period, typed or
// chosen in two calendars; the end may not lie before the start.
import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.Dialog {
    id: dialog

    property var begin: Controls.Utils.getBeginOfDay(new Date())
    property var end: Controls.Utils.getEndOfDay(new Date())
    property var errorDlg: Controls.MessageDialog {
        title: qsTr("Внимание!")
        width: 500
        standardButtons: Dialogs.StandardButton.Ok
        icon: Dialogs.StandardIcon.Critical
    }
    property var validate
    property bool onlyDates: false
    readonly property alias startField: startField
    readonly property alias endField: endField
    readonly property alias startCalendar: startPanel
    readonly property alias endCalendar: endPanel
    readonly property string orderMessage: qsTr("Дата и время окончания периода не может быть раньше даты и времени начала")

    title: qsTr("Настройка периода времени")
    visible: false
    color: "#eeeeee"
    destroyOnClose: true
    centerInScreen: true
    defaultButton: saveButton
    minimumWidth: layout.implicitWidth + 50
    minimumHeight: layout.implicitHeight
    width: minimumWidth
    height: minimumHeight

    function _valid(d) {
        return d instanceof Date && !isNaN(d.getTime())
    }

    function _select(panel, date) {
        panel.calendar.monthGrid.selectedDate = _valid(date) ? date : new Date(NaN)
    }

    function _midnight(d) {
        return new Date(d.getFullYear(), d.getMonth(), d.getDate())
    }

    function setPeriod(newBegin, newEnd) {
        var given = function (d) { return d !== undefined && d !== null }
        if ((given(newBegin) && !_valid(newBegin)) || (given(newEnd) && !_valid(newEnd)))
            return
        begin = given(newBegin) ? newBegin : undefined
        end = given(newEnd) ? newEnd : undefined
        _select(startPanel, begin)
        _select(endPanel, end)
        startField.linkedDateTime = begin
        endField.linkedDateTime = end
        startField.update()
        endField.update()
    }

    function save() {
        var noBegin = !_valid(begin)
        var noEnd = !_valid(end)
        var message = noBegin && noEnd ? qsTr("Необходимо заполнить начало и конец интервала!")
                    : noBegin ? qsTr("Необходимо заполнить начало интервала!")
                    : noEnd ? qsTr("Необходимо заполнить конец интервала!") : ""
        if (message !== "") {
            errorDlg.text = message
            errorDlg.show()
            return
        }
        if (typeof validate === "function" && !validate())
            return
        accept()
    }

    function _dayChosen(isStart) {
        var panel = isStart ? startPanel : endPanel
        var day = panel.calendar.monthGrid.selectedDate
        if (!_valid(day)) {
            if (isStart)
                begin = undefined
            else
                end = undefined
        } else if (isStart) {
            begin = _valid(begin) ? new Date(day.getFullYear(), day.getMonth(), day.getDate(), begin.getHours(),
                                             begin.getMinutes(), begin.getSeconds())
                                  : Controls.Utils.getBeginOfDay(day)
            if (!_valid(end)) {
                end = Controls.Utils.getEndOfDay(day)
                _select(endPanel, end)
            }
        } else {
            end = _valid(end) ? new Date(day.getFullYear(), day.getMonth(), day.getDate(), end.getHours(),
                                         end.getMinutes(), end.getSeconds())
                              : Controls.Utils.getEndOfDay(day)
            if (!_valid(begin)) {
                begin = Controls.Utils.getBeginOfDay(day)
                _select(startPanel, begin)
            }
        }
        // The calendars hold the whole moments: the other side's limits
        // depend on the time of day.
        _select(startPanel, begin)
        _select(endPanel, end)
        startField.linkedDateTime = begin
        endField.linkedDateTime = end
        startField.update()
        endField.update()
    }

    Component.onCompleted: setPeriod(begin, end)

    ColumnLayout {
        id: layout
        anchors.fill: parent
        spacing: 0

        GridLayout {
            Layout.margins: 20
            columns: 2
            columnSpacing: 20
            rowSpacing: 15

            DateTimeField {
                id: startField
                objectName: "startField"
                caption: qsTr("С")
                onlyDates: dialog.onlyDates
                errorDlg: dialog.errorDlg
                externalValidator: function (dt) { return !dialog._valid(dialog.end) || dt <= dialog.end }
                externalValidatorErrorString: dialog.orderMessage
                onDateTimeChanged: {
                    dialog.begin = dialog._valid(dt) ? dt : undefined
                    dialog._select(startPanel, dialog.begin)
                }
            }
            DateTimeField {
                id: endField
                objectName: "endField"
                caption: qsTr("По")
                onlyDates: dialog.onlyDates
                errorDlg: dialog.errorDlg
                externalValidator: function (dt) { return !dialog._valid(dialog.begin) || dt >= dialog.begin }
                externalValidatorErrorString: dialog.orderMessage
                onDateTimeChanged: {
                    dialog.end = dialog._valid(dt) ? dt : undefined
                    dialog._select(endPanel, dialog.end)
                }
            }
            Calendar {
                id: startPanel
                objectName: "startCalendar"
                validDate: function (d) {
                    var limit = endPanel.calendar.monthGrid.selectedDate
                    return !dialog._valid(limit) || dialog._midnight(d) <= limit
                }
                onClicked: dialog._dayChosen(true)
            }
            Calendar {
                id: endPanel
                objectName: "endCalendar"
                validDate: function (d) {
                    var limit = startPanel.calendar.monthGrid.selectedDate
                    return !dialog._valid(limit) || dialog._midnight(d) >= limit
                }
                onClicked: dialog._dayChosen(false)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 50
            color: "#dddddd"

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.rightMargin: 10
                spacing: 10

                Controls.PushButton {
                    id: saveButton
                    objectName: "saveButton"
                    accent: true
                    text: qsTr("Сохранить")
                    onClicked: dialog.save()
                }
                Controls.PushButton {
                    objectName: "cancelButton"
                    text: qsTr("Отмена")
                    onClicked: dialog.reject()
                }
            }
        }
    }
}

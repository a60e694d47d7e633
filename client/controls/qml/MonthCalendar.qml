// The grid of one month: the locale's weekday names and six weeks of days,
// including the neighbouring months' days around the shown one.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Templates 2.15 as T

ColumnLayout {
    id: calendar

    property date selectedDate
    property var validDate: function (date) { return true }
    property int month: _valid(selectedDate) ? selectedDate.getMonth() : new Date().getMonth()
    property int year: _valid(selectedDate) ? selectedDate.getFullYear() : new Date().getFullYear()
    property color currentDayTextColor: "white"
    property color validDayTextColor: "#b1bdcc"
    property color invalidDayTextColor: "#6d7585"
    property color currentDayBkgColor: "#273144"
    property color dayBkgColor: "transparent"
    property color hoveredDayBkgColor: "transparent"
    property color currentDayBorderColor: "#947545"
    property color dayBorderColor: "transparent"
    property color hoveredDayBorderColor: "transparent"
    readonly property var locale: Qt.locale()
    // The first day shown: the start of the week that holds the 1st.
    readonly property date firstShownDay: {
        var first = new Date(year, month, 1)
        var back = (first.getDay() - locale.firstDayOfWeek + 7) % 7
        return new Date(year, month, 1 - back)
    }

    signal clicked()

    function _valid(date) {
        return date instanceof Date && !isNaN(date.getTime())
    }

    function dayAt(cell) {
        var f = firstShownDay
        return new Date(f.getFullYear(), f.getMonth(), f.getDate() + cell)
    }

    function isSelected(day) {
        return _valid(selectedDate) && selectedDate.getFullYear() === day.getFullYear()
                && selectedDate.getMonth() === day.getMonth() && selectedDate.getDate() === day.getDate()
    }

    // A change of the date from outside always shows its month.
    onSelectedDateChanged: {
        if (_valid(selectedDate)) {
            month = selectedDate.getMonth()
            year = selectedDate.getFullYear()
        }
    }

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        spacing: 6

        Repeater {
            model: 7
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: calendar.locale.dayName((calendar.locale.firstDayOfWeek + index) % 7, Locale.ShortFormat)
                color: "#6d7585"
                renderType: Text.NativeRendering
            }
        }
    }

    GridLayout {
        objectName: "days"
        Layout.fillWidth: true
        columns: 7
        rowSpacing: 0
        columnSpacing: 0

        Repeater {
            model: 42

            T.AbstractButton {
                id: dayButton

                readonly property date day: calendar.dayAt(index)
                readonly property bool inMonth: day.getMonth() === calendar.month
                readonly property bool choosable: calendar.validDate(day)
                readonly property bool current: calendar.isSelected(day)

                objectName: "day_" + Qt.formatDate(day, "yyyyMMdd")
                Layout.fillWidth: true
                implicitWidth: label.implicitWidth + leftPadding + rightPadding
                implicitHeight: 25
                padding: 5
                leftPadding: 8
                rightPadding: 8
                focusPolicy: Qt.NoFocus
                hoverEnabled: true

                onClicked: {
                    if (!choosable)
                        return
                    calendar.selectedDate = day
                    calendar.clicked()
                }

                contentItem: Text {
                    id: label
                    text: dayButton.day.getDate()
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: dayButton.current ? calendar.currentDayTextColor
                                             : dayButton.inMonth && dayButton.choosable ? calendar.validDayTextColor
                                                                                        : calendar.invalidDayTextColor
                    renderType: Text.NativeRendering
                }

                background: Rectangle {
                    color: dayButton.current ? calendar.currentDayBkgColor
                                             : dayButton.hovered ? calendar.hoveredDayBkgColor : calendar.dayBkgColor
                    border.width: 1
                    border.color: dayButton.current ? calendar.currentDayBorderColor
                                                    : dayButton.hovered ? calendar.hoveredDayBorderColor
                                                                        : calendar.dayBorderColor
                }
            }
        }
    }
}

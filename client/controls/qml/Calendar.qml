// The dark calendar of the date inputs: a day page (the month grid), a
// month page and a page of sixteen years.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

T.Control {
    id: control

    property date selectedDate: new Date()
    readonly property int selectDayMode: 0
    readonly property int selectMonthMode: 1
    readonly property int selectYearMode: 2
    property int mode: selectDayMode
    property var validDate: function (date) { return true }
    readonly property alias monthGrid: grid
    property int firstYear: grid.year - 8

    signal clicked()

    onSelectedDateChanged: grid.selectedDate = selectedDate
    Component.onCompleted: grid.selectedDate = selectedDate

    readonly property string title: mode === selectDayMode
                                    ? locale.standaloneMonthName(grid.month, Locale.LongFormat) + " " + grid.year
                                    : mode === selectMonthMode ? String(grid.year)
                                                               : "%1 - %2".arg(firstYear).arg(firstYear + 15)

    function back() {
        if (mode === selectDayMode) {
            if (grid.month === 0) {
                grid.month = 11
                grid.year -= 1
            } else {
                grid.month -= 1
            }
        } else if (mode === selectMonthMode) {
            grid.year -= 1
        } else {
            firstYear -= 8
        }
    }

    function forward() {
        if (mode === selectDayMode) {
            if (grid.month === 11) {
                grid.month = 0
                grid.year += 1
            } else {
                grid.month += 1
            }
        } else if (mode === selectMonthMode) {
            grid.year += 1
        } else {
            firstYear += 8
        }
    }

    function openTitle() {
        if (mode === selectDayMode) {
            mode = selectMonthMode
        } else if (mode === selectMonthMode) {
            firstYear = grid.year - 8
            mode = selectYearMode
        }
    }

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    contentItem: ColumnLayout {
        id: column
        spacing: 0

        RowLayout {
            Layout.fillWidth: true

            Controls.ImageButton {
                objectName: "back"
                image: "img/calendar_prev.png"
                focusPolicy: Qt.NoFocus
                implicitWidth: 25
                implicitHeight: 25
                onClicked: control.back()
            }
            T.AbstractButton {
                objectName: "title"
                Layout.fillWidth: true
                implicitHeight: 25
                focusPolicy: Qt.NoFocus
                onClicked: control.openTitle()
                contentItem: Text {
                    text: control.title
                    color: "#f6f6f6"
                    font.pointSize: 10
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    renderType: Text.NativeRendering
                }
            }
            Controls.ImageButton {
                objectName: "forward"
                image: "img/calendar_next.png"
                focusPolicy: Qt.NoFocus
                implicitWidth: 25
                implicitHeight: 25
                onClicked: control.forward()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: "#39485f"
        }

        Controls.MonthCalendar {
            id: grid
            visible: control.mode === control.selectDayMode
            validDate: control.validDate
            onClicked: {
                control.selectedDate = grid.selectedDate
                control.clicked()
            }
        }

        GridLayout {
            objectName: "months"
            visible: control.mode === control.selectMonthMode
            columns: 3
            rowSpacing: 10
            columnSpacing: 10

            Repeater {
                model: 12
                T.AbstractButton {
                    id: monthButton
                    objectName: "month_" + index
                    Layout.fillWidth: true
                    padding: 10
                    leftPadding: 20
                    rightPadding: 20
                    hoverEnabled: true
                    focusPolicy: Qt.NoFocus
                    text: control.locale.standaloneMonthName(index, Locale.ShortFormat)
                    onClicked: {
                        grid.month = index
                        control.mode = control.selectDayMode
                    }
                    contentItem: Text {
                        text: monthButton.text
                        color: "#b1bdcc"
                        horizontalAlignment: Text.AlignHCenter
                        renderType: Text.NativeRendering
                    }
                    background: Rectangle {
                        color: monthButton.hovered ? "#273144" : "transparent"
                        border.color: monthButton.hovered ? "#947545" : "transparent"
                    }
                }
            }
        }

        GridLayout {
            objectName: "years"
            visible: control.mode === control.selectYearMode
            columns: 4
            rowSpacing: 10
            columnSpacing: 10

            Repeater {
                model: 16
                T.AbstractButton {
                    id: yearButton
                    readonly property int year: control.firstYear + index
                    objectName: "year_" + index
                    Layout.fillWidth: true
                    padding: 10
                    hoverEnabled: true
                    focusPolicy: Qt.NoFocus
                    text: String(year)
                    onClicked: {
                        grid.year = year
                        control.mode = control.selectMonthMode
                    }
                    contentItem: Text {
                        text: yearButton.text
                        color: "#b1bdcc"
                        font.bold: yearButton.year === new Date().getFullYear()
                        horizontalAlignment: Text.AlignHCenter
                        renderType: Text.NativeRendering
                    }
                    background: Rectangle {
                        color: yearButton.hovered ? "#273144" : "transparent"
                        border.color: yearButton.hovered ? "#947545" : "transparent"
                    }
                }
            }
        }
    }
}

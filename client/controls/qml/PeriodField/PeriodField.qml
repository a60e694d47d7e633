// The period filter: today, yesterday, this week, this month or a period
// of the user's choice, shown as text, with a clear button.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.ComboBox {
    id: field

    property var begin: null
    property var end: null
    property string emptyPeriodText: qsTr("За весь период")
    property bool enableClearButton: true
    readonly property bool isEmpty: !_valid(begin) || !_valid(end)
    readonly property bool isFullPeriod: !isEmpty && Controls.Utils.isBeginOfDay(begin) && Controls.Utils.isEndOfDay(end)
    readonly property bool isOneDay: isFullPeriod && _sameDay(begin, end)
    readonly property string formatDateTime: isEmpty ? "" : isFullPeriod ? "dd.MM.yyyy" : "dd.MM.yyyy hh:mm:ss"
    readonly property var codes: ["TODAY", "YESTERDAY", "CURRENT_WEEK", "CURRENT_MONTH", "OTHER"]
    readonly property string periodRange: currentIndex >= 0 && currentIndex < codes.length ? codes[currentIndex] : ""
    // The choice before the user's last one, restored when the custom
    // period dialog is cancelled.
    property int _previousIndex: -1

    signal periodChanged()

    function _valid(d) {
        return d instanceof Date && !isNaN(d.getTime())
    }

    function _sameDay(a, b) {
        return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
    }

    function clear() {
        begin = null
        end = null
        currentIndex = -1
        _previousIndex = -1
        periodChanged()
    }

    function setPeriod(beginDate, endDate) {
        if (!_valid(beginDate) || !_valid(endDate))
            return
        begin = beginDate
        end = endDate
        var today = new Date()
        var yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1)
        var index = 4
        if (_sameDay(beginDate, endDate)) {
            index = _sameDay(beginDate, today) ? 0 : _sameDay(beginDate, yesterday) ? 1 : 4
        } else if (_sameDay(beginDate, Controls.Utils.getMonday(today))
                   && _sameDay(endDate, Controls.Utils.getSunday(today))) {
            index = 2
        } else if (_sameDay(beginDate, Controls.Utils.getBeginOfMonth(today))
                   && _sameDay(endDate, Controls.Utils.getEndOfMonth(today))) {
            index = 3
        }
        currentIndex = index
        _previousIndex = index
    }

    function _choose(index) {
        var today = new Date()
        var U = Controls.Utils
        if (index === 4) {
            var dialog = U.createObject(Qt.resolvedUrl("CustomPeriodDlg.qml"), field)
            if (!dialog)
                return
            dialog.setPeriod(begin, end)
            dialog.accepted.connect(function () {
                field.currentIndex = -1
                field._previousIndex = -1
                field.begin = dialog.begin
                field.end = dialog.end
                field.periodChanged()
                field.popup.close()
            })
            dialog.rejected.connect(function () {
                field.currentIndex = field._previousIndex
            })
            dialog.show()
            field.customDialog = dialog
            return
        }
        if (index === 0) {
            begin = U.getBeginOfDay(today)
            end = U.getEndOfDay(today)
        } else if (index === 1) {
            var yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1)
            begin = U.getBeginOfDay(yesterday)
            end = U.getEndOfDay(yesterday)
        } else if (index === 2) {
            begin = U.getBeginOfDay(U.getMonday(today))
            end = U.getEndOfDay(U.getSunday(today))
        } else if (index === 3) {
            begin = U.getBeginOfMonth(today)
            end = U.getEndOfMonth(today)
        }
        _previousIndex = index
        periodChanged()
        popup.close()
    }

    property var customDialog: null

    model: [qsTr("Сегодня"), qsTr("Вчера"), qsTr("Неделя"), qsTr("Месяц"), qsTr("Выбрать период")]
    currentIndex: -1
    displayText: isEmpty ? emptyPeriodText
                         : isOneDay ? begin.toLocaleDateString(Qt.locale(), Locale.ShortFormat)
                                    : Qt.formatDateTime(begin, formatDateTime) + " - " + Qt.formatDateTime(end, formatDateTime)
    rightPadding: 9 + indicator.width + 8 + (clearButton.visible ? clearButton.width + 6 : 0)

    onActivated: _choose(index)

    indicator: Image {
        x: field.width - width - 8
        y: (field.height - height) / 2
        source: field.hovered ? "../img/drop_indicator_hover.png" : "../img/drop_indicator.png"
    }

    Controls.ImageButton {
        id: clearButton
        objectName: "clearButton"
        x: field.indicator.x - width - 6
        anchors.verticalCenter: parent.verticalCenter
        image: "../img/x.png"
        imageHover: "../img/x_hover.png"
        focusPolicy: Qt.NoFocus
        visible: !field.isEmpty && field.enableClearButton
        onClicked: field.clear()
    }

    Component.onCompleted: {
        popup.y = Qt.binding(function () { return field.height - (field.visualFocus ? 0 : 1) })
        popup.padding = 6
    }
}

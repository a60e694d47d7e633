// A date field whose valid dates begin with today.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.DateField {
    validDate: function (date) {
        return date.getTime() >= Controls.Utils.getBeginOfDay(new Date()).getTime()
    }
}

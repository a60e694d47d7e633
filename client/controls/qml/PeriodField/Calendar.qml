// The calendar of the period dialog on its dark panel.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Rectangle {
    id: panel

    readonly property alias calendar: calendar
    property alias validDate: calendar.validDate

    signal clicked()

    color: "#2c3d55"
    implicitWidth: calendar.implicitWidth + 20
    implicitHeight: calendar.implicitHeight + 10

    Controls.Calendar {
        id: calendar
        anchors.centerIn: parent
        onClicked: panel.clicked()
    }
}

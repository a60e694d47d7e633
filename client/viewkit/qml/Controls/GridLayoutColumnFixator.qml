// Keeps each column of its parent grid at least `prefferedColumnWidth` wide.
import QtQuick 2.15
import QtQuick.Layouts 1.15

Repeater {
    property real prefferedColumnWidth: 0
    model: parent && parent.columns !== undefined ? parent.columns : 0
    HorizontalSpacer {
        Layout.minimumWidth: prefferedColumnWidth
        Layout.preferredHeight: 0
    }
}

// A note under a field.
import QtQuick 2.15
import QtQuick.Layouts 1.15

WordWrapLabel {
    Layout.fillWidth: true
    Layout.topMargin: -4
    font.pointSize: 7
    font.italic: true
    color: "#888a8e"
}

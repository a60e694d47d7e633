// The caption of a grid row.
import QtQuick 2.15
import QtQuick.Layouts 1.15

WordWrapLabel {
    property int topMargin: 6
    property bool firstRow: false
    Layout.fillWidth: true
    Layout.topMargin: firstRow ? 0 : topMargin
}

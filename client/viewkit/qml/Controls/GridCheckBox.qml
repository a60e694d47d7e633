// A check box of a grid row, its text wrapped.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.CheckBox {
    property int topMargin: 6
    property bool firstRow: false
    Layout.fillWidth: true
    wrapMode: Text.WordWrap
    elide: Text.ElideNone
    Layout.topMargin: firstRow ? 0 : topMargin
}

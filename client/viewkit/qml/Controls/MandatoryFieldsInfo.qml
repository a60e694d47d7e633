// The note that explains the star of required fields.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

RowLayout {
    HorizontalSpacer {}
    Controls.Label {
        Layout.alignment: Qt.AlignRight
        text: qsTr("Обязательные поля отмечены *")
        color: "#888a8e"
    }
}

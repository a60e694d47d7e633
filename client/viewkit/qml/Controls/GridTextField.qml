// A text field that fills its grid cell.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.TextField {
    Layout.fillWidth: true
}

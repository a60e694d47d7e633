import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.Dialog {
    modality: Qt.NonModal
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowSystemMenuHint | Qt.WindowCloseButtonHint
           | Qt.WindowMinimizeButtonHint
}

import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.TextField {
    id: control

    property bool passwordHidden: true

    echoMode: passwordHidden ? TextInput.Password : TextInput.Normal
    height: 30
    implicitHeight: 30

    background: BorderImage {
        source: control.activeFocus ? "img/input_bkg_hover.png" : "img/input_bkg.png"
        border { left: 5; top: 5; right: 5; bottom: 5 }
    }
}

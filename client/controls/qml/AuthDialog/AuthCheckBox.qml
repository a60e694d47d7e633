import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.CheckBox {
    id: control

    textColor: "white"

    indicator: Image {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        source: "img/checkbox_" + (control.checked ? "checked" : "unchecked")
                + (control.pressed ? "_pressed" : control.hovered ? "_hover" : "") + ".png"
    }
}

// An image button of a tool bar, with its tool tip while hovered.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.ImageButton {
    id: button
    property string tooltip
    bkgColorHover: "#15202025"
    bkgColorPressed: "#25202025"
    opacity: enabled ? 1 : 0.4
    hoverEnabled: true
    Controls.ToolTip {
        visible: button.hovered && button.tooltip !== ""
        text: button.tooltip
    }
}

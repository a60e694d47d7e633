import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

T.CheckDelegate {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 12
    spacing: 12
    hoverEnabled: true

    indicator: Controls.CheckIndicator {
        control: control
        x: control.width - width - control.rightPadding
    }

    contentItem: Text {
        rightPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: control.enabled ? "#26282a" : "#bdbebf"
        opacity: control.enabled ? 1.0 : 0.4
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        renderType: Text.NativeRendering
    }

    background: Rectangle {
        implicitWidth: 100
        implicitHeight: 40
        visible: control.down || control.highlighted || control.visualFocus
        color: control.down && control.visualFocus ? "#cce0ff"
                                                   : control.visualFocus ? "#e5efff"
                                                                         : control.down ? "#bdbebf" : "#eeeeee"
    }
}

import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

T.CheckBox {
    id: control

    property color textColor: "#474a55"
    property int wrapMode: Text.NoWrap
    property int elide: Text.ElideRight

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    spacing: 6
    padding: 0
    hoverEnabled: true
    opacity: enabled ? 1.0 : 0.5

    // The ring of a box reached by the keyboard, as the text fields show
    // their focus: a person who moves with Tab sees where Space would act.
    background: Rectangle {
        objectName: "focusRing"
        x: -2
        y: -2
        width: control.width + 4
        height: control.height + 4
        radius: 2
        color: "transparent"
        border.width: 1
        border.color: "#fba940"
        visible: control.visualFocus
    }

    indicator: Controls.CheckIndicator {
        control: control
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: control.textColor
        wrapMode: control.wrapMode
        elide: control.elide
        verticalAlignment: Text.AlignVCenter
        renderType: Text.NativeRendering
    }
}

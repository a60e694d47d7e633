import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.GroupBox {
    id: control

    property font labelFont: font

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding, implicitLabelWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 12
    spacing: 6
    topPadding: padding + (implicitLabelWidth > 0 ? implicitLabelHeight + spacing : 0)
    opacity: enabled ? 1.0 : 0.5

    label: Text {
        x: control.leftPadding
        width: control.availableWidth
        text: control.title
        font: control.labelFont
        color: "#737a8a"
        elide: Text.ElideRight
        renderType: Text.NativeRendering
    }

    background: Rectangle {
        y: control.topPadding - control.bottomPadding
        width: parent.width
        height: parent.height - control.topPadding + control.bottomPadding
        color: "transparent"
        border.color: "#cccccc"
    }
}

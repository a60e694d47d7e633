import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Button {
    id: control

    readonly property alias contentText: label

    checkable: true
    hoverEnabled: true
    padding: 10
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: enabled ? 1.0 : 0.5

    contentItem: Row {
        id: dropRow
        spacing: 6

        Text {
            id: label
            width: Math.min(implicitWidth, control.availableWidth - arrow.width - parent.spacing)
            anchors.verticalCenter: dropRow.verticalCenter
            text: control.text
            font: control.font
            color: "#474a55"
            wrapMode: control.checked ? Text.WordWrap : Text.NoWrap
            elide: control.checked ? Text.ElideNone : Text.ElideRight
            renderType: Text.NativeRendering
        }
        Image {
            id: arrow
            anchors.verticalCenter: dropRow.verticalCenter
            source: control.checked ? (control.hovered ? "img/drop_down_hover.png" : "img/drop_down_normal.png")
                                    : (control.hovered ? "img/drop_down1_hover.png" : "img/drop_down1_normal.png")
        }
    }

    background: null
}

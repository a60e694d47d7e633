import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.ToolTip {
    id: control

    property color textColor: "white"
    property color bkgColor: "#788495"
    property color borderColor: "#627990"
    property real maximumWidth: 0
    property int alignmentInParent: Qt.AlignCenter

    x: parent ? (alignmentInParent === Qt.AlignLeft ? 0
                 : alignmentInParent === Qt.AlignRight ? parent.width - width
                                                       : (parent.width - width) / 2) : 0
    y: -height - 3
    margins: 6
    padding: 6
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    // The natural width of the text, kept within the limit when there is one.
    contentWidth: maximumWidth > 0 ? Math.min(natural.implicitWidth, maximumWidth) : natural.implicitWidth

    contentItem: Text {
        id: label
        text: control.text
        font: control.font
        color: control.textColor
        wrapMode: Text.Wrap
        renderType: Text.NativeRendering

        Text {
            id: natural
            visible: false
            text: control.text
            font: control.font
        }
    }

    background: Rectangle {
        color: control.bkgColor
        border.color: control.borderColor
    }
}

import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Button {
    id: control

    property bool accent: false
    property color textColor: "white"
    property color textColorHover: textColor
    property color textColorDisabled: textColorHover
    property color textColorChecked: textColorDisabled
    property color bkgColor: accent ? "#f7a53a" : "#788495"
    property color bkgColorHover: accent ? "#f9980a" : "#5e6d85"
    property color bkgColorPressed: accent ? "#f4892a" : "#546174"
    property color bkgColorChecked: bkgColorPressed
    property color borderColor: accent ? "#e69c3a" : "#627990"
    property color borderColorHover: accent ? "#e59325" : "#496680"
    property color borderColorPressed: accent ? "#e0882b" : "#576170"
    property color borderColorChecked: borderColorPressed
    property int horizontalAlignment: Text.AlignHCenter

    implicitWidth: Math.max(84, implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 8
    leftPadding: 12
    rightPadding: 12
    hoverEnabled: true
    opacity: enabled ? 1.0 : 0.5

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.checked ? control.textColorChecked
                               : control.hovered ? control.textColorHover
                                                 : !control.enabled ? control.textColorDisabled : control.textColor
        horizontalAlignment: control.horizontalAlignment
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        renderType: Text.NativeRendering
    }

    // A button reached by the keyboard shows it by a darker, wider border:
    // a person who moves with Tab sees what Space would press.
    background: Rectangle {
        border.width: control.visualFocus ? 2 : 1
        color: control.checked ? control.bkgColorChecked
                               : control.down ? control.bkgColorPressed
                                              : control.hovered ? control.bkgColorHover : control.bkgColor
        border.color: control.visualFocus ? "#2c3d55"
                                          : control.checked ? control.borderColorChecked
                                                            : control.down ? control.borderColorPressed
                                                                           : control.hovered ? control.borderColorHover
                                                                                             : control.borderColor
    }
}

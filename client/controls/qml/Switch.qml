import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Switch {
    id: control

    property string checkedText: qsTr("Да")
    property string uncheckedText: qsTr("Нет")
    property bool showText: true

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding,
                            implicitIndicatorWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 0
    opacity: enabled ? 1.0 : 0.6

    indicator: Rectangle {
        implicitWidth: 45
        implicitHeight: 22
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        color: control.checked ? "#e5e8eb" : "#e2e4e8"
        border.color: control.checked ? "#c8cacd" : "#c3c5c8"

        Rectangle {
            objectName: "knob"
            width: 30
            height: 22
            x: control.checked ? parent.width - width : 0
            color: control.checked ? "#fbaa40" : "#939ba9"
            border.color: control.checked ? "#dc9437" : "#89919d"

            Behavior on x {
                NumberAnimation { duration: 150 }
            }
            Behavior on color {
                ColorAnimation { duration: 150 }
            }

            Text {
                objectName: "knobText"
                anchors.centerIn: parent
                text: control.showText ? (control.checked ? control.checkedText : control.uncheckedText) : ""
                color: "white"
                font.pointSize: 10
                renderType: Text.NativeRendering
            }
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: "#474a55"
        verticalAlignment: Text.AlignVCenter
        renderType: Text.NativeRendering
    }
}

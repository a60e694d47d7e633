import QtQuick 2.15

Rectangle {
    property Item control

    implicitWidth: 16
    implicitHeight: 16
    x: control ? control.leftPadding : 0
    y: control ? control.topPadding + (control.availableHeight - height) / 2 : 0
    radius: width / 2
    readonly property bool _checked: control !== null && control.checked
    readonly property bool _hovered: control !== null && control.hovered
    color: _checked ? "white" : "transparent"
    border.width: _checked ? 5 : 1
    border.color: _checked ? (_hovered ? "#f9980a" : "#fba940") : (_hovered ? "#fba940" : "#d1cbc0")
}

import QtQuick 2.15

Rectangle {
    id: delegate

    property bool selected: false
    property bool hovered: false
    property color bkgColor: "transparent"
    property color bkgColorHovered: bkgColor
    property color bkgColorSelected: "#19fa930a"
    property color borderColor: "#19000000"
    property color borderColorSelected: "#FF930A"
    property color borderColorHovered: borderColorSelected

    width: ListView.view ? ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin : implicitWidth
    border.width: 1
    color: selected ? bkgColorSelected : hovered ? bkgColorHovered : bkgColor
    border.color: selected ? borderColorSelected : hovered ? borderColorHovered : borderColor
}

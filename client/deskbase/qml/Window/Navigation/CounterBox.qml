// The counter on the right of a navigation item: "99+" above 99.
import QtQuick 2.15

Rectangle {
    id: box

    property int counter: 0
    property bool highlighted: false
    readonly property string text: counter > 99 ? "99+" : String(counter)

    width: Math.max(30, label.implicitWidth + 10)
    height: 20
    radius: 3
    color: highlighted ? "#d57700" : "#253448"

    Text {
        id: label
        objectName: "counterText"
        anchors.centerIn: parent
        text: box.text
        color: "#d7d8db"
        font.pointSize: 8
        renderType: Text.NativeRendering
    }
}

// A scroll bar of the virtual table: a white track and a slider whose
// length is the visible fraction of the content, at least `thickness`.
import QtQuick 2.15

Rectangle {
    id: bar

    property int orientation: Qt.Vertical
    property real thickness: 14
    property real visibleFraction: 1
    property real position: 0
    readonly property bool pressed: area.pressed
    readonly property alias slider: slider
    readonly property real sliderLength: Math.max(thickness, (orientation === Qt.Vertical ? height : width)
                                                               * Math.min(1, visibleFraction))

    // The pointer's place on the track, 0..1, while it is pressed.
    signal moved(real fraction, real pointer)

    color: "white"

    Rectangle {
        id: slider
        objectName: "slider"
        x: bar.orientation === Qt.Vertical ? 0 : bar.position * (bar.width - width)
        y: bar.orientation === Qt.Vertical ? bar.position * (bar.height - height) : 0
        width: bar.orientation === Qt.Vertical ? bar.width : bar.sliderLength
        height: bar.orientation === Qt.Vertical ? bar.sliderLength : bar.height
        color: area.pressed ? "#a6acb3" : "#b7bdc5"
    }

    MouseArea {
        id: area
        anchors.fill: parent
        preventStealing: true
        function report(mouse) {
            var length = bar.orientation === Qt.Vertical ? bar.height : bar.width
            var at = bar.orientation === Qt.Vertical ? mouse.y : mouse.x
            bar.moved(Math.max(0, Math.min(1, length > 0 ? at / length : 0)), at)
        }
        onPressed: report(mouse)
        onPositionChanged: report(mouse)
    }
}

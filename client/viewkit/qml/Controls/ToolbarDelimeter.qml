// The upright bar between groups of tool bar buttons.
import QtQuick 2.15

Rectangle {
    width: 2
    height: 28
    color: "#c4c4c4"
    radius: 2
}

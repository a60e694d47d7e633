// The invalid-data mark: a faint red cover with a red border over its parent.
import QtQuick 2.15

Rectangle {
    anchors.fill: parent
    color: Qt.rgba(1, 0, 0, 0.2)
    border.color: "red"
    border.width: 1
}

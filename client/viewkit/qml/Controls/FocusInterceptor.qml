// Beneath everything else of its parent: a click there gives the parent
// the focus (and so takes it from an edited field).
import QtQuick 2.15

MouseArea {
    property Item realParent
    anchors.fill: parent
    z: -100
    onClicked: parent.forceActiveFocus()
    Component.onCompleted: if (realParent) parent = realParent
}

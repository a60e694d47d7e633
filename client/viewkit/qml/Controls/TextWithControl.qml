// A caption over a control.
import QtQuick 2.15
import QtQuick.Layouts 1.15

FocusScope {
    id: box

    property alias text: captionLabel.text
    readonly property alias caption: captionLabel
    default property Component control
    readonly property alias item: loader.item
    property bool controlFillWidth: true
    property var controlMinimumWidth

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 5
        WordWrapLabel {
            id: captionLabel
            Layout.fillWidth: true
        }
        Loader {
            id: loader
            focus: true
            sourceComponent: box.control
            Layout.fillWidth: box.controlFillWidth
            Layout.minimumWidth: box.controlMinimumWidth !== undefined ? box.controlMinimumWidth : -1
        }
    }

    Component.onDestruction: {
        for (var i = children.length - 1; i >= 0; --i)
            children[i].parent = null
    }
}

// A scroll view for long forms, the mandatory-fields note on top.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.ScrollView {
    id: view

    default property alias content: mainColumn.data
    property alias contentLayoutMargins: mainColumn.anchors.margins
    property int contentLayoutSpacing: 10
    property bool showMandatoryFieldsInfo: true
    readonly property real viewportWidth: view.viewport ? view.viewport.width : view.width

    anchors.fill: parent

    function gridLayoutPrefferedWidth(grid) {
        return Viewkit.Helper.gridLayoutPrefferedWidth(view, mainColumn, grid)
    }

    Item {
        width: view.viewportWidth
        implicitHeight: mainColumn.implicitHeight + 2 * mainColumn.anchors.margins
        ColumnLayout {
            id: mainColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 15
            spacing: view.contentLayoutSpacing
            MandatoryFieldsInfo {
                Layout.fillWidth: true
                visible: view.showMandatoryFieldsInfo
            }
        }
    }

    Component.onDestruction: {
        var target = view.parent
        for (var i = mainColumn.children.length - 1; i >= 0; --i)
            mainColumn.children[i].parent = target
    }
}

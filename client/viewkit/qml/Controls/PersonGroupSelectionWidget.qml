// Chooses departments (the cache's ordinary person groups): their names in
// a box and a link that opens the multiple-choice dialog over all of them.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Viewkit.BaseWidget {
    id: widget

    property var selected: []
    property string captionText
    property string addButtonText: qsTr("Добавить")
    property string changeButtonText: qsTr("Изменить")

    readonly property var _groups: Viewkit.Bl.cache && Array.isArray(Viewkit.Bl.cache.personGroups)
                                   ? Viewkit.Bl.cache.personGroups : []
    readonly property var _selectedGroups: _groups.filter(function (group) {
        return Array.isArray(widget.selected) && widget.selected.some(function (id) { return id === group.person_group_id })
    })
    readonly property bool _anySelected: Array.isArray(selected) && selected.length > 0
    property Component _dialog: Component {
        Viewkit.MultipleSelectionDialog {
            title: qsTr("Добавление подразделений")
            searchPlaceholderText: qsTr("Искать подразделение...")
            destroyOnClose: true
        }
    }

    function _openDialog() {
        var groups = _groups
        var dialog = _dialog.createObject(widget, {
            "jsonModel": groups.map(function (group) { return {"code": group.person_group_id, "text": group.name} }),
            "selectionCountText": qsTr("Выбрано %1 из возможных %2 ")
                                  + Viewkit.Helper.plural(groups.length, "подразделения", "подразделений", "подразделений")
        })
        dialog.setSelection(Array.isArray(selected) ? selected : [])
        dialog.accepted.connect(function () {
            widget.selected = dialog.getSelection()
            widget.valueChanged()
        })
        return dialog
    }

    spacing: 6

    Viewkit.WordWrapLabel {
        objectName: "caption"
        Layout.fillWidth: true
        text: widget.captionText
        visible: text !== ""
    }
    Rectangle {
        objectName: "groupsBox"
        Layout.fillWidth: true
        implicitHeight: names.implicitHeight + 12
        visible: widget._anySelected
        border.color: "#cccccc"
        border.width: 1
        color: "transparent"

        Flow {
            id: names
            x: 10
            y: 6
            width: parent.width - 20
            spacing: 6
            Repeater {
                model: widget._selectedGroups
                Controls.Label {
                    accent: true
                    text: modelData.name + (index < widget._selectedGroups.length - 1 ? "," : "")
                }
            }
        }
    }
    Controls.LinkButton {
        objectName: "link"
        text: widget._anySelected ? widget.changeButtonText : widget.addButtonText
        onClicked: widget._openDialog()
    }
}

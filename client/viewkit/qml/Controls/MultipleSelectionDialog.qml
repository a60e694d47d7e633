// Chooses several entries of a list: a search over chosen members, a
// select-all box while there is no limit, and a most-entries limit.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.Dialog {
    id: dialog

    property var model
    property var jsonModel: []
    property bool emitSelected: false
    property int maxSelectedItemsAmount: 0
    property bool showItemCheckBox: true
    property bool returnObjects: false
    property string searchPlaceholderText
    property Component itemView: Component {
        Viewkit.WordWrapLabel {
            leftPadding: hasCheckBox ? 0 : 8
            text: _modelData.text !== undefined && _modelData.text !== null ? String(_modelData.text) : ""
        }
    }
    property string selectionCountText: qsTr("Выбрано %1 из %2")
    property var searchableFields: ["text"]

    signal selected(var codes)

    // The entries (copies), their selection flags, and the indices of the
    // entries the search shows; `_revision` moves on every change of a flag.
    property var _entries: []
    property var _flags: []
    property var _shown: []
    property int _revision: 0
    property int _selectedCount: 0

    width: 450
    height: 600
    minimumWidth: 300
    minimumHeight: 300

    function _copy(value) {
        return value === undefined ? undefined : JSON.parse(JSON.stringify(value))
    }
    function _load() {
        var entries = []
        if (model && typeof model.get === "function" && model.count !== undefined) {
            for (var i = 0; i < model.count; ++i)
                entries.push(_copy(model.get(i)))
        } else if (Array.isArray(jsonModel)) {
            for (var j = 0; j < jsonModel.length; ++j) {
                var item = jsonModel[j]
                entries.push(item !== null && typeof item === "object" ? _copy(item)
                                                                        : {"code": item, "text": String(item)})
            }
        }
        _entries = entries
        _flags = entries.map(function () { return false })
        _selectedCount = 0
        _filter()
    }

    function _matches(entry, text) {
        for (var i = 0; i < searchableFields.length; ++i) {
            var value = entry[searchableFields[i]]
            if (value !== undefined && value !== null && String(value).toLowerCase().indexOf(text) >= 0)
                return true
        }
        return false
    }
    function _filter() {
        var text = search.text.toLowerCase()
        var shown = []
        for (var i = 0; i < _entries.length; ++i)
            if (text === "" || _matches(_entries[i], text))
                shown.push(i)
        _shown = shown
        _syncSelectAll()
    }

    function _limitReached() {
        return maxSelectedItemsAmount > 0 && _selectedCount >= maxSelectedItemsAmount
    }
    function _set(index, value) {
        if (_flags[index] === value)
            return true
        if (value && _limitReached())
            return false
        _flags[index] = value
        _selectedCount += value ? 1 : -1
        return true
    }
    function _changed() {
        ++_revision
        _syncSelectAll()
    }
    function isSelected(index) {
        return _revision >= 0 && _flags[index] === true
    }
    function toggle(index) {
        _set(index, !_flags[index])
        _changed()
    }

    function _syncSelectAll() {
        var chosen = 0
        for (var i = 0; i < _shown.length; ++i)
            if (_flags[_shown[i]])
                ++chosen
        selectAll.checkState = chosen === 0 ? Qt.Unchecked : chosen === _shown.length ? Qt.Checked : Qt.PartiallyChecked
    }
    function _selectShown(value) {
        for (var i = 0; i < _shown.length; ++i)
            _set(_shown[i], value)
        _changed()
    }

    function setSelection(selectedCodes) {
        if (!Array.isArray(selectedCodes))
            return
        // Deselected first, so that the limit counts only the new selection.
        var i
        for (i = 0; i < _entries.length; ++i)
            if (selectedCodes.indexOf(_entries[i].code) < 0)
                _set(i, false)
        for (i = 0; i < _entries.length; ++i)
            if (selectedCodes.indexOf(_entries[i].code) >= 0)
                _set(i, true)
        _changed()
    }
    function selectAll() {
        for (var i = 0; i < _entries.length; ++i)
            _set(i, true)
        _changed()
    }
    function getSelection() {
        var result = []
        for (var i = 0; i < _entries.length; ++i)
            if (_flags[i])
                result.push(returnObjects ? _copy(_entries[i]) : _entries[i].code)
        return result
    }

    Component.onCompleted: _load()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Controls.SearchTextField {
                id: search
                objectName: "searchField"
                Layout.fillWidth: true
                placeholderText: dialog.searchPlaceholderText
                onTextChanged: dialog._filter()
            }
            Controls.Label {
                objectName: "shownCount"
                text: "%1/%2".arg(dialog._shown.length).arg(dialog._entries.length)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "white"

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                Controls.CheckBox {
                    id: selectAll
                    objectName: "selectAll"
                    Layout.margins: 4
                    visible: dialog.maxSelectedItemsAmount === 0
                    nextCheckState: function () {
                        return checkState === Qt.Checked ? Qt.Unchecked : Qt.Checked
                    }
                    onClicked: dialog._selectShown(checkState === Qt.Checked)
                }
                Rectangle {
                    Layout.fillWidth: true
                    height: 1
                    color: "lightGrey"
                    visible: selectAll.visible
                }
                Controls.ListView {
                    id: list
                    objectName: "selectionList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    model: dialog._shown
                    delegate: Rectangle {
                        id: row
                        readonly property int entryIndex: modelData
                        readonly property bool chosen: dialog.isSelected(entryIndex)
                        width: list.width - list.rightMargin
                        height: Math.max(box.visible ? box.implicitHeight : 0, view.implicitHeight) + 12
                        color: chosen ? "#fff2d8" : area.containsMouse ? "#f8f8f8" : "transparent"

                        MouseArea {
                            id: area
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: dialog.toggle(row.entryIndex)
                        }
                        Controls.CheckBox {
                            id: box
                            objectName: "itemCheckBox"
                            x: 4
                            anchors.verticalCenter: parent.verticalCenter
                            visible: dialog.showItemCheckBox
                            checked: row.chosen
                            onClicked: {
                                dialog.toggle(row.entryIndex)
                                checked = Qt.binding(function () { return row.chosen })
                            }
                        }
                        Loader {
                            id: view
                            readonly property var _modelData: dialog._entries[row.entryIndex]
                            readonly property int _index: row.entryIndex
                            readonly property bool hasCheckBox: dialog.showItemCheckBox
                            x: box.visible ? box.x + box.width + 6 : 0
                            width: parent.width - x - 4
                            anchors.verticalCenter: parent.verticalCenter
                            sourceComponent: dialog.itemView
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: "lightGrey"
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Controls.Label {
                objectName: "selectionCount"
                Layout.fillWidth: true
                text: dialog.selectionCountText.arg(dialog._selectedCount)
                      .arg(dialog.maxSelectedItemsAmount > 0 ? Math.min(dialog.maxSelectedItemsAmount, dialog._entries.length)
                                                             : dialog._entries.length)
            }
            Controls.PushButton {
                objectName: "okButton"
                accent: true
                text: qsTr("ОК")
                onClicked: {
                    if (dialog.emitSelected)
                        dialog.selected(dialog.getSelection())
                    dialog.accept()
                }
            }
            Controls.PushButton {
                objectName: "cancelButton"
                text: qsTr("Отмена")
                onClicked: dialog.reject()
            }
        }
    }
}

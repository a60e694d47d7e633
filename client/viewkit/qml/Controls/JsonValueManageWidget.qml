// The list editor of one form leaf: the elements of its array (or its one
// object) as rows of text, added, edited and deleted through a dialog.
import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Diskkit 1.0
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

ColumnLayout {
    id: widget

    property bool forSingleItem: false
    property var jsonValue
    property alias caption: captionLabel.text
    property alias description: descriptionLabel.text
    property alias addBtnCaption: addLink.text
    property var checkAddBtnVisible
    property var itemCaptionFunc
    property string itemDlgPath
    property Component itemDlgComponent
    property string itemDlgMainProperty
    property var itemDlgTransformationScheme
    property var itemDlgInitProps: ({})
    property bool cloneInitProps: true
    property var itemDlgInitFunc
    property var itemDlgOnCreateProps: ({})
    property var itemDlgOnEditProps: ({})
    property var evalItemDlgOnEditProps
    property Item rootObject
    property bool autoVisibleOnCreate: true
    property bool enableEdit: true
    property bool enableDelete: true
    property bool deletionRequest: false
    property string deletionRequestTitle: qsTr("Удаление сведений")
    property string deletionRequestText: qsTr("Введенные данные не сохранятся. Удалить сведения?")
    property bool itemTextFillWidth: false
    property bool itemTextPrefferedWidthOnContent: false
    property int itemTextWrapMode: Text.Wrap
    property var itemValidator
    readonly property bool allItemsValid: _results.every(function (result) { return result === true })
    property url editImage: "../img/old/edit_normal.png"
    property url deleteImage: "../img/old/delete_normal.png"

    // The stored results of the element validator, one per element.
    property var _results: []
    property var _mark: null
    readonly property var _data: jsonValue ? jsonValue.value : undefined
    readonly property var _rows: forSingleItem ? (_present(_data) ? [_data] : [])
                                               : (Array.isArray(_data) ? _data : [])
    // Row texts stop 60 pixels short of the bounding width (none before it
    // is known).
    readonly property real _boundingWidth: rootObject ? rootObject.width : width
    readonly property real _textWidth: _boundingWidth > 60 ? _boundingWidth - 60 : Number.POSITIVE_INFINITY
    readonly property bool _addVisible: forSingleItem ? !_present(_data)
                                                      : (typeof checkAddBtnVisible === "function" ? !!checkAddBtnVisible()
                                                         : checkAddBtnVisible === undefined || !!checkAddBtnVisible)

    spacing: 6

    function _present(value) {
        return value !== undefined && value !== null
    }
    function _copy(value) {
        return value === undefined ? undefined : JSON.parse(JSON.stringify(value))
    }
    function _overlay(target, source) {
        if (source && typeof source === "object")
            for (var name in source)
                target[name] = source[name]
        return target
    }
    function _isEmpty(data) {
        return !_present(data) || (typeof data === "object" && !Array.isArray(data) && Object.keys(data).length === 0)
    }

    // Validation of the whole list and of its elements.

    function validate() {
        if (!jsonValue || !jsonValue.enabled)
            return true
        var valid = Viewkit.Validator.notEmpty(jsonValue.value)
        if (valid)
            hideValidateIndicator()
        else
            showValidateIndicator()
        return valid
    }
    function showValidateIndicator() {
        if (_mark === null)
            _mark = markComponent.createObject(addLink)
    }
    function hideValidateIndicator() {
        if (_mark !== null) {
            _mark.destroy()
            _mark = null
        }
    }
    function validateItems() {
        var data = jsonValue ? jsonValue.value : undefined
        if (!Array.isArray(data))
            return undefined
        if (typeof itemValidator !== "function")
            return true
        var results = data.map(function (element) { return !!itemValidator(element) })
        _results = results
        return results.every(function (result) { return result })
    }

    // The dialog's data.

    function _creationProperties(onEdit) {
        var props = cloneInitProps ? (_copy(itemDlgInitProps) || {}) : (itemDlgInitProps || {})
        _overlay(props, _copy(onEdit ? itemDlgOnEditProps : itemDlgOnCreateProps))
        if (onEdit && evalItemDlgOnEditProps && typeof evalItemDlgOnEditProps === "object")
            for (var name in evalItemDlgOnEditProps)
                props[name] = Viewkit.Helper.evaluate(evalItemDlgOnEditProps[name])
        if (typeof itemDlgInitFunc === "function")
            _overlay(props, itemDlgInitFunc())
        return props
    }
    function _rename(data, from, to) {
        if (!Array.isArray(itemDlgTransformationScheme) || !_present(data))
            return data
        var renamed = {}
        for (var i = 0; i < itemDlgTransformationScheme.length; ++i) {
            var pair = itemDlgTransformationScheme[i]
            if (Array.isArray(pair) && data[pair[from]] !== undefined)
                renamed[pair[to]] = data[pair[from]]
        }
        return renamed
    }
    function _fill(dialog, element) {
        var data = _rename(_copy(element), 0, 1)
        if (itemDlgMainProperty !== "") {
            var wrapped = {}
            wrapped[itemDlgMainProperty] = data
            data = wrapped
        }
        if (typeof dialog.setData === "function")
            dialog.setData(data)
        else if (typeof dialog.setJsonObjectData === "function")
            dialog.setJsonObjectData(data)
    }
    function _read(dialog) {
        var data
        if (typeof dialog.getData === "function")
            data = dialog.getData()
        else if (typeof dialog.getJsonObjectData === "function")
            data = dialog.getJsonObjectData()
        else
            return undefined
        if (itemDlgMainProperty !== "")
            data = _present(data) ? data[itemDlgMainProperty] : undefined
        return _rename(data, 1, 0)
    }
    function _createDialog(props) {
        if (itemDlgPath !== "")
            return Controls.Utils.createObject(Diskkit.getUrlFromLocalPath(itemDlgPath), widget, props)
        if (itemDlgComponent) {
            if (itemDlgComponent.status === Component.Error) {
                console.warn("component failed: %1".arg(itemDlgComponent.errorString()))
                return undefined
            }
            return itemDlgComponent.createObject(widget, props)
        }
        return undefined
    }

    // Keeping the enclosing scroll view where it was.

    function _scrollState() {
        for (var at = rootObject; at; at = at.parent) {
            if (at.flickableItem)
                return {"flickable": at.flickableItem, "contentY": at.flickableItem.contentY}
        }
        return null
    }
    function _restoreScroll(state, moveBy) {
        if (state && state.contentY > 0)
            state.flickable.contentY = state.contentY + (moveBy || 0)
    }

    function _store(data) {
        jsonValue.value = data
    }

    // Operations.

    function _add() {
        var props = _creationProperties(false)
        props.visible = autoVisibleOnCreate
        var dialog = _createDialog(props)
        if (!dialog)
            return undefined
        if (!autoVisibleOnCreate)
            dialog.visible = true
        dialog.accepted.connect(function () {
            var data = _read(dialog)
            if (_isEmpty(data))
                return
            var scroll = _scrollState()
            if (forSingleItem) {
                _store(data)
            } else {
                var list = Array.isArray(jsonValue.value) ? jsonValue.value.slice() : []
                list.push(data)
                if (_results.length > 0)
                    _results = _results.concat([true])
                _store(list)
            }
            var last = rows.count > 0 ? rows.itemAt(rows.count - 1) : null
            _restoreScroll(scroll, last ? last.height + rowsColumn.spacing : 0)
        })
        return dialog
    }
    function _edit(index) {
        var element = forSingleItem ? jsonValue.value : jsonValue.value[index]
        var dialog = _createDialog(_creationProperties(true))
        if (!dialog)
            return undefined
        _fill(dialog, element)
        dialog.visible = true
        dialog.accepted.connect(function () {
            var data = _read(dialog)
            var scroll = _scrollState()
            if (forSingleItem) {
                _store(data)
            } else {
                var list = jsonValue.value.slice()
                list[index] = data
                if (index < _results.length) {
                    var results = _results.slice()
                    results[index] = true
                    _results = results
                }
                _store(list)
            }
            _restoreScroll(scroll)
        })
        return dialog
    }
    function _remove(index) {
        var scroll = _scrollState()
        if (forSingleItem) {
            _store(undefined)
        } else {
            var list = jsonValue.value.slice()
            list.splice(index, 1)
            if (index < _results.length) {
                var results = _results.slice()
                results.splice(index, 1)
                _results = results
            }
            _store(list)
        }
        _restoreScroll(scroll)
    }
    function _delete(index) {
        if (!deletionRequest) {
            _remove(index)
            return undefined
        }
        var question = questionComponent.createObject(widget)
        question.yes.connect(function () { _remove(index) })
        return question
    }

    Connections {
        target: widget.jsonValue ? widget.jsonValue : null
        ignoreUnknownSignals: true
        function onValueChanged() { widget.hideValidateIndicator() }
    }

    Component {
        id: markComponent
        Viewkit.InvalidDataIndicator {}
    }
    Component {
        id: questionComponent
        Controls.MessageDialog {
            title: widget.deletionRequestTitle
            text: widget.deletionRequestText
            icon: Dialogs.StandardIcon.Question
            standardButtons: Dialogs.StandardButton.Yes | Dialogs.StandardButton.No
            // Return keeps the entry.
            accentButton: Dialogs.StandardButton.No
            modality: Qt.ApplicationModal
            destroyOnClose: true
            visible: true
        }
    }

    Viewkit.WordWrapLabel {
        id: captionLabel
        objectName: "caption"
        Layout.fillWidth: true
        visible: text !== ""
    }
    Viewkit.WordWrapLabel {
        id: descriptionLabel
        objectName: "description"
        Layout.fillWidth: true
        visible: text !== ""
    }
    ColumnLayout {
        id: rowsColumn
        Layout.fillWidth: true
        // The rows are bounded by the widget's width; they do not widen it.
        Layout.preferredWidth: 0
        spacing: widget.spacing
        visible: widget._rows.length > 0

        Repeater {
            id: rows
            model: widget._rows.length
            RowLayout {
                id: row
                readonly property var element: widget._rows[index]
                readonly property bool invalid: widget._results[index] === false
                Layout.fillWidth: widget.itemTextFillWidth
                spacing: 6

                Controls.Label {
                    id: rowText
                    objectName: "itemText"
                    accent: true
                    text: typeof widget.itemCaptionFunc === "function" ? widget.itemCaptionFunc(row.element, index) : ""
                    wrapMode: widget.itemTextWrapMode
                    elide: Text.ElideNone
                    Layout.fillWidth: widget.itemTextFillWidth
                    Layout.maximumWidth: widget._textWidth
                    Layout.preferredWidth: widget.itemTextPrefferedWidthOnContent ? implicitWidth : -1

                    Viewkit.InvalidDataIndicator {
                        objectName: "itemMark"
                        visible: row.invalid
                    }
                }
                Controls.ImageButton {
                    objectName: "editButton"
                    visible: widget.enableEdit
                    Layout.preferredWidth: 16
                    opacity: hovered ? 1 : 0.7
                    image: widget.editImage
                    onClicked: widget._edit(index)
                }
                Controls.ImageButton {
                    objectName: "deleteButton"
                    visible: widget.enableDelete
                    Layout.preferredWidth: 16
                    opacity: hovered ? 1 : 0.7
                    image: widget.deleteImage
                    onClicked: widget._delete(index)
                }
            }
        }
    }
    Controls.LinkButton {
        id: addLink
        objectName: "addLink"
        text: qsTr("Добавить")
        visible: widget._addVisible
        Layout.topMargin: captionLabel.visible && !rowsColumn.visible ? 6 : 0
        onClicked: widget._add()
    }
}

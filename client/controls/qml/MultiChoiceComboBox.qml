// A drop-down of check boxes whose choice is applied with "Применить".
import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.ComboBox {
    id: control

    property string shortTextRole: ""
    property var selectedIndexes: []
    // The choice being made while the drop-down is open.
    property var _working: []
    property var _entries: []
    property bool _applying: false

    function _entryTextOf(index, role) {
        var entry = model[index]
        if (role !== "" && entry && typeof entry === "object")
            return entry[role] === undefined || entry[role] === null ? "" : String(entry[role])
        return entry === undefined || entry === null ? "" : String(entry)
    }

    function _join(indexes, role) {
        var sorted = indexes.slice().sort(function (a, b) { return a - b })
        var texts = []
        for (var i = 0; i < sorted.length; ++i)
            texts.push(_entryTextOf(sorted[i], role))
        return texts.join("; ")
    }

    function _fieldText(indexes) {
        var full = _join(indexes, textRole)
        metrics.text = full
        if (shortTextRole !== "" && metrics.width > control.availableWidth)
            return _join(indexes, shortTextRole)
        return full
    }

    function toggle(index, checked) {
        var w = _working.filter(function (i) { return i !== index })
        if (checked)
            w.push(index)
        _working = w.sort(function (a, b) { return a - b })
    }

    function apply() {
        _applying = true
        selectedIndexes = _working.slice()
        popup.close()
        _applying = false
    }

    enabled: model !== undefined && model !== null && model.length > 0
    displayText: width >= 0 ? _fieldText(popup.visible ? _working : selectedIndexes) : ""

    TextMetrics {
        id: metrics
        font: control.font
    }

    indicator: Image {
        x: control.width - width - control.spacing
        y: (control.height - height) / 2
        visible: control.enabled
        source: control.hovered ? "img/drop_indicator_hover.png" : "img/drop_indicator.png"
    }

    popup: T.Popup {
        y: control.height - 1
        width: control.width
        implicitHeight: contentHeight + topPadding + bottomPadding
        padding: 1

        onAboutToShow: {
            control._working = control.selectedIndexes.slice()
            var entries = []
            for (var i = 0; i < control.model.length; ++i)
                entries.push({ index: i, text: control._entryTextOf(i, control.textRole),
                               checked: control.selectedIndexes.indexOf(i) >= 0 })
            control._entries = entries
        }
        onClosed: {
            control._entries = []
            control._working = []
        }

        background: Rectangle {
            color: "#f3f4f5"
            border.color: "#dfe0e5"
        }

        contentItem: ColumnLayout {
            spacing: 0

            ListView {
                id: checks
                objectName: "checks"
                Layout.fillWidth: true
                implicitHeight: Math.min(contentHeight, control.maxPopupHeight - 60)
                clip: true
                model: control._entries
                delegate: Controls.CheckDelegate {
                    objectName: "check_" + modelData.index
                    width: checks.width
                    height: control.wrapMode === Text.NoWrap ? 30 : implicitHeight
                    text: modelData.text
                    checked: modelData.checked
                    onToggled: control.toggle(modelData.index, checked)
                }
            }

            RowLayout {
                Layout.margins: 15
                spacing: 6

                Controls.PushButton {
                    objectName: "applyButton"
                    accent: true
                    text: qsTr("Применить")
                    onClicked: control.apply()
                }
                Controls.PushButton {
                    objectName: "cancelButton"
                    text: qsTr("Отмена")
                    onClicked: control.popup.close()
                }
            }
        }
    }
}

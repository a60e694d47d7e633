// A read-only rich text that can be shortened to a preview and expanded.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

ColumnLayout {
    id: control

    property string text
    property string shortTextSuffix: ""
    property var getPreviewIndex
    property bool expanded: false
    readonly property bool collapsible: _hasPreview
    property bool _hasPreview: false
    property string _preview: ""
    readonly property alias textArea: area

    function _update() {
        var index = getPreviewIndex ? getPreviewIndex(text) : -1
        _hasPreview = index !== -1
        _preview = _hasPreview ? text.substring(0, index) + shortTextSuffix : ""
    }

    onTextChanged: _update()
    onGetPreviewIndexChanged: _update()
    onShortTextSuffixChanged: _update()

    Controls.StyledTextArea {
        id: area
        Layout.fillWidth: true
        readOnly: true
        textFormat: TextEdit.RichText
        background: null
        text: !control.collapsible || control.expanded ? control.text : control._preview
    }

    Controls.LinkButton {
        objectName: "expandButton"
        Layout.minimumWidth: 130
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Показать полностью...")
        visible: control.collapsible && !control.expanded
        onClicked: control.expanded = true
    }

    Controls.LinkButton {
        objectName: "collapseButton"
        Layout.minimumWidth: 130
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Свернуть")
        visible: control.collapsible && control.expanded
        onClicked: control.expanded = false
    }
}

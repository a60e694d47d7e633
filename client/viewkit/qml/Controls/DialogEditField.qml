// One value shown as a line of text and edited in a dialog: an add link
// while there is none, edit and delete buttons while there is one.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Rectangle {
    id: field

    property Component dlg
    property var dlgParams: ({"visible": true})
    property var value
    property alias text: textLabel.text
    readonly property alias label: textLabel
    property bool labelExpanding: true
    property alias buttonText: addLink.text
    readonly property alias button: addLink
    property bool buttonExpanding: true
    property int buttonLeftMargin: 6
    property var textStringMaker
    property bool isValid: true
    property bool canDelete: true

    readonly property bool _present: value !== undefined && value !== null

    implicitHeight: row.implicitHeight + 10
    implicitWidth: row.implicitWidth
    color: isValid ? "transparent" : "#f5e2e2"
    border.color: "red"
    border.width: isValid ? 0 : 1

    onValueChanged: {
        if (typeof textStringMaker === "function")
            text = textStringMaker(value)
        isValid = true
    }

    function _createDialog() {
        if (!dlg)
            return null
        if (dlg.status === Component.Error) {
            console.warn("component failed: %1".arg(dlg.errorString()))
            return null
        }
        var dialog = dlg.createObject(field, dlgParams ? dlgParams : {})
        if (!dialog)
            return null
        dialog.accepted.connect(function () { field.value = dialog.getData() })
        return dialog
    }
    function _add() {
        return _createDialog()
    }
    function _edit() {
        var dialog = _createDialog()
        if (!dialog)
            return null
        dialog.setData(value)
        dialog.visible = true
        return dialog
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        spacing: 6

        Controls.Label {
            id: textLabel
            objectName: "text"
            accent: true
            visible: field._present
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            Layout.fillWidth: field.labelExpanding
        }
        Controls.ImageButton {
            objectName: "editButton"
            visible: field._present
            Layout.preferredWidth: 16
            image: "../img/old/edit_normal.png"
            imageHover: "../img/old/edit_hover.png"
            onClicked: field._edit()
        }
        Controls.ImageButton {
            objectName: "deleteButton"
            visible: field._present && field.canDelete
            Layout.preferredWidth: 16
            image: "../img/old/delete_normal.png"
            imageHover: "../img/old/delete_hover.png"
            onClicked: field.value = undefined
        }
        Controls.LinkButton {
            id: addLink
            objectName: "addLink"
            visible: !field._present
            text: qsTr("Добавить")
            Layout.leftMargin: field.buttonLeftMargin
            Layout.fillWidth: field.buttonExpanding
            onClicked: field._add()
        }
    }
}

// "Новый документ": the type among the enabled ones and its document data,
// entered in the form its scheme describes; the workflow is created with
// that data as the event that fills it.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.Dialog {
    id: dialog
    objectName: "createDialog"

    property var extension
    property var types: []
    readonly property string type: types.length > 0 ? types[Math.max(typeBox.currentIndex, 0)] : ""

    signal created(string workflowId)

    title: qsTr("Новый документ")
    width: 480
    height: 420
    minimumWidth: 400
    minimumHeight: 380
    visible: false
    destroyOnClose: true
    defaultButton: createButton

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 10

        Controls.Label { text: qsTr("Тип документооборота:") }
        Controls.ComboBox {
            id: typeBox
            objectName: "typeBox"
            Layout.fillWidth: true
            model: dialog.extension ? dialog.types.map(function (t) { return dialog.extension.typeName(t) }) : []
        }
        Viewkit.JsonWidget {
            id: form
            objectName: "documentForm"
            Layout.fillWidth: true
            scheme: dialog.extension && dialog.type !== "" ? dialog.extension.formScheme(dialog.type) : undefined
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Controls.PushButton {
                id: createButton
                objectName: "createOk"
                text: qsTr("Создать")
                accent: true
                onClicked: {
                    if (!form.validate())
                        return
                    dialog.busyScreen.visible = true
                    dialog.extension.createWorkflow(dialog.type, form.getData(), function (reply) {
                        var id = reply && reply.workflow_id ? reply.workflow_id : ""
                        dialog.accept()
                        dialog.created(id)
                    }, function (error) { dialog.showError(error) })
                }
            }
            Controls.PushButton {
                objectName: "createCancel"
                text: qsTr("Отмена")
                onClicked: dialog.reject()
            }
        }
    }
}

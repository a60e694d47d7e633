// "Новый документ": the type among the enabled ones and its document data,
// entered in the form its scheme describes; the workflow is created with
// that data as the event that fills it.
import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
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
    // Escape or the close button on a form the person began to fill asks
    // first: the typed text would be lost.
    acceptFunc: function () {
        if (!dialog._filled())
            return true
        var question = questionComponent.createObject(dialog)
        question.show()
        return false
    }

    // The form as it was built, to tell a form the person touched.
    property string _initialData: ""

    function _filled() {
        return form.visible && JSON.stringify(form.getData()) !== _initialData
    }

    Component {
        id: questionComponent
        Controls.MessageDialog {
            objectName: "dropDocumentQuestion"
            title: dialog.title
            icon: Dialogs.StandardIcon.Question
            text: qsTr("Введенные данные не сохранятся. Закрыть без сохранения?")
            standardButtons: Dialogs.StandardButton.Yes | Dialogs.StandardButton.No
            accentButton: Dialogs.StandardButton.No
            centerInWindow: dialog
            destroyOnClose: true
            onYes: dialog.reject()
        }
    }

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
            onInitialized: {
                dialog._initialData = JSON.stringify(getData())
                // The title is typed first, before any click.
                Qt.callLater(dialog.focusFirstField)
            }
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

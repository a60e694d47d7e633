// The PIN of the person's key container, asked when the local core service
// holds none; "entered" hands it over, the caller accepts the dialog once
// the key opened or shows the error in it.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.Dialog {
    id: dialog
    objectName: "pinDialog"

    property string containerName

    signal entered(string pin, bool keep)

    title: qsTr("ПИН-код ключа")
    width: 380
    height: 200
    minimumWidth: 340
    minimumHeight: 200
    destroyOnClose: true
    defaultButton: okButton

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 10

        Controls.Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("Введите ПИН-код контейнера «%1»:").arg(dialog.containerName)
        }
        Controls.TextField {
            id: pin
            objectName: "pinField"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            focus: true
        }
        Controls.CheckBox {
            id: keep
            objectName: "keepPin"
            text: qsTr("Запомнить ПИН-код")
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Controls.PushButton {
                id: okButton
                objectName: "pinOk"
                text: qsTr("OK")
                accent: true
                enabled: pin.text.length > 0
                onClicked: {
                    dialog.busyScreen.visible = true
                    var text = pin.text
                    pin.text = ""
                    dialog.entered(text, keep.checked)
                }
            }
            Controls.PushButton {
                objectName: "pinCancel"
                text: qsTr("Отмена")
                onClicked: dialog.reject()
            }
        }
    }
}

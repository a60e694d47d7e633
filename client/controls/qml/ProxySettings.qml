// The proxy group of the connection settings: a switch in the title and the
// address, port, user name and password fields, with their validation.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.GroupBox {
    id: group

    property alias useProxy: proxySwitch.checked
    property alias proxyAddress: address.text
    property alias proxyPort: port.text
    property alias proxyUsername: user.text
    property alias proxyPassword: secret.text
    readonly property alias addressBinding: addressValue
    readonly property alias portBinding: portValue

    // Two children (the grid and the validation object) leave the group
    // without a content size of its own: the grid gives it.
    contentWidth: grid.implicitWidth
    contentHeight: grid.implicitHeight

    function validate() {
        if (!useProxy)
            return true
        return form.validate()
    }

    label: Controls.CheckBox {
        id: proxySwitch
        objectName: "useProxy"
        x: group.leftPadding
        text: qsTr("Прокси-сервер")
    }

    GridLayout {
        id: grid
        width: parent.width
        columns: 2
        rowSpacing: 2
        columnSpacing: 2
        enabled: group.useProxy

        Controls.Label { text: qsTr("Адрес:") }
        Controls.TextField { id: address; objectName: "address"; Layout.fillWidth: true }
        Controls.Label { text: qsTr("Порт:") }
        Controls.TextField { id: port; objectName: "port"; Layout.fillWidth: true }
        Controls.Label { text: qsTr("Имя пользователя:") }
        Controls.TextField { id: user; objectName: "username"; Layout.fillWidth: true }
        Controls.Label { text: qsTr("Пароль:") }
        Controls.TextField { id: secret; objectName: "password"; Layout.fillWidth: true; echoMode: TextInput.Password }
    }

    Viewkit.JsonObject {
        id: form

        Viewkit.JsonValue {
            id: addressValue
            name: "address"
            bindControl: address
            bindProperty: "text"
            validator: Viewkit.Validator.notEmpty
        }
        Viewkit.JsonValue {
            id: portValue
            name: "port"
            bindControl: port
            bindProperty: "text"
            validator: Viewkit.Validator.integer(1, 65535)
        }
    }
}

// The connection settings in a dialog, with the program version and help.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.Dialog {
    id: dialog

    property string helpUrl
    property alias version: versionLabel.text
    property var onOkClicked
    property alias serverUrlFieldEnabled: settingsWidget.serverUrlFieldEnabled
    readonly property alias widget: settingsWidget
    readonly property alias okButton: ok

    title: qsTr("Настройки подключения")
    color: "white"
    width: 500
    minimumWidth: 400
    height: minimumHeight
    minimumHeight: main.implicitHeight + 30
    destroyOnClose: true
    centerInScreen: true
    defaultButton: ok

    function getNetworkSettings() {
        return settingsWidget.getData()
    }
    function setNetworkSettings(serverUrl, httpSettings) {
        settingsWidget.setData(serverUrl, httpSettings)
    }

    ColumnLayout {
        id: main
        anchors.fill: parent
        anchors.margins: 15
        spacing: 10
        NetworkSettingsWidget {
            id: settingsWidget
            Layout.fillWidth: true
            Layout.fillHeight: true
            border.width: 0
        }
        VerticalSpacer {}
        RowLayout {
            Controls.Label { id: versionLabel }
            Controls.LinkButton {
                visible: dialog.helpUrl !== ""
                text: qsTr("Справка")
                onClicked: Qt.openUrlExternally(dialog.helpUrl)
            }
            HorizontalSpacer {}
            Controls.PushButton {
                id: ok
                text: "OK"
                accent: true
                onClicked: {
                    if (settingsWidget.validate() && typeof dialog.onOkClicked === "function")
                        dialog.onOkClicked()
                }
            }
            Controls.PushButton {
                text: qsTr("Отмена")
                onClicked: dialog.reject()
            }
        }
    }
}

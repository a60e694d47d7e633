// "О программе": version, the signed-in user and organisation, the
// publisher's contacts and the licence agreement. The publisher's contacts,
// the note under the version and the warning are product settings; the
// note and the warning are hidden while empty, and "%1" in the note stands
// for the current year.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.Dialog {
    id: dialog

    property url banner
    property string version
    property string username
    property string organization
    property url licenseUrl
    property bool credentialsVisible: true
    property string productNote: ""
    property string warningText: ""
    property string publisherSite: "https://www.tarvik.ru"
    property string supportEmail: "support@tarvik.ru"
    property string supportPhoneRegions: "8 800 000-00-00"
    property string supportPhoneMoscow: "+7 495 000-00-00"
    readonly property string shownNote: productNote.indexOf("%1") >= 0 ? productNote.arg(new Date().getFullYear())
                                                                      : productNote

    title: qsTr("О программе")
    width: 650
    height: 450
    minimumWidth: 650
    minimumHeight: 450
    centerInScreen: true
    defaultButton: okButton

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Image {
            Layout.fillHeight: true
            source: dialog.banner
            fillMode: Image.PreserveAspectCrop
            visible: String(dialog.banner) !== ""
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 10
            spacing: 9

            Controls.Label {
                text: qsTr("О программе")
                accent: true
                font.pointSize: 10
                font.bold: true
            }
            Controls.Label {
                objectName: "version"
                text: qsTr("Версия ") + dialog.version
                accent: true
            }
            Controls.Label {
                objectName: "note"
                Layout.fillWidth: true
                text: dialog.shownNote
                wrapMode: Text.Wrap
                visible: text !== ""
            }
            Rectangle {
                objectName: "credentials"
                Layout.fillWidth: true
                implicitHeight: credentials.implicitHeight + 30
                color: "white"
                border.color: "#818892"
                visible: dialog.credentialsVisible

                GridLayout {
                    id: credentials
                    anchors.fill: parent
                    anchors.margins: 15
                    columns: 2

                    Controls.Label { text: qsTr("Имя пользователя:") }
                    Controls.Label { objectName: "username"; text: dialog.username; accent: true; Layout.fillWidth: true }
                    Controls.Label { text: qsTr("Организация:") }
                    Controls.Label { objectName: "organization"; text: dialog.organization; accent: true; Layout.fillWidth: true }
                }
            }
            Controls.Label {
                text: qsTr("По всем возникающим вопросам обращайтесь в АО «Тарвик»:")
                accent: true
            }
            GridLayout {
                columns: 2
                columnSpacing: 25

                Controls.Label { text: qsTr("Веб-сайт:") }
                Controls.LinkButton { objectName: "site"; text: dialog.publisherSite; url: dialog.publisherSite }
                Controls.Label { text: qsTr("Телефон для регионов России: ") + dialog.supportPhoneRegions; Layout.columnSpan: 2 }
                Controls.Label { text: qsTr("E-mail:") }
                Controls.LinkButton { objectName: "mail"; text: dialog.supportEmail; url: "mailto:" + dialog.supportEmail }
                Controls.Label { text: qsTr("Телефон для Москвы: ") + dialog.supportPhoneMoscow; Layout.columnSpan: 2 }
            }
            Controls.Label {
                objectName: "warning"
                Layout.fillWidth: true
                text: dialog.warningText
                wrapMode: Text.Wrap
                visible: text !== ""
            }
            Controls.LinkButton {
                objectName: "license"
                text: qsTr("Лицензионное соглашение")
                url: dialog.licenseUrl
            }
            Item {
                Layout.fillHeight: true
            }
            Controls.PushButton {
                id: okButton
                objectName: "okButton"
                Layout.alignment: Qt.AlignRight
                accent: true
                text: qsTr("OK")
                onClicked: dialog.accept()
            }
        }
    }
}

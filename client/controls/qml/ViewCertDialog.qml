// "Сертификат": a certificate decoded by the server, with a summary tab and
// a tab of its fields, extensions and properties. Every value is data and
// is shown as plain text.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.Dialog {
    id: dialog

    property var certInfo: ({})
    property var model: []
    readonly property var v1Data: [["version"], ["serial_number"], ["signature.sign_alg_description"],
        ["signature.hash_alg_description"], ["issuer", "name"], ["validity.not_before.utc_seconds", "time"],
        ["validity.not_after.utc_seconds", "time"], ["subject", "name"], ["subject_public_key_info.public_key"],
        ["subject_public_key_info.algorithm.paramset.paramset_str"]]
    readonly property var extData: [["private_key_usage_period", "period"], ["subject_sign_tool"],
        ["issuer_sign_tool", "name"], ["certificate_policies", "policies"], ["authority_key_identifier", "authority"],
        ["identification_kind"], ["subject_key_identifier"], ["key_usage.str"], ["ext_key_usage", "usage"]]
    readonly property var propData: [["fingerprint"]]
    readonly property var aliases: ({
        "version": "Версия", "serial_number": "Серийный номер",
        "signature.sign_alg_description": "Алгоритм подписи сертификата",
        "signature.hash_alg_description": "Хэш-алгоритм подписи сертификата",
        "subject": "Субъект", "issuer": "Издатель",
        "validity.not_before.utc_seconds": "Действителен с", "validity.not_after.utc_seconds": "Действителен по",
        "subject_public_key_info.public_key": "Открытый ключ",
        "subject_public_key_info.algorithm.paramset.paramset_str": "Параметры открытого ключа",
        "private_key_usage_period": "Период использования закрытого ключа",
        "subject_sign_tool": "Средство электронной подписи владельца",
        "issuer_sign_tool": "Средства электронной подписи и УЦ издателя",
        "certificate_policies": "Политики сертификата",
        "authority_key_identifier": "Идентификатор ключа центра сертификатов",
        "identification_kind": "Тип идентификации при выдаче сертификата",
        "subject_key_identifier": "Идентификатор ключа субъекта", "key_usage.str": "Использование ключа",
        "ext_key_usage": "Расширенное использование ключа", "fingerprint": "Отпечаток сертификата",
        "sign_tool": "Наименование средства электронной подписи",
        "ca_tool": "Наименование средства Удостоверяющего центра",
        "sign_tool_cert": "Реквизиты соответствия средства электронной подписи",
        "ca_tool_cert": "Реквизиты соответствия средства Удостоверяющего центра",
        "common_name": "CN", "surname": "SN", "given_name": "G", "country_name": "C",
        "state_or_province_name": "S", "locality_name": "L", "street_address": "STREET",
        "organization_name": "O", "organization_unit_name": "OU", "email": "E", "title": "T",
        "unstructured_name": "Неструктурированное имя", "ogrn": "OGRN", "snils": "SNILS", "inn": "INN",
        "innle": "INNLE", "ogrnip": "OGRNIP", "kpp": "KPP" })
    readonly property alias table: composition

    title: qsTr("Сертификат")
    width: 600
    height: 620
    minimumWidth: 600
    maximumWidth: 600
    minimumHeight: 620
    maximumHeight: 620
    centerInScreen: true

    function _alias(key) {
        return aliases[key] !== undefined ? aliases[key] : key
    }

    function _empty(value) {
        return value === "" || value === undefined || value === null
               || (typeof value === "object" && JSON.stringify(value) === "{}")
               || (Array.isArray(value) && value.length === 0)
    }

    function _nameParts(object) {
        var parts = []
        for (var key in object)
            parts.push(_alias(key) + " = " + object[key])
        return parts
    }

    function _format(value, kind) {
        var H = Viewkit.Helper
        switch (kind) {
        case "name":
            var parts = _nameParts(value)
            return { value: parts.join(", "), styledText: parts.join("\n") }
        case "time":
            return { value: H.utcToDateTimeString(value) }
        case "period":
            var ends = []
            if (value.not_before && value.not_before.utc_seconds !== undefined)
                ends.push("Действителен с " + H.utcToDateTimeString(value.not_before.utc_seconds))
            if (value.not_after && value.not_after.utc_seconds !== undefined)
                ends.push("Действителен по " + H.utcToDateTimeString(value.not_after.utc_seconds))
            return { value: ends.join(" , "), styledText: ends.join("\n") }
        case "policies":
            var list = value.policy_info || []
            return { value: list.map(function (p, i) {
                         return "[%1]Политика сертификата:Идентификатор политики=%2".arg(i + 1).arg(p.description) }).join(" , "),
                     styledText: list.map(function (p, i) {
                         return "[%1]Политика сертификата:\n     Идентификатор политики=%2".arg(i + 1).arg(p.description) }).join("\n") }
        case "authority":
            var text = ""
            var styled = ""
            if (value.key_identifier !== undefined) {
                text += "Идентификатор ключа=" + value.key_identifier
                styled += "Идентификатор ключа=\n" + value.key_identifier + "\n"
            }
            if (value.cert_issuer) {
                styled += "Поставщик сертификата:\n     Адрес каталога:\n"
                for (var k in value.cert_issuer) {
                    text += _alias(k) + " = " + value.cert_issuer[k]
                    styled += "        %1=%2\n".arg(_alias(k)).arg(value.cert_issuer[k])
                }
            }
            if (value.cert_serial_number !== undefined) {
                text += "Серийный номер сертификата" + "=" + value.cert_serial_number
                styled += "Серийный номер сертификата=\n" + value.cert_serial_number
            }
            return { value: text, styledText: styled }
        case "usage":
            var purposes = (value.key_purpose || []).map(function (p) {
                return (p.description ? p.description + " " : "") + "(" + p.oid + ")" })
            return { value: purposes.join(", "), styledText: purposes.join("\n") }
        }
        if (typeof value === "object") {
            var flat = _nameParts(value)
            return { value: flat.join(", "), styledText: flat.join("\n") }
        }
        return { value: String(value) }
    }

    function buildModel() {
        var rows = []
        var groups = [[qsTr("Поля V1"), v1Data], [qsTr("Расширения"), extData], [qsTr("Свойства"), propData]]
        for (var g = 0; g < groups.length; ++g) {
            var groupRows = []
            var paths = groups[g][1]
            for (var i = 0; i < paths.length; ++i) {
                var value = Viewkit.JsUtils.valueOr(certInfo, paths[i][0], "")
                if (_empty(value))
                    continue
                var formatted = _format(value, paths[i][1])
                groupRows.push({ name: _alias(paths[i][0]), value: formatted.value,
                                 styledText: formatted.styledText !== undefined ? formatted.styledText : "",
                                 header: false })
            }
            if (groupRows.length > 0)
                rows = rows.concat([{ name: groups[g][0], value: "", styledText: "", header: true }], groupRows)
        }
        model = rows
    }

    function _date(path) {
        var seconds = Viewkit.JsUtils.valueOr(certInfo, path, "")
        return seconds === "" ? "" : Viewkit.Helper.utcToString(seconds, "dd.MM.yyyy")
    }

    Component.onCompleted: buildModel()
    onCertInfoChanged: buildModel()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10

        Controls.TabBar {
            id: tabs
            Layout.fillWidth: true
            Controls.TabButton { objectName: "generalTab"; text: qsTr("Общие") }
            Controls.TabButton { objectName: "compositionTab"; text: qsTr("Состав") }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            Rectangle {
                color: "white"
                border.color: "#cccccc"
                GridLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    columns: 2

                    Controls.Label {
                        Layout.columnSpan: 2
                        text: qsTr("Сведения о сертификате")
                        font.bold: true
                        font.pointSize: 12
                        accent: true
                    }
                    Controls.Label { text: qsTr("Кому выдан"); accent: true; Layout.preferredWidth: parent.width / 3 }
                    Controls.Label {
                        objectName: "issuedTo"
                        Layout.preferredWidth: parent.width / 2
                        textFormat: Text.PlainText
                        text: Viewkit.JsUtils.valueOr(dialog.certInfo, "subject.common_name", "")
                    }
                    Controls.Label { text: qsTr("Кем выдан"); accent: true }
                    Controls.Label {
                        objectName: "issuedBy"
                        textFormat: Text.PlainText
                        text: Viewkit.JsUtils.valueOr(dialog.certInfo, "issuer.common_name", "")
                    }
                    Controls.Label { text: qsTr("Действителен"); accent: true }
                    Controls.Label {
                        objectName: "validity"
                        text: "c " + dialog._date("validity.not_before.utc_seconds") + " по "
                              + dialog._date("validity.not_after.utc_seconds")
                    }
                    Item { Layout.fillHeight: true; Layout.columnSpan: 2 }
                }
            }

            ColumnLayout {
                Controls.TableView {
                    id: composition
                    objectName: "composition"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    model: dialog.model
                    onSelectionChanged: {
                        detail.text = ""
                        var rows = getSelectedRows()
                        if (rows.length === 1) {
                            var row = dialog.model[rows[0]]
                            detail.text = row.styledText !== "" ? row.styledText : row.value
                        }
                    }
                    Controls.TableViewColumn {
                        title: qsTr("Поле")
                        textRole: "name"
                        width: composition.width / 2 + 30
                        itemDelegate: Component {
                            Controls.TableViewItem {
                                textFont.bold: entry !== undefined && entry !== null && entry.header === true
                            }
                        }
                    }
                    Controls.TableViewColumn {
                        title: qsTr("Значение")
                        textRole: "value"
                        width: composition.width / 2 - 45
                    }
                }
                Controls.LimitedTextArea {
                    id: detail
                    objectName: "detail"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 120
                    readOnly: true
                    convertToOneLine: false
                    trimEnabled: false
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WordWrap
                }
            }
        }

        Controls.PushButton {
            objectName: "closeButton"
            Layout.alignment: Qt.AlignRight
            text: qsTr("Закрыть")
            onClicked: dialog.reject()
        }
    }
}

// "Проверка подписи": the verdict over the signatures of one or more files,
// the files with their signatures, and the details of the chosen one with
// the signer's certificate.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Templates 2.15 as T
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Controls.Dialog {
    id: dialog

    // Return closes the dialog, as "Закрыть" does.
    defaultButton: errorForm ? null : closeButton

    property var protocols: []
    property string verdictText
    property url verdictImage
    property bool errorForm: false
    property string details
    property var chosenCertificate: null
    // Signer names by "file.signature", filled as the server answers.
    property var signerNames: ({})
    readonly property var chainTexts: [
        ["cert_trust_is_not_time_valid", "Недопустимый по времени сертификат или один из сертификатов в цепочке."],
        ["cert_trust_is_not_time_nested", "Сертификаты в цепочке неправильно вложены по времени."],
        ["cert_trust_is_revoked", "Аннулировано доверие к данному сертификату или одному из сертификатов в цепочке."],
        ["cert_trust_is_not_signature_valid", "Недействительная подпись данного сертификата или одного из сертификатов в цепочке."],
        ["cert_trust_is_not_valid_for_usage", "Данный сертификат или цепочка сертификатов являются недействительными для предполагаемого использования."],
        ["cert_trust_is_untrusted_root", "Цепь доверия сертификатов основана на не имеющем доверия корневом сертификате."],
        ["cert_trust_revocation_status_unknown", "Неизвестно состояние отзыва данного сертификата или одного из сертификатов в цепочке."],
        ["cert_trust_is_cyclic", "Один из сертификатов в цепочке доверия был выдан удостоверяющим центром, сертифицированным исходным сертификатом."],
        ["cert_trust_invalid_extension", "Один из сертификатов использует недействительное расширение."],
        ["cert_trust_invalid_policy_constraints", "Данный сертификат или один из сертификатов в цепочке доверия использует расширение ограничений политики, и один из выданных сертификатов использует запрещенное расширение сопоставления политик или не содержит требуемого расширения политик выдачи."],
        ["cert_trust_invalid_basic_constraints", "Данный сертификат или один из сертификатов в цепочке доверия использует расширение основных ограничений, и либо этот сертификат не может использоваться для выдачи других сертификатов, либо была превышена длина цепочки."],
        ["cert_trust_invalid_name_constraints", "Данный сертификат или один из сертификатов в цепочке использует недействительное расширение ограничений имени."],
        ["cert_trust_has_not_supported_name_constraint", "Данный сертификат или один из сертификатов в цепочке использует расширение ограничений имен, которое содержит неподдерживаемые поля. Минимальное и максимальное значение полей не поддерживаются. Так, минимум всегда должен быть равен нулю, а максимум всегда должен отсутствовать."],
        ["cert_trust_has_not_defined_name_constraint", "Данный сертификат или один из сертификатов в цепочке доверия использует расширение ограничений имен, и для одного из вариантов имени в конечном сертификате пропущено ограничение имени."],
        ["cert_trust_has_not_permitted_name_constraint", "Данный сертификат или один из сертификатов в цепочке доверия использует расширение ограничений имен, и для одного из вариантов имени в конечном сертификате отсутствует разрешенное ограничение имени."],
        ["cert_trust_has_excluded_name_constraint", "Данный сертификат или один из сертификатов в цепочке доверия использует расширение ограничений имен, и один из вариантов имени в конечном сертификате исключен явным образом."],
        ["cert_trust_is_offline_revocation", "Состояние отзыва данного сертификата или одного из сертификатов в цепочке доверия — либо «вне сети», либо «устарел»."],
        ["cert_trust_no_issuance_chain_policy", " В конечном сертификате не используются никакие результирующие политики выдачи, и один из сертификатов выдающего удостоверяющего центра содержит расширение ограничений политик с соответствующим требованием."],
        ["cert_trust_is_explicit_distrust", "Данный сертификат явно не является доверенным."],
        ["cert_trust_has_not_supported_critical_ext", "Данный сертификат не поддерживает критическое расширение."],
        ["cert_trust_is_partial_chain", "Цепочка доверия сертификатов не является полной."],
        ["cert_trust_ctl_is_not_time_valid", "Список доверия сертификатов, который использовался при создании данной цепочки доверия сертификатов, был недопустимым по времени."],
        ["cert_trust_ctl_is_not_signature_valid", "Список доверия сертификатов, который использовался при создании данной цепочки доверия сертификатов, имел недействительную подпись."],
        ["cert_trust_ctl_is_not_valid_for_usage", "Список доверия сертификатов, который использовался при создании данной цепочки доверия сертификатов, являлся недействительным для такого использования."]
    ]

    title: qsTr("Проверка подписи")
    width: errorForm ? 400 : 420
    height: errorForm ? 130 : 480
    visible: false
    destroyOnClose: true

    function _services() {
        return Controls.Utils.services()
    }

    function hasCertificate(sig) {
        return !!sig.certs && sig.certs.length > 0
    }
    function fullyValid(sig) {
        return !!sig.valid && hasCertificate(sig) && !!sig.certs[0].valid
    }
    function _signatures(file) {
        return file.signatures ? file.signatures : []
    }
    function signaturesHold(file) {
        return _signatures(file).every(function (s) { return !!s.valid })
    }
    function certificatesHold(file) {
        return _signatures(file).every(function (s) { return dialog.hasCertificate(s) && !!s.certs[0].valid })
    }

    function viewFileValidationProtocols(list) {
        protocols = list || []
        var good = 0
        var other = 0
        for (var i = 0; i < protocols.length; ++i)
            _signatures(protocols[i]).forEach(function (s) {
                if (dialog.fullyValid(s))
                    ++good
                else
                    ++other
            })
        if (other > 0) {
            verdictText = qsTr("Подпись недействительна")
            verdictImage = "img/title_sgn_invalid.png"
        } else if (good > 0) {
            verdictText = qsTr("Подпись действительна")
            verdictImage = "img/title_sgn_valid.png"
        } else {
            verdictText = qsTr("Подписи отсутствуют")
            verdictImage = "img/title_sgn_some_invalid.png"
        }
        _askSignerNames()
        show()
    }

    function viewError(message) {
        errorForm = true
        verdictText = qsTr("Не удалось проверить электронную подпись.")
        verdictImage = "img/title_sgn_invalid.png"
        show()
    }

    function _askSignerNames() {
        protocols.forEach(function (file, f) {
            dialog._signatures(file).forEach(function (sig, s) {
                if (!dialog.hasCertificate(sig))
                    return
                dialog._services().sign.getCertInfo(sig.certs[0].cert_base64, function (reply) {
                    var info = reply && reply.cert_info ? reply.cert_info : reply
                    var name = info && info.subject && info.subject.common_name ? info.subject.common_name
                             : info && info.issuer && info.issuer.organization_name ? info.issuer.organization_name : ""
                    var names = Object.assign({}, dialog.signerNames)
                    names[f + "." + s] = name
                    dialog.signerNames = names
                }, function (error) {
                    console.warn(error && error.message !== undefined ? error.message : JSON.stringify(error))
                })
            })
        })
    }

    function signatureText(f, s) {
        var sig = _signatures(protocols[f])[s]
        if (!hasCertificate(sig))
            return qsTr("Ошибка разбора сертификата")
        var name = signerNames[f + "." + s]
        return name === undefined ? "" : name
    }

    function chooseFile(f) {
        var file = protocols[f]
        var text
        if (_signatures(file).length === 0)
            text = qsTr("Подписи отсутствуют.")
        else if (!signaturesHold(file))
            text = qsTr("Подпись недействительна.")
        else if (!certificatesHold(file))
            text = qsTr("Подпись верна, но недействительна, поскольку недействителен сертификат.")
        else
            text = qsTr("Подпись действительна.")
        details = text + qsTr("\nРазмер: %1 байт").arg(file.file_size)
        chosenCertificate = null
    }

    function chooseSignature(f, s) {
        var sig = _signatures(protocols[f])[s]
        if (!hasCertificate(sig)) {
            details = qsTr("Ошибка разбора сертификата.")
            chosenCertificate = null
            return
        }
        if (sig.valid) {
            var text = qsTr("Подпись действительна.")
            var cert = sig.certs[0]
            if (!cert.valid) {
                var reasons = chainTexts.filter(function (t) { return !!cert[t[0]] })
                                        .map(function (t) { return t[1] })
                text += qsTr("\nСертификат недействителен: %1").arg(reasons.join(" "))
            }
            details = text
        } else {
            details = qsTr("Подпись недействительна.")
        }
        chosenCertificate = sig.certs[0]
    }

    function viewCertificate() {
        if (!chosenCertificate)
            return
        dialog._services().sign.getCertInfo(chosenCertificate.cert_base64, function (reply) {
            var view = Controls.Utils.createObject(Qt.resolvedUrl("../ViewCertDialog.qml"), dialog.contentItem,
                                                   { certInfo: reply.cert_info })
            if (view)
                view.show()
        }, function (error) {
            console.warn(error && error.message !== undefined ? error.message : JSON.stringify(error))
        })
    }

    T.ButtonGroup {
        id: entriesGroup
        exclusive: true
    }

    Rectangle {
        anchors.fill: parent
        color: "white"

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 15
            spacing: 10

            RowLayout {
                Layout.alignment: dialog.errorForm ? Qt.AlignCenter : Qt.AlignLeft
                Image {
                    objectName: "verdictImage"
                    source: dialog.verdictImage
                }
                Text {
                    objectName: "verdict"
                    text: dialog.verdictText
                    font.pointSize: 12
                    color: "#33435a"
                    renderType: Text.NativeRendering
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: !dialog.errorForm
                color: "white"
                border.color: "#cccccc"

                Controls.ScrollView {
                    id: entriesScroll
                    anchors.fill: parent
                    anchors.margins: 1
                    horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff

                    Column {
                        id: entriesColumn
                        objectName: "entries"
                        width: entriesScroll.viewport.width

                        Repeater {
                            model: dialog.protocols
                            Column {
                                readonly property int fileIndex: index
                                width: entriesColumn.width
                                ItemButton {
                                    objectName: "file_" + index
                                    width: parent.width
                                    T.ButtonGroup.group: entriesGroup
                                    text: modelData.file_name ? modelData.file_name : modelData.file_id
                                    image: dialog.signaturesHold(modelData) && dialog.certificatesHold(modelData)
                                           ? "img/item_valid.png" : "img/item_invalid.png"
                                    onClicked: dialog.chooseFile(index)
                                }
                                Repeater {
                                    model: dialog._signatures(modelData)
                                    ItemButton {
                                        objectName: "signature_" + parent.fileIndex + "_" + index
                                        x: 20
                                        width: parent.width - 20
                                        T.ButtonGroup.group: entriesGroup
                                        text: dialog.signatureText(parent.fileIndex, index)
                                        image: dialog.fullyValid(modelData) ? "img/sgn_valid.png" : "img/sgn_invalid.png"
                                        onClicked: dialog.chooseSignature(parent.fileIndex, index)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Controls.GroupBox {
                Layout.fillWidth: true
                Layout.preferredHeight: 200
                visible: !dialog.errorForm
                title: qsTr("Подробно")

                RowLayout {
                    anchors.fill: parent
                    Controls.TextArea {
                        objectName: "details"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        readOnly: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: dialog.details
                    }
                    Controls.PushButton {
                        objectName: "viewCertificate"
                        Layout.alignment: Qt.AlignTop
                        text: qsTr("Просмотр сертификата...")
                        enabled: dialog.chosenCertificate !== null
                        onClicked: dialog.viewCertificate()
                    }
                }
            }

            Controls.PushButton {
                id: closeButton
                objectName: "closeButton"
                Layout.alignment: Qt.AlignRight
                visible: !dialog.errorForm
                text: qsTr("Закрыть")
                onClicked: dialog.reject()
            }
        }
    }
}

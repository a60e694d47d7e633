import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 200
    height: 200

    // The sign service: the subject of each certificate it is shown.
    QtObject {
        id: sign
        property var asked: []
        function getCertInfo(certBase64, onSuccess, onError) {
            asked = asked.concat([certBase64])
            if (certBase64 === "broken")
                onError({ message: "не разобран" })
            else
                onSuccess({ cert_info: { subject: { common_name: "Владелец " + certBase64 },
                                         issuer: { common_name: "УЦ", organization_name: "Тарвик УЦ" },
                                         validity: { not_before: { utc_seconds: 1700000000 },
                                                     not_after: { utc_seconds: 1800000000 } } } })
        }
    }

    Component {
        id: dialog
        Controls.SignatureValidationDialog {}
    }

    TestCase {
        name: "SignatureValidationDialog"
        when: windowShown

        function init() {
            Services.sign = sign
            sign.asked = []
        }

        function named(item, name) {
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = named(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        // Shows the protocol and waits until its entries are laid out.
        function show(d, files) {
            d.viewFileValidationProtocols(files)
            waitForRendering(d.contentItem)
        }

        function good(cert) {
            return { valid: true, certs: [{ valid: true, cert_base64: cert }] }
        }

        function test_verdicts_data() {
            return [
                { tag: "no signatures", files: [{ file_id: "f1", file_size: 120 }], verdict: "Подписи отсутствуют",
                  image: "title_sgn_some_invalid.png" },
                { tag: "one good", files: [{ file_id: "f1", file_size: 1, signatures: [good("a")] }],
                  verdict: "Подпись действительна", image: "title_sgn_valid.png" },
                { tag: "good and bad", files: [{ file_id: "f1", signatures: [good("a"), { valid: false, certs: [] }] }],
                  verdict: "Подпись недействительна", image: "title_sgn_invalid.png" },
            ]
        }
        function test_verdicts(row) {
            var d = createTemporaryObject(dialog, root)
            d.viewFileValidationProtocols(row.files)
            verify(d.visible)
            compare(d.verdictText, row.verdict)
            verify(String(d.verdictImage).indexOf(row.image) >= 0)
            // Return closes it, as "Закрыть" does.
            compare(d.defaultButton.objectName, "closeButton")
        }

        function test_file_without_signatures() {
            var d = createTemporaryObject(dialog, root)
            show(d, [{ file_id: "f1", file_name: "запрос.xml", file_size: 120 }])
            var file = named(d.contentItem, "file_0")
            compare(file.text, "запрос.xml")
            verify(String(file.image).indexOf("item_valid.png") >= 0)
            mouseClick(file)
            compare(d.details, "Подписи отсутствуют.\nРазмер: 120 байт")
            verify(!named(d.contentItem, "viewCertificate").enabled)
        }

        function test_chain_reasons_in_table_order() {
            var d = createTemporaryObject(dialog, root)
            show(d, [{ file_id: "f1", file_size: 7, signatures: [{ valid: true, certs: [{
                valid: false, cert_base64: "c1", cert_trust_is_revoked: true, cert_trust_is_not_time_valid: true }] }] }])
            compare(named(d.contentItem, "signature_0_0").text, "Владелец c1")
            mouseClick(named(d.contentItem, "signature_0_0"))
            compare(d.details, "Подпись действительна.\nСертификат недействителен: "
                    + "Недопустимый по времени сертификат или один из сертификатов в цепочке. "
                    + "Аннулировано доверие к данному сертификату или одному из сертификатов в цепочке.")
            verify(named(d.contentItem, "viewCertificate").enabled)
            mouseClick(named(d.contentItem, "file_0"))
            verify(!named(d.contentItem, "viewCertificate").enabled)
            compare(d.details, "Подпись верна, но недействительна, поскольку недействителен сертификат.\nРазмер: 7 байт")
        }

        function test_signature_without_certificate() {
            var d = createTemporaryObject(dialog, root)
            show(d, [{ file_id: "f1", file_size: 5, signatures: [{ valid: true, certs: [] }] }])
            var sig = named(d.contentItem, "signature_0_0")
            compare(sig.text, "Ошибка разбора сертификата")
            mouseClick(sig)
            compare(d.details, "Ошибка разбора сертификата.")
            verify(!named(d.contentItem, "viewCertificate").enabled)
            compare(sign.asked, [])
        }

        function test_error_form() {
            var d = createTemporaryObject(dialog, root)
            d.viewError("секретная подробность")
            verify(d.visible)
            compare(d.width, 400)
            compare(d.height, 130)
            compare(named(d.contentItem, "verdict").text, "Не удалось проверить электронную подпись.")
            verify(!named(d.contentItem, "closeButton").visible)
        }

        function test_certificate_opens_in_the_view_dialog() {
            var d = createTemporaryObject(dialog, root)
            show(d, [{ file_id: "f1", signatures: [good("c7")] }])
            mouseClick(named(d.contentItem, "signature_0_0"))
            mouseClick(named(d.contentItem, "viewCertificate"))
            compare(sign.asked, ["c7", "c7"])
        }
    }
}

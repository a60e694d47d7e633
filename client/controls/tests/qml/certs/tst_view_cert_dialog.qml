import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 200
    height: 200

    property var certificate: ({
        version: 3,
        serial_number: "01AB",
        signature: { sign_alg_description: "ГОСТ Р 34.10-2012 256 бит" },
        issuer: { common_name: "Тарвик УЦ", organization_name: "АО «Тарвик»" },
        subject: { common_name: "Иванов Пётр", inn: "7700000000", country_name: "RU" },
        validity: { not_before: { utc_seconds: 1740823200 }, not_after: { utc_seconds: 1772359200 } },
        ext_key_usage: { key_purpose: [{ description: "Проверка подлинности клиента", oid: "1.3.6.1.5.5.7.3.2" },
                                       { oid: "1.2.643.2.2.34.6" }] },
        fingerprint: "AA:BB"
    })

    Component {
        id: viewCert
        Controls.ViewCertDialog {}
    }

    TestCase {
        name: "ViewCertDialog"
        when: windowShown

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

        function rowNamed(d, name) {
            for (var i = 0; i < d.model.length; ++i)
                if (d.model[i].name === name)
                    return i
            return -1
        }

        function test_groups_and_rows() {
            var d = createTemporaryObject(viewCert, root, { certInfo: certificate })
            var names = d.model.map(function (r) { return r.name })
            compare(names.slice(0, 3), ["Поля V1", "Версия", "Серийный номер"])
            verify(names.indexOf("Расширения") > 0)
            verify(names.indexOf("Хэш-алгоритм подписи сертификата") < 0)
            var usage = d.model[rowNamed(d, "Расширенное использование ключа")]
            compare(usage.value, "Проверка подлинности клиента (1.3.6.1.5.5.7.3.2), (1.2.643.2.2.34.6)")
            compare(named(d.contentItem, "issuedTo").text, "Иванов Пётр")
            compare(named(d.contentItem, "validity").text, "c 01.03.2025 по 01.03.2026")
        }

        function test_no_extensions_no_heading() {
            var plain = JSON.parse(JSON.stringify(certificate))
            delete plain.ext_key_usage
            var d = createTemporaryObject(viewCert, root, { certInfo: plain })
            compare(rowNamed(d, "Расширения"), -1)
            verify(rowNamed(d, "Свойства") > 0)
        }

        function test_selection_shows_the_row_in_full() {
            var d = createTemporaryObject(viewCert, root, { certInfo: certificate })
            var detail = named(d.contentItem, "detail")
            d.table.selectOnlyRow(rowNamed(d, "Субъект"))
            compare(detail.text, "CN = Иванов Пётр\nINN = 7700000000\nC = RU")
            d.table.selectOnlyRow(0)
            compare(detail.text, "")
        }

        function test_markup_in_data_stays_text() {
            var hostile = JSON.parse(JSON.stringify(certificate))
            hostile.subject.common_name = "<img src=\"" + loopbackPeer.url + "cn.png\"><b>Злоумышленник</b>"
            var d = createTemporaryObject(viewCert, root, { certInfo: hostile })
            named(d.contentItem, "compositionTab").checked = true
            d.table.selectOnlyRow(rowNamed(d, "Субъект"))
            var detail = named(d.contentItem, "detail")
            verify(detail.text.indexOf("<img src=") >= 0)
            compare(detail.textFormat, TextEdit.PlainText)
            compare(named(d.contentItem, "issuedTo").textFormat, Text.PlainText)
            waitForRendering(d.contentItem, 200)
            wait(100)
            compare(loopbackPeer.connections, 0)
        }
    }
}

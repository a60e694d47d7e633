import QtQuick 2.15
import QtTest 1.2
import "../../../qml/UsersTab/UsersExport.js" as UsersExport

TestCase {
    name: "UsersExport"

    function row(last, first, extra) {
        var person = {"last_name": last, "first_name": first, "pkcs10_data": {"snils": "123", "innfl": "456"}}
        var r = {"rawData": {"person": person}, "group": "Отдел", "createdAt": "01.02.2026 10:00",
                 "certRequestStateName": "", "stateName": "Активна", "certNotAfter": ""}
        for (var k in extra)
            r[k] = extra[k]
        return r
    }

    function test_csv_lines() {
        var rows = [row("Иванов", "Иван", {}),
                    row("Пе;тров", "Пётр \"Младший\"", {"certNotAfter": "31.12.2026", "group": "a\nb"})]
        var csv = UsersExport.collectCsvData(rows, [], false)
        var lines = csv.split("\n")
        compare(lines[0], "Фамилия;Имя;Отчество;Группа;СНИЛС;ИННФЛ;Дата создания учетной записи;"
                + "Статус Запроса на сертификат;Статус УЗ пользователя;Сертификат действителен до;")
        compare(lines[1], "Иванов;Иван;;Отдел;123;456;01.02.2026 10:00;;Активна;Нет сертификата;")
        // A value with the separator, a quote or a line break stays one field.
        compare(lines[2], "\"Пе;тров\";\"Пётр \"\"Младший\"\"\";;\"a")
        compare(lines[3], "b\";123;456;01.02.2026 10:00;;Активна;31.12.2026;")
        verify(csv.endsWith(";\n"))
    }

    function test_selected_rows_only_when_asked() {
        var rows = [row("A", "1", {}), row("B", "2", {}), row("C", "3", {})]
        compare(UsersExport.exportRows(rows, [2, 0], true).map(function(r) { return r.rawData.person.last_name }),
                ["A", "C"])
        compare(UsersExport.exportRows(rows, [], true).length, 3)
        compare(UsersExport.exportRows(rows, [1], false).length, 3)
        compare(UsersExport.collectCsvData([], [], false), null)
        compare(UsersExport.collectPdfData([], [], false), null)
    }

    function test_request_rows_take_the_requested_data() {
        var r = {"rawData": {"change_person_request": {"change_request": {"last_name": "Новый", "first_name": "Н"}}},
                 "group": "", "createdAt": "", "certRequestStateName": "", "stateName": "Новая"}
        compare(UsersExport.exportValues(r), ["Новый", "Н", "", "", "", "", "", "", "Новая", "Нет сертификата"])
    }

    function test_pdf_html_is_escaped() {
        var html = UsersExport.collectPdfData([row("<b>Иванов</b>", "&", {})], [], false)
        verify(html.indexOf("<h2 align='center'>Список учетных записей пользователей</h2><br/>"
                            + "<table border='1' cellspacing='0' cellpadding='5'><tr><th>Фамилия</th>") === 0)
        verify(html.indexOf("<td>&lt;b&gt;Иванов&lt;/b&gt;</td><td>&amp;</td>") > 0)
        verify(html.endsWith("</table>"))
    }

    function test_column_order_data() {
        return [
            {"tag": "valid", "stored": '{"order":[0,1,3,2,4,5,6,7,8]}', "ok": true},
            {"tag": "outside", "stored": '{"order":[0,1,2,3,4,5,6,7,9]}', "ok": false},
            {"tag": "repeated", "stored": '{"order":[0,0,2,3,4,5,6,7,8]}', "ok": false},
            {"tag": "short", "stored": '{"order":[0,1,2]}', "ok": false},
            {"tag": "fraction", "stored": '{"order":[0,1.5,2,3,4,5,6,7,8]}', "ok": false},
            {"tag": "text", "stored": '{"order":["0",1,2,3,4,5,6,7,8]}', "ok": false},
            {"tag": "not json", "stored": '{order', "ok": false},
            {"tag": "null", "stored": 'null', "ok": false},
            {"tag": "empty", "stored": '', "ok": false},
        ]
    }

    function test_column_order(data) {
        compare(UsersExport.parseColumnOrder(data.stored, 9) !== null, data.ok)
    }

    function test_suffix() {
        compare(UsersExport.withSuffix("/tmp/users", ".csv"), "/tmp/users.csv")
        compare(UsersExport.withSuffix("/tmp/users.csv", ".csv"), "/tmp/users.csv")
        compare(UsersExport.withSuffix("/tmp/users.PDF", ".pdf"), "/tmp/users.PDF.pdf")
    }
}

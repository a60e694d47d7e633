import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

TestCase {
    name: "ErrorTranslator"

    function test_rows_data() {
        // Each row of the table, by number and by the decimal text of a header.
        var rows = [
            ["curl", 3, "Введите корректные параметры подключения в разделе «Настройки подключения»"],
            ["curl", 7, "Не удается подключиться к серверу"],
            ["curl", 56, "Не удалось получить ответ от сервера. Возможно в настройках указан неверный адрес."],
            ["http", 404, "404 - не найдено"],
            ["http", 418, "418 - я - чайник"],
            ["http", 434, "Введите корректные параметры подключения в разделе «Настройки подключения»"],
            ["http", 511, "511 - требуется сетевая аутентификация"],
            ["client_core", 2, "Неверное имя пользователя или пароль"],
            ["client_core", 19, "В ходе проверки сертификата возникло замечание:\n сертификат не подходит для подписи (Неправильное использование сертификата)."],
            ["client_core", 34, "Введите корректные параметры подключения в разделе «Настройки подключения»"],
            ["client_core", 403, "Доступ запрещен"],
            ["abstract_workflow", 9, "Ошибка в работе документооборота"],
            ["workflow", 27, "Данные документооборота не валидны"],
            ["workflow", 32, "Сертификат исполнителя недействителен. Обратитесь к администратору"],
            ["service.admin", 23, "Сертификат пользователя не валиден. Срок действия ключа ЭП истёк."],
            ["pki_service", 4, "PKI-сервис недоступен"],
            ["service.auth_jwt", 20, "Неверное имя пользователя или пароль."],
            ["service.auth_jwt", 24, "Не установлено TLS-соединение. Проверьте настройки в Selvan Keyguard."],
            ["utils", 5, "Соединение прервано. Перезапустите программу."]
        ]
        var data = []
        for (var i = 0; i < rows.length; ++i) {
            data.push({tag: rows[i][0] + " " + rows[i][1], category: rows[i][0], code: rows[i][1], text: rows[i][2]})
            data.push({tag: rows[i][0] + " '" + rows[i][1] + "'", category: rows[i][0], code: String(rows[i][1]),
                       text: rows[i][2]})
        }
        return data
    }

    function test_rows(row) {
        compare(Viewkit.ErrorTranslator.translate({"code": row.code, "category": row.category}), row.text)
    }

    function test_tableIsComplete() {
        var m = Viewkit.ErrorTranslator.messages
        // The transport's rows, and those of the failures a person meets
        // besides: a bad scheme, TLS and the server's certificate.
        compare(Object.keys(m.curl).sort(function (a, b) { return a - b }),
                ["1", "3", "5", "6", "7", "28", "35", "51", "52", "55", "56", "58", "59", "60", "77", "80", "83",
                 "90", "91"])
        compare(Object.keys(m.http).length, 43)
        compare(Object.keys(m.client_core).length, 17)
        compare(Object.keys(m.workflow).length, 12)
        compare(Object.keys(m["service.admin"]).length, 12)
        compare(Object.keys(m["service.auth_jwt"]).length, 8)
        compare(Object.keys(m.utils).length, 5)
        var http = Object.keys(m.http)
        for (var i = 0; i < http.length; ++i)
            if (http[i] !== "434")
                verify(m.http[http[i]].indexOf(http[i] + " - ") === 0, http[i])
    }

    function test_rules_data() {
        return [
            {tag: "a text passes through", error: "описание сервера", source: undefined, text: "описание сервера"},
            {tag: "crypto before details", error: {"code": 2148073494, "category": "crypto", "message": "Keyset does not exist", "details": "x"},
             source: undefined, text: "Произошла ошибка, обратитесь к Администратору\n2148073494: Keyset does not exist"},
            {tag: "curl without source", error: {"code": 7, "category": "curl"}, source: undefined, text: "Не удается подключиться к серверу"},
            {tag: "curl to the local core", error: {"code": 7, "category": "curl"}, source: "client",
             text: "Не запущена локальная служба. Обратитесь к Администратору."},
            {tag: "curl timed out, English message", error: {"code": 28, "category": "curl", "message": "Connection timed out after 20001 milliseconds"},
             source: undefined, text: "Тайм-аут подключения к серверу"},
            {tag: "curl name not found, English message", error: {"code": 6, "category": "curl", "message": "Could not resolve host: nowhere.invalid"},
             source: undefined, text: "Не удается найти адрес хоста"},
            {tag: "curl unsupported scheme", error: {"code": 1, "category": "curl", "message": "Protocol \"htp\" not supported or disabled in libcurl"},
             source: undefined, text: "Введите корректные параметры подключения в разделе «Настройки подключения»"},
            {tag: "curl TLS handshake", error: {"code": 35, "category": "curl", "message": "OpenSSL SSL_connect: SSL_ERROR_SYSCALL"},
             source: undefined, text: "Не удалось установить защищённое соединение (TLS) с сервером"},
            {tag: "curl server certificate", error: {"code": 60, "category": "curl", "message": "SSL certificate problem: self signed certificate"},
             source: undefined, text: "Сертификат сервера не прошёл проверку. Защищённое соединение (TLS) не установлено."},
            {tag: "curl code not in the table", error: {"code": 47, "category": "curl", "message": "Number of redirects hit maximum amount"},
             source: undefined, text: "Ошибка соединения с сервером (код ошибки 47)"},
            {tag: "curl code not in the table, to the local core", error: {"code": 47, "category": "curl"}, source: "client",
             text: "Не запущена локальная служба. Обратитесь к Администратору."},
            {tag: "http to the local core", error: {"code": 404, "category": "http"}, source: "client", text: "404 - не найдено"},
            {tag: "invalid files", error: {"code": 30, "category": "workflow", "message": "upload failed invalidFiles: a.pdf, b.xml"},
             source: undefined, text: "Ошибка загрузки файлов на файловый сервер\nОшибка доступа к файлам: a.pdf, b.xml"},
            {tag: "invalid files elsewhere", error: {"code": 23, "category": "client_core", "message": "invalidFiles: a.pdf"},
             source: undefined, text: "Ошибка загрузки файлов на файловый сервер"},
            {tag: "unknown workflow code with message", error: {"code": 77, "category": "workflow", "message": "engine said so"},
             source: undefined, text: "engine said so"},
            {tag: "details before message", error: {"code": 1, "category": "json", "details": "Unexpected token", "message": "m"},
             source: undefined, text: "Unexpected token"},
            {tag: "known category, unknown code", error: {"code": 77, "category": "http"}, source: undefined,
             text: "Категория:http. Код ошибки:77"},
            {tag: "unknown category", error: {"code": 5, "category": "netquery"}, source: undefined, text: "Код ошибки:5"},
            {tag: "code 0 of an unknown category", error: {"code": 0, "category": "netquery"}, source: undefined, text: ""},
            {tag: "nothing at all", error: {}, source: undefined, text: ""},
            {tag: "known category, code 0", error: {"code": 0, "category": "utils"}, source: undefined, text: "Категория:utils. "}
        ]
    }

    function test_rules(row) {
        compare(Viewkit.ErrorTranslator.translate(row.error, row.source), row.text)
    }
}

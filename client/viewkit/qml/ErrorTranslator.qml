// The one place that turns an error object of any source (local core,
// platform server, transport, native task, failed parse) into the user's
// Russian text: a few rules first, then the table, then fallbacks.
pragma Singleton
import QtQuick 2.15

QtObject {
    readonly property string _connectionSettingsText: qsTr("Введите корректные параметры подключения в разделе «Настройки подключения»")
    readonly property string _badCredentials: qsTr("Неверное имя пользователя или пароль")
    readonly property string _blocked: qsTr("Учетная запись заблокирована. Обратитесь к администратору.")
    readonly property string _tooManyAttempts: qsTr("Превышено максимальное количество попыток авторизации. Учетная запись временно заблокирована.")
    readonly property string _uploadError: qsTr("Ошибка загрузки файлов на файловый сервер")
    readonly property string _invalidData: qsTr("Данные документооборота не валидны")
    readonly property string _tlsMismatch: qsTr("Сертификат для TLS-соединения не соответствует установленному TLS-сертификату администратора.")
    readonly property string _tlsMissing: qsTr("Не установлен TLS-сертификат администратора.")
    readonly property string _tlsNotSupported: qsTr("Не установлено TLS-соединение. Проверьте настройки в Selvan Keyguard.")
    readonly property string _tlsFailed: qsTr("Не удалось установить защищённое соединение (TLS) с сервером")
    readonly property string _tlsCertificate: qsTr("Сертификат сервера не прошёл проверку. Защищённое соединение (TLS) не установлено.")

    property var messages: ({
        "curl": {
            // An address of a scheme the transport does not speak.
            "1": _connectionSettingsText,
            "3": _connectionSettingsText,
            "5": qsTr("Не удается найти адрес прокси-сервера"),
            "6": qsTr("Не удается найти адрес хоста"),
            "7": qsTr("Не удается подключиться к серверу"),
            "28": qsTr("Тайм-аут подключения к серверу"),
            "35": _tlsFailed,
            "51": _tlsCertificate,
            "52": qsTr("Сервер ничего не вернул"),
            "55": qsTr("Не удалось отправить запрос. Повторите отправку."),
            "56": qsTr("Не удалось получить ответ от сервера. Возможно в настройках указан неверный адрес."),
            "58": _tlsFailed,
            "59": _tlsFailed,
            "60": _tlsCertificate,
            "77": _tlsCertificate,
            "80": _tlsFailed,
            "83": _tlsCertificate,
            "90": _tlsCertificate,
            "91": _tlsCertificate
        },
        "http": {
            "400": qsTr("400 - неверный запрос"),
            "401": qsTr("401 - неавторизован"),
            "402": qsTr("402 - необходима оплата"),
            "403": qsTr("403 - запрещено"),
            "404": qsTr("404 - не найдено"),
            "405": qsTr("405 - метод не поддерживается"),
            "406": qsTr("406 - неприемлемо"),
            "407": qsTr("407 - необходима аутентификация прокси"),
            "408": qsTr("408 - истекло время ожидания"),
            "409": qsTr("409 - конфликт"),
            "410": qsTr("410 - удалён"),
            "411": qsTr("411 - необходима длина"),
            "412": qsTr("412 - условие ложно"),
            "413": qsTr("413 - размер запроса слишком велик"),
            "414": qsTr("414 - запрашиваемый URI слишком длинный"),
            "415": qsTr("415 - неподдерживаемый тип данных"),
            "416": qsTr("416 - запрашиваемый диапазон не достижим"),
            "417": qsTr("417 - ожидаемое неприемлемо"),
            "418": qsTr("418 - я - чайник"),
            "422": qsTr("422 - необрабатываемый экземпляр"),
            "423": qsTr("423 - заблокировано"),
            "424": qsTr("424 - невыполненная зависимость"),
            "425": qsTr("425 - неупорядоченный набор"),
            "426": qsTr("426 - необходимо обновление"),
            "428": qsTr("428 - необходимо предусловие"),
            "429": qsTr("429 - слишком много запросов"),
            "431": qsTr("431 - поля заголовка запроса слишком большие"),
            "434": _connectionSettingsText,
            "449": qsTr("449 - повторить с"),
            "451": qsTr("451 - недоступно по юридическим причинам"),
            "456": qsTr("456 - некорректируемая ошибка"),
            "500": qsTr("500 - внутренняя ошибка сервера"),
            "501": qsTr("501 - не реализовано"),
            "502": qsTr("502 - плохой, ошибочный шлюз"),
            "503": qsTr("503 - сервис недоступен"),
            "504": qsTr("504 - шлюз не отвечает"),
            "505": qsTr("505 - версия HTTP не поддерживается"),
            "506": qsTr("506 - вариант тоже проводит согласование"),
            "507": qsTr("507 - переполнение хранилища"),
            "508": qsTr("508 - обнаружена петля"),
            "509": qsTr("509 - исчерпана пропускная ширина канала"),
            "510": qsTr("510 - не расширено"),
            "511": qsTr("511 - требуется сетевая аутентификация")
        },
        "client_core": {
            "1": qsTr("Ошибка сервиса"),
            "2": _badCredentials,
            "13": qsTr("Вы не являетесь владельцем документооборота"),
            "14": qsTr("Не задан пароль к контейнеру закрытого ключа"),
            "15": qsTr("Неверный пароль к контейнеру закрытого ключа"),
            "18": _blocked,
            "19": qsTr("В ходе проверки сертификата возникло замечание:\n сертификат не подходит для подписи (Неправильное использование сертификата)."),
            "23": _uploadError,
            "24": qsTr("Ошибка при сохранении данных на сервере"),
            "25": qsTr("Ошибка при сохранении на сервере записи о событиях ЕПГУ"),
            "28": qsTr("Отсутствует информация о закрытом ключе"),
            "29": _tooManyAttempts,
            "30": _badCredentials,
            "32": qsTr("Сертификат пользователя не задан. Обратитесь к администратору."),
            "33": qsTr("Сервер недоступен. Обратитесь к администратору."),
            // A server address that the core refuses to store.
            "34": _connectionSettingsText,
            "403": qsTr("Доступ запрещен")
        },
        "abstract_workflow": {
            "9": qsTr("Ошибка в работе документооборота")
        },
        "workflow": {
            "1": qsTr("Не задан сертификат или пароль к контейнеру сертификата ведомства"),
            "2": qsTr("Не задан сертификат или пароль к контейнеру сертификата исполнителя"),
            "3": qsTr("Не найден криптопровайдер"),
            "4": _invalidData,
            "12": _invalidData,
            "13": _invalidData,
            "19": _invalidData,
            "27": _invalidData,
            "26": qsTr("Сертификат/закрытый ключ исполнителя просрочен. Обратитесь к администратору"),
            "29": qsTr("Ошибка при получении файлов с файлового сервера"),
            "30": _uploadError,
            "32": qsTr("Сертификат исполнителя недействителен. Обратитесь к администратору")
        },
        "service.admin": {
            "1": qsTr("Внутренняя ошибка сервиса admin"),
            "7": qsTr("Учетная запись с таким именем уже существует. Укажите другое имя учетной записи."),
            "8": qsTr("Подразделение с таким наименованием уже существует. Укажите другое наименование подразделения."),
            "11": qsTr("Запрос на сертификат не найден"),
            "14": qsTr("Невалидный zip-архив с XML-схемой"),
            "15": qsTr("Неверный формат XML-схемы"),
            "16": qsTr("Данная XML-схема уже загружена на сервер"),
            "17": qsTr("Не удалось сохранить на сервере файл с XML-схемой"),
            "20": qsTr("Ошибка построения цепочки сертификатов. Установите в хранилище все сертификаты цепочки."),
            "21": qsTr("Сертификат пользователя не предназначен для подписи"),
            "22": qsTr("Срок действия ключа ЭП еще не наступил. Дождитесь начала срока действия ключа."),
            "23": qsTr("Сертификат пользователя не валиден. Срок действия ключа ЭП истёк.")
        },
        "pki_service": {
            "1": qsTr("Внутренняя ошибка PKI-сервиса"),
            "4": qsTr("PKI-сервис недоступен")
        },
        "service.auth_jwt": {
            "4": qsTr("Неверное имя пользователя или пароль."),
            "6": qsTr("Неверное имя пользователя или пароль."),
            "20": qsTr("Неверное имя пользователя или пароль."),
            "19": _blocked,
            "21": _tooManyAttempts,
            "22": _tlsMissing,
            "23": _tlsMismatch,
            "24": _tlsNotSupported
        },
        "utils": {
            "4": qsTr("Доступ запрещен"),
            "5": qsTr("Соединение прервано. Перезапустите программу."),
            "7": _tlsMismatch,
            "8": _tlsMissing,
            "9": _tlsNotSupported
        }
    })

    function _text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function translate(error, source) {
        if (typeof error === "string")
            return error
        var category = _text(error.category)
        var code = _text(error.code)
        var message = _text(error.message)
        var details = _text(error.details)
        if (category === "crypto")
            return "Произошла ошибка, обратитесь к Администратору\n%1: %2".arg(code).arg(message)
        if (category === "curl" && source === "client")
            return "Не запущена локальная служба. Обратитесь к Администратору."
        var result = ""
        var table = messages.hasOwnProperty(category) ? messages[category] : undefined
        if (table !== undefined) {
            var text = table.hasOwnProperty(code) ? table[code] : ""
            if (text) {
                var marker = "invalidFiles: "
                var at = message.indexOf(marker)
                if (category === "workflow" && at >= 0)
                    text += "\nОшибка доступа к файлам: " + message.substring(at + marker.length)
                return text
            }
            // The transport's own message is English: the person reads the
            // code instead, the log keeps the message.
            if (category === "curl" && code !== "" && Number(code) !== 0)
                return "Ошибка соединения с сервером (код ошибки %1)".arg(code)
            result = "Категория:" + category + ". "
        }
        if (details)
            return details
        if (message)
            return message
        if (code !== "" && Number(code) !== 0)
            result += "Код ошибки:" + code
        return result
    }
}

// Script functions every screen shares: the platform's compact ISO dates,
// values and sorting, file items of document data, unique file names,
// Russian endings and recursive key edits.
pragma Singleton
import QtQuick 2.15

QtObject {
    id: helper

    function init() {}

    // Dates

    function toTime_t(dt) {
        return Math.floor(dt.getTime() / 1000)
    }
    function utcToDate(utcSeconds) {
        return new Date(utcSeconds * 1000)
    }
    function isoDateToString(date, format) {
        return Qt.formatDate(fromLocalIsoDate(date), format === undefined ? "dd.MM.yyyy" : format)
    }
    function isoDateTimeToString(date, format) {
        var dt = Date.fromLocaleString(Qt.locale(), String(date).substring(0, 15), "yyyyMMddTHHmmss")
        return Qt.formatDateTime(dt, format === undefined ? "HH:mm:ss dd.MM.yyyy" : format)
    }
    function toIsoDate(date) {
        return Qt.formatDate(date, "yyyyMMdd")
    }
    function toIsoDatetime(date) {
        return Qt.formatDateTime(date, "yyyyMMddThhmmss")
    }
    function fromLocalIsoDateTime(datetime) {
        var run = /^\w*/.exec(String(datetime))[0]
        return Date.fromLocaleString(Qt.locale(), run, "yyyyMMddTHHmmss")
    }
    function fromLocalIsoDate(date) {
        return Date.fromLocaleString(Qt.locale(), String(date), "yyyyMMdd")
    }
    function _field(str, from, to) {
        return parseInt(str.substring(from, to), 10)
    }
    function fromIsoDate(str) {
        str = String(str)
        return new Date(Date.UTC(_field(str, 0, 4), _field(str, 4, 6) - 1, _field(str, 6, 8)))
    }
    function fromIsoDateTime(str) {
        str = String(str)
        return new Date(Date.UTC(_field(str, 0, 4), _field(str, 4, 6) - 1, _field(str, 6, 8),
                                 _field(str, 9, 11), _field(str, 11, 13), _field(str, 13, 15)))
    }
    // Dates and times as lists and histories show them, whatever the
    // locale the program runs in.
    readonly property string dateTimeFormat: "dd.MM.yyyy HH:mm"
    function utcToString(utcSeconds, format) {
        if (utcSeconds === undefined || utcSeconds === null)
            return ""
        return Qt.formatDateTime(utcToDate(utcSeconds), format)
    }
    function utcToDateString(utcSeconds) {
        return utcToString(utcSeconds, "dd.MM.yyyy")
    }
    function utcToDateTimeString(utcSeconds) {
        return utcToString(utcSeconds, "dd.MM.yyyy HH:mm:ss")
    }
    function isoDateFromString(str, format) {
        return toIsoDate(Date.fromLocaleString(Qt.locale(), String(str), format))
    }
    function isoDateTimeFromString(str, format) {
        return toIsoDatetime(Date.fromLocaleString(Qt.locale(), String(str), format))
    }
    function dateFromStringToString(date, formatFrom, formatTo) {
        var d = Date.fromLocaleString(Qt.locale(), String(date), formatFrom === undefined ? "yyyyMMdd" : formatFrom)
        return Qt.formatDate(d, formatTo === undefined ? "yyyy.MM.dd" : formatTo)
    }
    function dateTimeFromStringToString(dateTime, formatFrom, formatTo) {
        var d = Date.fromLocaleString(Qt.locale(), String(dateTime),
                                      formatFrom === undefined ? "yyyyMMddTHHmmss" : formatFrom)
        return Qt.formatDateTime(d, formatTo === undefined ? "dd.MM.yyyy HH:mm:ss" : formatTo)
    }
    function _startOfToday() {
        var now = new Date()
        return new Date(now.getFullYear(), now.getMonth(), now.getDate())
    }
    function isUpToTodayExclusive(date) {
        return date.getTime() < _startOfToday().getTime()
    }
    function isUpToTodayInclusive(date) {
        return date.getTime() <= _startOfToday().getTime()
    }

    // Values and sorting

    function clone(obj) {
        return obj === undefined ? undefined : JSON.parse(JSON.stringify(obj))
    }
    function valueOr(value, def) {
        return value === undefined || value === null ? def : value
    }
    function valueByPath(data, path, def) {
        if (data === undefined || data === null)
            return def
        if (path === undefined || path === null || path === "")
            return data
        var names = String(path).split(".")
        var value = data
        for (var i = 0; i < names.length; ++i) {
            value = value[names[i]]
            if (value === undefined || value === null)
                return def
        }
        return value
    }
    function strcmp(lhs, rhs) {
        return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0)
    }
    function compareDigitsStrings(lhs, rhs) {
        lhs = String(lhs)
        rhs = String(rhs)
        var lneg = lhs.charAt(0) === "-"
        var rneg = rhs.charAt(0) === "-"
        if (lneg !== rneg)
            return lneg ? -1 : 1
        var sign = lneg ? -1 : 1
        if (lhs.length !== rhs.length)
            return sign * (lhs.length - rhs.length)
        for (var i = 0; i < lhs.length; ++i) {
            var diff = lhs.charCodeAt(i) - rhs.charCodeAt(i)
            if (diff !== 0)
                return sign * diff
        }
        return 0
    }
    function isNumeric(value) {
        return !isNaN(value - parseFloat(value))
    }
    function isDate(value) {
        return value instanceof Date && !isNaN(value.getTime())
    }
    function sortByField(array, fieldName) {
        return array.sort(function (a, b) {
            var l = a[fieldName]
            var r = b[fieldName]
            var lnone = l === undefined || l === null
            var rnone = r === undefined || r === null
            if (lnone || rnone)
                return lnone === rnone ? 0 : (lnone ? -1 : 1)
            if (typeof l === "string" && typeof r === "string")
                return l.localeCompare(r)
            if (isNumeric(l) && isNumeric(r))
                return l - r
            if (isDate(l) && isDate(r))
                return l.getTime() - r.getTime()
            return String(l).localeCompare(String(r))
        })
    }
    function sortByIsoDate(array, fieldName) {
        return array.sort(function (a, b) {
            return fromIsoDate(a[fieldName]).getTime() - fromIsoDate(b[fieldName]).getTime()
        })
    }
    function sortByIsoDateTime(array, fieldName) {
        return array.sort(function (a, b) {
            return fromIsoDateTime(a[fieldName]).getTime() - fromIsoDateTime(b[fieldName]).getTime()
        })
    }
    function padNumberToString(number, expectedLength, padString) {
        var text = String(number)
        if (!padString)
            return text
        while (text.length < expectedLength) {
            var need = expectedLength - text.length
            text = (need >= padString.length ? padString : padString.substring(0, need)) + text
        }
        return text
    }
    function isUuid(str) {
        return /^[0-9a-f]{8}-[0-9a-f]{4}-[0-5][0-9a-f]{3}-[089ab][0-9a-f]{3}-[0-9a-f]{12}$/i.test(String(str))
    }
    function containsCyrillic(value) {
        return /[а-яА-ЯЁё]/.test(String(value))
    }
    function evaluate(str) {
        return eval(str)
    }

    // Russian endings

    // The last digit decides, except in the second decade of any hundred
    // (11 to 19, 111 to 119 ...), which always takes the third form.
    function plural(count, name1, name2, name3) {
        var n = Number(count)
        if (isNaN(n) || !isFinite(n))
            return name3
        n = Math.abs(Math.floor(n))
        var last = n % 10
        var secondDecade = Math.floor(n / 10) % 10 === 1
        if (!secondDecade && last === 1)
            return name1
        if (!secondDecade && last >= 2 && last <= 4)
            return name2
        return name3
    }
    function _secondDecade(unitVal) {
        return Math.floor(Math.abs(unitVal) / 10) % 10 === 1
    }
    function numberTextSuffix(unitVal, nominativeSuffix, _234Suffix, otherSuffix) {
        var last = Math.abs(unitVal) % 10
        var second = _secondDecade(unitVal)
        if (last === 1 && !second)
            return nominativeSuffix
        if (last >= 2 && last <= 4)
            return second ? otherSuffix : _234Suffix
        return otherSuffix
    }
    function unitTextSuffixes(unitVal) {
        var last = Math.abs(unitVal) % 10
        var second = _secondDecade(unitVal)
        var one = last === 1 && !second
        var few = last >= 2 && last <= 4 && !second
        return [one ? "" : "о", few ? "а" : (one ? "" : "ов"), one ? "й" : "х"]
    }
    function firstLetterToLowerCase(str) {
        if (!str)
            return str
        return str.charAt(0).toLowerCase() + str.substring(1)
    }

    // File items and files

    function makeLocalFileBinaryItem(localFilePath) {
        return "localPath:" + localFilePath
    }
    function localPathFromFileBinaryItem(item) {
        var text = String(item)
        return text.indexOf("localPath:") === 0 ? text.substring(10) : undefined
    }
    function fileIdFromFileBinaryItem(item) {
        var text = String(item)
        return text.indexOf("file:") === 0 ? text.substring(5) : undefined
    }
    function isFileBinaryItem(item) {
        return String(item).indexOf("file:") === 0
    }
    function filesToAttachments(files) {
        var result = []
        if (!files)
            return result
        for (var i = 0; i < files.length; ++i) {
            var copy = clone(files[i])
            var content = copy.content
            delete copy.content
            var id = fileIdFromFileBinaryItem(content)
            var path = localPathFromFileBinaryItem(content)
            if (id !== undefined)
                copy.fileId = id
            else if (path !== undefined)
                copy.localPath = path
            result.push(copy)
        }
        return result
    }
    function getFileExtension(filePath) {
        var text = String(filePath)
        var dot = text.lastIndexOf(".")
        return dot > 0 ? text.substring(dot + 1) : undefined
    }
    function checkExtension(url, ext) {
        var text = String(url)
        return text.endsWith(ext) ? text : text + ext
    }
    // The one path component of a file name; "" for none at all.
    function _singleComponent(fileName) {
        var parts = String(fileName).split(/[\/\\]/)
        var name = parts[parts.length - 1]
        return name === "." || name === ".." ? "" : name
    }
    // The numbered form goes before the last dot of the last component, at
    // its end when the name has no extension.
    function _numbered(path, number) {
        var slash = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"))
        var dot = path.lastIndexOf(".")
        var at = dot > slash + 1 ? dot : path.length
        return path.substring(0, at) + " (%1)".arg(number) + path.substring(at)
    }
    // The file-system object, its plug-in loaded at the first file question
    // (whoever imports it first sets the object up for the engine).
    function _disk() {
        if (typeof Diskkit === "undefined")
            Qt.createQmlObject("import QtQml 2.15; import Tarvik.Nuvex.Orvo.Diskkit 1.0; QtObject {}", helper,
                               "diskkit").destroy()
        return Diskkit
    }
    function _toPath(text) {
        return text.indexOf("file:") === 0 ? _disk().getPathByUrl(text) : text
    }
    function _uniquePath(path) {
        var disk = _disk()
        if (!disk.exists(path))
            return path
        for (var n = 1;; ++n) {
            var candidate = _numbered(path, n)
            if (!disk.exists(candidate))
                return candidate
        }
    }
    function getUniqueFileUrl(url) {
        var text = String(url)
        if (text.indexOf("file:") !== 0)
            return _uniquePath(text)
        return _disk().getUrlByFilepath(_uniquePath(_toPath(text))).toString()
    }
    function getUniqueFileName(baseUrl, fileName) {
        var name = _singleComponent(fileName)
        if (name === "")
            return ""
        var unique = _uniquePath(_toPath(String(baseUrl)) + "/" + name)
        return unique.substring(unique.lastIndexOf("/") + 1)
    }

    // Dialogs and layout

    // The controls' utilities, reached at first use: the controls import
    // this module, so a singleton of it cannot import them while loading.
    property QtObject _controlsObject: null
    function _controlsUtils() {
        if (_controlsObject === null)
            _controlsObject = Qt.createQmlObject("import QtQml 2.15; import Tarvik.Nuvex.Orvo.Controls 1.0 as C; "
                                                 + "QtObject { readonly property var utils: C.Utils }", helper, "controls")
        return _controlsObject.utils
    }
    function _windowOf(rootObj) {
        return rootObj && rootObj.Window ? rootObj.Window.window : undefined
    }

    readonly property var _messageFiles: ({
        "information": "Controls/InformationMessage.qml",
        "warning": "Controls/WarningMessage.qml",
        "error": "Controls/ErrorMessage.qml"
    })

    function showMessage(type, title, message, rootObj) {
        if (!_messageFiles.hasOwnProperty(type)) {
            console.debug("Неизвестный тип сообщения при вызове Helper.showMessage")
            return undefined
        }
        return _controlsUtils().createObject(Qt.resolvedUrl(_messageFiles[type]), rootObj, {
            "destroyOnClose": true, "title": title, "text": message, "visible": true,
            "centerInWindow": _windowOf(rootObj)
        })
    }
    function showInformationMessage(title, message, rootObj) {
        return showMessage("information", title, message, rootObj)
    }
    function showWarningMessage(title, message, rootObj) {
        return showMessage("warning", title, message, rootObj)
    }
    function showErrorMessage(title, message, rootObj) {
        return showMessage("error", title, message, rootObj)
    }

    function showOpenFileQuestionDialog(rootObj, fileUrl, encodedFileUrl, text) {
        var properties = {"url": String(fileUrl), "encodedUrl": encodedFileUrl ? String(encodedFileUrl) : ""}
        if (text)
            properties.dialogText = text
        return _controlsUtils().createObject(Qt.resolvedUrl("Controls/OpenFileQuestionDialog.qml"), rootObj, properties)
    }

    // Writes the file under a unique name of one path component inside the
    // folder, then offers to open it. Returns the file's URL, or "" when
    // nothing was written.
    function saveAndOpenFile(baseUrl, fileName, content, encoding, rootObj) {
        var disk = _disk()
        if (rootObj === undefined)
            rootObj = _controlsUtils().mainWindow
        var folder = _toPath(String(baseUrl))
        var name = getUniqueFileName(folder, fileName)
        var path = name === "" ? "" : folder + "/" + name
        var written = name !== "" && (encoding === "base64" ? disk.createFileFromBase64(path, content)
                                                           : disk.createFile(path, content, encoding))
        if (!written) {
            showErrorMessage("Ошибка", "Не удалось создать файл %1".arg(path !== "" ? path : folder + "/" + fileName), rootObj)
            return ""
        }
        var url = disk.getUrlByFilepath(path).toString()
        var encoded = url.substring(0, url.lastIndexOf("/") + 1) + encodeURIComponent(name)
        showOpenFileQuestionDialog(rootObj, url, encoded, "Файл %1 успешно сохранен. Открыть?")
        return url
    }

    function gridLayoutPrefferedWidth(scrollView, contentLayout, gridLayout) {
        var columns = Math.max(1, gridLayout.columns)
        var margins = function (item) {
            var l = item.Layout
            return (l && l.leftMargin ? l.leftMargin : 0) + (l && l.rightMargin ? l.rightMargin : 0)
                    + (item.anchors && item.anchors.leftMargin ? item.anchors.leftMargin : 0)
                    + (item.anchors && item.anchors.rightMargin ? item.anchors.rightMargin : 0)
        }
        var viewport = scrollView.availableWidth !== undefined ? scrollView.availableWidth : scrollView.width
        return (viewport - margins(contentLayout) - margins(gridLayout) - gridLayout.columnSpacing * (columns - 1)) / columns
    }

    // Recursive edits

    function _isObject(value) {
        return value !== null && typeof value === "object"
    }
    function _isEmptyContainer(value) {
        return _isObject(value) && (Array.isArray(value) ? value.length === 0 : Object.keys(value).length === 0)
    }
    function deleteKey(obj, key) {
        if (!_isObject(obj))
            return obj
        var names = Object.keys(obj)
        for (var i = 0; i < names.length; ++i) {
            var name = names[i]
            var member = obj[name]
            if (_isObject(member)) {
                deleteKey(member, key)
                if (_isEmptyContainer(member))
                    _remove(obj, name)
            } else if (name === key) {
                _remove(obj, name)
            }
        }
        if (Array.isArray(obj)) {
            for (var j = obj.length - 1; j >= 0; --j)
                if (obj[j] === undefined)
                    obj.splice(j, 1)
        }
        return obj
    }
    function _remove(obj, name) {
        if (Array.isArray(obj))
            obj[name] = undefined
        else
            delete obj[name]
    }
    function setValueForKey(obj, key, value) {
        if (!_isObject(obj))
            return obj
        var names = Object.keys(obj)
        for (var i = 0; i < names.length; ++i) {
            if (_isObject(obj[names[i]]))
                setValueForKey(obj[names[i]], key, value)
            else if (names[i] === key)
                obj[names[i]] = value
        }
        return obj
    }
    function arrayHasValue(array, value) {
        if (Array.isArray(value)) {
            for (var i = 0; i < value.length; ++i)
                if (array.indexOf(value[i]) >= 0)
                    return true
            return false
        }
        return array.indexOf(value) >= 0
    }
}

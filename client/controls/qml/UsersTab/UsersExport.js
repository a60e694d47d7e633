// Export of the user accounts table: the rows to export, their CSV and HTML
// texts, and the check of a stored column order.
.pragma library

var headers = ["Фамилия", "Имя", "Отчество", "Группа", "СНИЛС", "ИННФЛ", "Дата создания учетной записи",
               "Статус Запроса на сертификат", "Статус УЗ пользователя", "Сертификат действителен до"]

function text(value) {
    return (value === undefined || value === null) ? "" : String(value)
}

// The person record of a raw entry, or the request's person data.
function personOf(rawData) {
    if (!rawData)
        return {}
    if (rawData.person)
        return rawData.person
    if (rawData.change_person_request && rawData.change_person_request.change_request)
        return rawData.change_person_request.change_request
    return {}
}

// The values of one shown row, in the order of the headers.
function exportValues(row) {
    var person = personOf(row.rawData)
    var pkcs10 = person.pkcs10_data || {}
    return [text(person.last_name), text(person.first_name), text(person.middle_name), text(row.group),
            text(pkcs10.snils), text(pkcs10.innfl), text(row.createdAt), text(row.certRequestStateName),
            text(row.stateName), row.certNotAfter ? text(row.certNotAfter) : "Нет сертификата"]
}

// The rows to export: the selected ones when `exportSelected` is set and some
// are selected, otherwise all shown rows. Null when there are none.
function exportRows(shownRows, selectedIndexes, exportSelected) {
    if (!shownRows || shownRows.length === 0)
        return null
    if (exportSelected && selectedIndexes && selectedIndexes.length > 0) {
        var sorted = selectedIndexes.slice().sort(function(a, b) { return a - b })
        return sorted.map(function(i) { return shownRows[i] }).filter(function(r) { return r !== undefined })
    }
    return shownRows
}

// A CSV field: quoted (quotes doubled) when it holds the separator, a quote
// or a line break, so that a value never splits or shifts the columns.
function csvField(value) {
    var s = text(value)
    if (/[;"\r\n]/.test(s))
        return '"' + s.replace(/"/g, '""') + '"'
    return s
}

function csvLine(values) {
    return values.map(csvField).join(";") + ";\n"
}

function collectCsvData(shownRows, selectedIndexes, exportSelected) {
    var rows = exportRows(shownRows, selectedIndexes, exportSelected)
    if (rows === null || rows.length === 0)
        return null
    var out = csvLine(headers)
    for (var i = 0; i < rows.length; ++i)
        out += csvLine(exportValues(rows[i]))
    return out
}

function escapeHtml(value) {
    return text(value).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
        .replace(/"/g, "&quot;").replace(/'/g, "&#39;")
}

function htmlRow(cell, values) {
    return "<tr>" + values.map(function(v) { return "<" + cell + ">" + escapeHtml(v) + "</" + cell + ">" }).join("")
        + "</tr>"
}

function collectPdfData(shownRows, selectedIndexes, exportSelected) {
    var rows = exportRows(shownRows, selectedIndexes, exportSelected)
    if (rows === null || rows.length === 0)
        return null
    var out = "<h2 align='center'>Список учетных записей пользователей</h2><br/>"
        + "<table border='1' cellspacing='0' cellpadding='5'>" + htmlRow("th", headers)
    for (var i = 0; i < rows.length; ++i)
        out += htmlRow("td", exportValues(rows[i]))
    return out + "</table>"
}

// The stored order when it is the text of {"order": [...]} listing each of
// `columnCount` column indexes exactly once; null otherwise.
function parseColumnOrder(stored, columnCount) {
    if (typeof stored !== "string" || stored === "")
        return null
    var parsed
    try {
        parsed = JSON.parse(stored)
    } catch (e) {
        return null
    }
    var order = parsed ? parsed.order : undefined
    if (!Array.isArray(order) || order.length !== columnCount)
        return null
    var seen = {}
    for (var i = 0; i < order.length; ++i) {
        var c = order[i]
        if (typeof c !== "number" || c % 1 !== 0 || c < 0 || c >= columnCount || seen[c])
            return null
        seen[c] = true
    }
    return order
}

function withSuffix(path, suffix) {
    var s = text(path)
    return s.endsWith(suffix) ? s : s + suffix
}

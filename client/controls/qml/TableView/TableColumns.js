// Column order, selection flags and cell texts shared by the two tables.
.pragma library

function collect(table, objects) {
    var found = []
    for (var i = 0; i < objects.length; ++i)
        if (objects[i] && objects[i].isTableViewColumn === true)
            found.push(objects[i])
    var order = []
    for (var j = 0; j < found.length; ++j)
        order.push(j)
    table.columns = found
    table.columnsOrder = order
    table.countMainColumns = found.length
}

function columnIndex(table, position) {
    return position >= 0 && position < table.columnsOrder.length ? table.columnsOrder[position] : -1
}

function columnPosition(table, index) {
    return table.columnsOrder.indexOf(index)
}

function addColumn(table, column) {
    var columns = table.columns.slice()
    columns.push(column)
    var order = table.columnsOrder.slice()
    order.push(columns.length - 1)
    table.columns = columns
    table.columnsOrder = order
}

function removeColumn(table, index) {
    if (index < 0 || index >= table.columns.length)
        return
    var columns = table.columns.slice()
    columns.splice(index, 1)
    var order = []
    for (var i = 0; i < table.columnsOrder.length; ++i) {
        var c = table.columnsOrder[i]
        if (c !== index)
            order.push(c > index ? c - 1 : c)
    }
    if (index < table.countMainColumns)
        table.countMainColumns = table.countMainColumns - 1
    // The order first: its indexes stay valid in the longer old list.
    table.columnsOrder = order
    table.columns = columns
}

function moveColumnsPosition(table, fromIndex, toIndex) {
    var order = table.columnsOrder.slice()
    if (fromIndex < 0 || fromIndex >= order.length || toIndex < 0 || toIndex >= order.length)
        return
    var moved = order.splice(fromIndex, 1)[0]
    order.splice(toIndex, 0, moved)
    table.columnsOrder = order
}

function escapeHtml(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                       .replace(/"/g, "&quot;").replace(/'/g, "&#39;")
}

// The plain text of a cell: the column's getText, else the entry's member.
function cellText(column, entry) {
    if (!column)
        return ""
    var value
    if (typeof column.getText === "function")
        value = column.getText(entry)
    else if (column.textRole && entry !== undefined && entry !== null)
        value = entry[column.textRole]
    return value === undefined || value === null ? "" : String(value)
}

// The cell as styled text: the data escaped, the first occurrence of the
// highlighted text coloured.
function highlighted(text, highlight, color) {
    var at = highlight ? text.indexOf(highlight) : -1
    if (at < 0)
        return escapeHtml(text)
    return escapeHtml(text.substring(0, at)) + "<font color=\"" + color + "\">" + escapeHtml(highlight) + "</font>"
            + escapeHtml(text.substring(at + highlight.length))
}

function count(model) {
    if (!model)
        return 0
    if (Array.isArray(model))
        return model.length
    if (typeof model === "number")
        return model
    return model.count !== undefined ? model.count : 0
}

function entryAt(model, row) {
    if (!model)
        return undefined
    if (Array.isArray(model))
        return model[row]
    return typeof model.get === "function" ? model.get(row) : undefined
}

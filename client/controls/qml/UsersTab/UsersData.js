// The data of the user accounts table: persons merged with their pending
// change requests, the rows computed from them, filtering, sorting and the
// selection kept by identity. `bl` gives the business rules the rows need:
//   {accountStates, changePersonRequest, userRoleUser, getPersonFio(person),
//    groupName(groupId), certRequestText(status), pkNotAfter(cert),
//    dateText(utc), dateTimeText(utc)}
.pragma library

function personId(entry) {
    return entry.person ? entry.person.person_id : undefined
}

function requestId(entry) {
    return entry.change_person_request ? entry.change_person_request.change_person_request_id : undefined
}

function indexOfPerson(entries, id) {
    if (id === undefined || id === null)
        return -1
    for (var i = 0; i < entries.length; ++i)
        if (personId(entries[i]) === id)
            return i
    return -1
}

function indexOfRequest(entries, id) {
    if (id === undefined || id === null)
        return -1
    for (var i = 0; i < entries.length; ++i)
        if (requestId(entries[i]) === id)
            return i
    return -1
}

function requestPersonId(request) {
    return request.change_request ? request.change_request.person_id : undefined
}

// Persons in their order; requests about a person attached to it, the
// others after all persons. `log` receives the texts of dropped requests.
function merge(persons, requests, log) {
    var entries = (persons || []).map(function(p) { return {"person": p} })
    var own = []
    ;(requests || []).forEach(function(r) {
        var pid = requestPersonId(r)
        if (pid === undefined || pid === null) {
            own.push({"change_person_request": r})
            return
        }
        var i = indexOfPerson(entries, pid)
        if (i < 0) {
            if (log)
                log("Не найден пользователь для change_person_request, person_id: " + pid + " requestId: "
                    + r.change_person_request_id)
            return
        }
        entries[i].change_person_request = r
    })
    return entries.concat(own)
}

function updatePersons(entries, persons) {
    ;(persons || []).forEach(function(p) {
        var i = indexOfPerson(entries, p.person_id)
        if (i < 0)
            entries.push({"person": p})
        else
            entries[i].person = p
    })
}

function deletePersons(entries, ids) {
    ;(ids || []).forEach(function(id) {
        var i = indexOfPerson(entries, id)
        if (i >= 0)
            entries.splice(i, 1)
    })
}

function updateRequests(entries, requests, bl) {
    ;(requests || []).forEach(function(r) {
        var cpr = bl.changePersonRequest
        var i = -1
        if (r.state === cpr.states["new"] && r.type !== cpr.types.create)
            i = indexOfPerson(entries, requestPersonId(r))
        if (i < 0)
            i = indexOfRequest(entries, r.change_person_request_id)
        if (i < 0)
            entries.push({"change_person_request": r})
        else
            entries[i].change_person_request = r
    })
}

function deleteRequests(entries, ids) {
    ;(ids || []).forEach(function(id) {
        var i = indexOfRequest(entries, id)
        if (i < 0)
            return
        if (entries[i].person)
            delete entries[i].change_person_request
        else
            entries.splice(i, 1)
    })
}

function accountState(entry, bl) {
    var states = bl.accountStates
    var request = entry.change_person_request
    if (request) {
        var cpr = bl.changePersonRequest
        if (request.type === cpr.types.transfer)
            return states.toTransfer
        if (request.type === cpr.types.remove)
            return states.toRemove
        return request.state === cpr.states.rejected ? states.notActive : states["new"]
    }
    return entry.person && entry.person.blocked ? states.blocked : states.active
}

function makeRow(entry, bl) {
    var person = entry.person
    var data = person || (entry.change_person_request && entry.change_person_request.change_request) || {}
    var groupId = person ? person.person_group_id
                         : (entry.change_person_request ? entry.change_person_request.person_group_id : undefined)
    var cert = person ? person.certificate : undefined
    var notAfter = cert ? bl.pkNotAfter(cert) : undefined
    return {
        "userRole": person ? person.role : bl.userRoleUser,
        "fio": bl.getPersonFio(data),
        "login": data.login || "",
        "group": bl.groupName(groupId) || "",
        "createdAt": person && person.created_at !== undefined ? bl.dateTimeText(person.created_at) : "",
        "createdAtUtc": person ? person.created_at : undefined,
        "stateName": accountState(entry, bl),
        "certRequestStateName": person ? (bl.certRequestText(person.certificate_request_status) || "") : "",
        "certNotAfter": notAfter !== undefined && notAfter !== null ? bl.dateText(notAfter) : "",
        "certNotAfterUtc": notAfter,
        "certExpiring": !!(cert && cert.expiring),
        "certExpired": !!(cert && cert.expired),
        "rawData": entry
    }
}

function matches(row, searchText, filters) {
    if (filters && filters.status && row.stateName !== filters.status)
        return false
    if (filters && filters.certRequestStatus && row.certRequestStateName !== filters.certRequestStatus)
        return false
    if (!searchText)
        return true
    var s = String(searchText).toLowerCase()
    return [row.fio, row.login, row.group].some(function(v) { return String(v || "").toLowerCase().indexOf(s) >= 0 })
}

// Rows without a value first in ascending order, last in descending; texts
// by the locale's collation, other values numerically.
function sortRows(rows, role, ascending) {
    var empty = function(v) { return v === undefined || v === null || v === "" }
    var sorted = rows.slice()
    sorted.sort(function(a, b) {
        var x = a[role], y = b[role]
        var c
        if (empty(x) || empty(y))
            c = empty(x) === empty(y) ? 0 : (empty(x) ? -1 : 1)
        else if (typeof x === "string" || typeof y === "string")
            c = String(x).localeCompare(String(y))
        else
            c = Number(x) - Number(y)
        return ascending ? c : -c
    })
    return sorted
}

// The key of an entry by identity: its person, or for an entry without a
// person its request.
function entryKey(entry) {
    var pid = personId(entry)
    if (pid !== undefined && pid !== null)
        return "p" + pid
    var rid = requestId(entry)
    return rid !== undefined && rid !== null ? "r" + rid : ""
}

// The indexes of the rows whose entries are remembered as selected, by
// identity. Linear in both lists (plain objects as sets: the engine's Set
// and Map search their keys one by one), so that a refresh after selecting
// all of a long list stays fast.
function selectedIndexes(rows, rememberedEntries) {
    var remembered = {}
    rememberedEntries.forEach(function(r) {
        var key = entryKey(r)
        if (key)
            remembered[key] = true
    })
    var out = []
    for (var i = 0; i < rows.length; ++i)
        if (remembered[entryKey(rows[i].rawData)] === true)
            out.push(i)
    return out
}

// The width a text column needs for its title (with room for the sort
// arrow) and its texts. Only the few longest texts are measured: with one
// font of one size they hold the widest.
var titleMargins = 8 + 6 + 8 + 1 + 4  // title margin, arrow margin and width, separator, slack
var cellMargins = 15 + 5 + 4          // the cell's margins and slack
function neededWidth(column, rows, measure) {
    var longest = []
    for (var i = 0; i < rows.length; ++i) {
        var value = rows[i][column.textRole]
        var text = value === undefined || value === null ? "" : String(value)
        if (longest.length < 5 || text.length > longest[longest.length - 1].length) {
            longest.push(text)
            longest.sort(function (a, b) { return b.length - a.length })
            if (longest.length > 5)
                longest.pop()
        }
    }
    var need = measure(column.title) + titleMargins
    for (var j = 0; j < longest.length; ++j)
        need = Math.max(need, measure(longest[j]) + cellMargins)
    return Math.ceil(need)
}

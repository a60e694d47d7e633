// Converts members of a scheme form's data between the form's own values
// and other forms by named roles. Names resolve only to the built-in
// converters and Helper's value and date functions.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

QtObject {
    id: converter

    // {name, role, getData(value), setData(value)} in parameter order.
    property var converters: []

    readonly property var _helperFunctions: [
        "toTime_t", "utcToDate", "isoDateToString", "isoDateTimeToString", "toIsoDate", "toIsoDatetime",
        "fromLocalIsoDateTime", "fromLocalIsoDate", "fromIsoDate", "fromIsoDateTime", "utcToString",
        "utcToDateString", "utcToDateTimeString", "isoDateFromString", "isoDateTimeFromString",
        "dateFromStringToString", "dateTimeFromStringToString", "isUpToTodayExclusive", "isUpToTodayInclusive",
        "clone", "valueOr", "valueByPath", "strcmp", "compareDigitsStrings", "isNumeric", "isDate",
        "padNumberToString", "isUuid", "containsCyrillic", "firstLetterToLowerCase"
    ]

    function isoDateToXml() {
        return {
            getData: function (value) { return Viewkit.Helper.isoDateToString(value, "yyyy-MM-dd") },
            setData: function (value) { return Viewkit.Helper.isoDateFromString(value, "yyyy-MM-dd") }
        }
    }
    function isoDateToLocaleText() {
        return {
            getData: function (value) { return Viewkit.Helper.isoDateToString(value, "dd.MM.yyyy") },
            setData: function (value) { return Viewkit.Helper.isoDateFromString(value, "dd.MM.yyyy") }
        }
    }

    function resolve(name) {
        if (name === "isoDateToXml")
            return isoDateToXml
        if (name === "isoDateToLocaleText")
            return isoDateToLocaleText
        if (typeof name === "string" && _helperFunctions.indexOf(name) >= 0)
            return Viewkit.Helper[name]
        return undefined
    }

    function clear() {
        converters = []
    }

    // One direction from a function description {id, params} or a name;
    // "_" among the parameters stands for the value.
    function _direction(description) {
        var name = typeof description === "string" ? description : (description ? description.id : undefined)
        if (name === undefined)
            return undefined
        var params = description && Array.isArray(description.params) ? description.params : undefined
        return function (value) {
            var func = resolve(name)
            if (!func) {
                console.warn("Не найдена функция, указанная в качестве конвертера в json-схеме", name)
                return value
            }
            if (!params)
                return func(value)
            return func.apply(null, params.map(function (p) { return p === "_" ? value : p }))
        }
    }

    function load(params) {
        var list = []
        for (var i = 0; params && i < params.length; ++i) {
            var entries = params[i].converters
            for (var j = 0; Array.isArray(entries) && j < entries.length; ++j) {
                var entry = entries[j]
                var getData, setData, role
                if (typeof entry === "string" || (entry && entry.id !== undefined)) {
                    var make = resolve(typeof entry === "string" ? entry : entry.id)
                    var made = make ? make() : undefined
                    role = typeof entry === "string" ? undefined : entry.role
                    getData = made ? made.getData : undefined
                    setData = made ? made.setData : undefined
                } else if (entry) {
                    role = entry.role
                    getData = _direction(entry.getData)
                    setData = _direction(entry.setData)
                }
                if (typeof getData === "function" && typeof setData === "function")
                    list.push({"name": params[i].name, "role": role, "getData": getData, "setData": setData})
            }
        }
        converters = list
    }

    function _apply(data, role, direction) {
        for (var i = 0; i < converters.length; ++i) {
            var c = converters[i]
            if (c.role === role && data && data.hasOwnProperty(c.name))
                data[c.name] = c[direction](data[c.name])
        }
        return data
    }
    function getData(data, role) {
        return _apply(data, role, "getData")
    }
    function setData(data, role) {
        return _apply(data, role, "setData")
    }
}

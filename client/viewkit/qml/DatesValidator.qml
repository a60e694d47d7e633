// Checks on the platform's ISO dates ("yyyyMMdd") and date-times
// ("yyyyMMddTHHmmss"), read as UTC.
pragma Singleton
import QtQuick 2.15

QtObject {
    // The module's other singletons and the controls' utilities, reached at
    // first use: a singleton that imported its own module (or the controls,
    // which import this one) would depend on itself while loading.
    property QtObject _kitObject: null
    function _kit() {
        if (_kitObject === null)
            _kitObject = Qt.createQmlObject("import QtQml 2.15; import Tarvik.Nuvex.Orvo.Viewkit 1.0 as V; "
                                            + "import Tarvik.Nuvex.Orvo.Controls 1.0 as C; QtObject { "
                                            + "readonly property var helper: V.Helper; "
                                            + "readonly property var bl: V.Bl; "
                                            + "readonly property var errorTranslator: V.ErrorTranslator; "
                                            + "readonly property var utils: C.Utils }", this, "viewkit")
        return _kitObject
    }

    readonly property real _lowest: Date.UTC(1900, 0, 1)
    readonly property real _highest: Date.UTC(2099, 11, 31)

    function _inRange(time) {
        return time > _lowest && time < _highest
    }
    // The fields of the text read back unchanged from the date they make:
    // a month 13 or a 29 February of a common year is no date.
    function _readsBack(date, text, withTime) {
        if (isNaN(date.getTime()))
            return false
        var f = function (from, to) { return parseInt(text.substring(from, to), 10) }
        if (date.getUTCFullYear() !== f(0, 4) || date.getUTCMonth() + 1 !== f(4, 6) || date.getUTCDate() !== f(6, 8))
            return false
        return !withTime || (date.getUTCHours() === f(9, 11) && date.getUTCMinutes() === f(11, 13)
                             && date.getUTCSeconds() === f(13, 15))
    }

    function isValidDate(valueDate) {
        if (valueDate === undefined || valueDate === null)
            return false
        var text = String(valueDate)
        if (!/^\d{8}/.test(text))
            return false
        var date = _kit().helper.fromIsoDate(text)
        return _readsBack(date, text, false) && _inRange(date.getTime())
    }

    function isValidDateTime(dateTime) {
        if (dateTime === undefined || dateTime === null)
            return false
        var text = String(dateTime)
        if (!/^\d{8}T\d{6}/.test(text))
            return false
        var date = _kit().helper.fromIsoDateTime(text)
        return _readsBack(date, text, true) && _inRange(date.getTime())
    }

    function _present(value) {
        return value !== undefined && value !== null && value !== ""
    }
    function _dateCompare(first, second) {
        return _kit().helper.fromIsoDate(first).getTime() - _kit().helper.fromIsoDate(second).getTime()
    }
    function _dateTimeCompare(first, second) {
        return _kit().helper.fromIsoDateTime(first).getTime() - _kit().helper.fromIsoDateTime(second).getTime()
    }
    function _today() {
        return _kit().helper.toIsoDate(new Date())
    }

    function isoDateLessThan(dateFirst, dateSecond) {
        return _present(dateFirst) && _present(dateSecond) && _dateCompare(dateFirst, dateSecond) < 0
    }
    function isoDateLessEqualThan(dateFirst, dateSecond) {
        return _present(dateFirst) && _present(dateSecond) && _dateCompare(dateFirst, dateSecond) <= 0
    }
    function isoDateLessThanToday(date) {
        return isoDateLessThan(date, _today())
    }
    function isoDateLessEqualThanToday(date) {
        return isoDateLessEqualThan(date, _today())
    }
    function isoDateGreaterEqualThanToday(date) {
        return isoDateLessEqualThan(_today(), date)
    }
    function isoDateGreaterThanToday(date) {
        return isoDateLessThan(_today(), date)
    }
    function yearLessThanCurrent(year) {
        return Number(year) < new Date().getFullYear()
    }
    function yearLessEqualThanCurrent(year) {
        return Number(year) <= new Date().getFullYear()
    }
    function isoDateTimeLessThan(dateTimeFirst, dateTimeSecond) {
        return _present(dateTimeFirst) && _present(dateTimeSecond) && _dateTimeCompare(dateTimeFirst, dateTimeSecond) < 0
    }
    function isoDateTimeLessEqualThan(dateTimeFirst, dateTimeSecond) {
        return _present(dateTimeFirst) && _present(dateTimeSecond)
                && _dateTimeCompare(dateTimeFirst, dateTimeSecond) <= 0
    }
    function isoDatetimeGreaterEqualThanToday(datetime) {
        var start = _kit().helper.toIsoDatetime(_kit().utils.getBeginOfDay(new Date()))
        return isoDateTimeLessEqualThan(start, datetime)
    }
}

// Test stand-in: the date helpers the controls call and the deep copy the
// client's local store makes.
pragma Singleton
import QtQuick 2.15

QtObject {
    function utcToString(utcSeconds, format) {
        if (utcSeconds === undefined || utcSeconds === null)
            return ""
        return Qt.formatDateTime(new Date(utcSeconds * 1000), format)
    }
    function utcToDate(utcSeconds) {
        return new Date(utcSeconds * 1000)
    }
    function utcToDateString(utcSeconds) {
        return utcToString(utcSeconds, "dd.MM.yyyy")
    }
    function utcToDateTimeString(utcSeconds) {
        return utcToString(utcSeconds, "dd.MM.yyyy HH:mm:ss")
    }
    function valueOr(value, def) {
        return (value === undefined || value === null) ? def : value
    }

    function clone(value) {
        return value === undefined ? undefined : JSON.parse(JSON.stringify(value))
    }
}

// Test stand-in: the user text of an error object, by the rules that need no
// message table (a text as it is, then details, message, code).
pragma Singleton
import QtQuick 2.15

QtObject {
    function translate(error, source) {
        if (typeof error === "string")
            return error
        if (error.details)
            return error.details
        if (error.message)
            return error.message
        return error.code ? "Код ошибки:" + error.code : ""
    }
}

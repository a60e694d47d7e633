// Test stand-in: the validators the controls use.
pragma Singleton
import QtQuick 2.15

QtObject {
    function notEmpty(value) {
        if (value === undefined || value === null)
            return false
        if (typeof value === "string")
            return value.trim().length > 0
        if (Array.isArray(value))
            return value.length > 0 && notEmpty(value[0])
        return true
    }

    function integer(bottom, top) {
        return {
            validate: function (value) {
                var n = Number(value)
                if (isNaN(n))
                    return false
                if (bottom !== undefined && n < bottom)
                    return false
                if (top !== undefined && n > top)
                    return false
                return true
            }
        }
    }
}

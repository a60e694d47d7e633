// Test stand-in: the script helpers the controls call.
pragma Singleton
import QtQuick 2.15

QtObject {
    function valueOr(data, path, def) {
        var value = data
        var names = String(path).split(".")
        for (var i = 0; i < names.length; ++i) {
            if (value === undefined || value === null)
                return def
            value = value[names[i]]
        }
        return value === undefined || value === null ? def : value
    }
}

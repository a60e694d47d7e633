// Test stand-in: a fresh folder below the test's data folder.
import QtQuick 2.15

QtObject {
    property string path: ""

    Component.onCompleted: {
        var p = Diskkit.userAppDataFolder + "/tmp-" + Math.random().toString(36).substring(2, 8)
        if (Diskkit.createDir(p))
            path = p
    }
}

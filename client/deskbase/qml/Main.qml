// The start of a client application: it reads the application
// configuration "app.json" of the data folder and hands it on. A missing or
// empty file gives no configuration; one that does not parse is reported
// and gives none either.
import QtQuick 2.15
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit
import Tarvik.Nuvex.Orvo.Diskkit 1.0

QtObject {
    id: main

    property string dataFolder

    signal initialized(var config)

    Component.onCompleted: {
        Viewkit.Helper.init()
        var config
        var text = Diskkit.readTextFile(dataFolder + "/app.json", "utf8")
        if (text) {
            try {
                config = JSON.parse(text)
            } catch (e) {
                console.error(e.message)
            }
        }
        initialized(config)
    }
}

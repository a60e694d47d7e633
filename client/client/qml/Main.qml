// The client's start: the application configuration, the update check of
// the data folders, then the sign-in dialog; after sign-in the application
// object takes over. The start-up window covers the update check.
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Client 1.0 as Client
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskbase 1.0 as Deskbase

Deskbase.Main {
    id: main

    // Touching the application object creates it, and with it the business
    // cache, the local factory's settings and the updater.
    dataFolder: Client.App.dataFolder

    readonly property alias startupWindowLoader: startupLoader
    readonly property alias authDialogLoader: authLoader

    property Loader _startupLoader: Loader {
        id: startupLoader
        active: true
        sourceComponent: Component {
            Controls.StartupWindow {
                objectName: "startupWindow"
            }
        }
        onLoaded: item.show()
    }

    property Loader _authLoader: Loader {
        id: authLoader
        active: false
        source: "AuthDialog.qml"
        onLoaded: {
            item.accepted.connect(main._signedIn)
            item.rejected.connect(main._signInRejected)
            item.show()
        }
    }

    onInitialized: {
        Client.App.updater.checkUpdate(function () {
            if (config) {
                Client.App.config = config
                if (config.extensionsFolder)
                    Client.App.extensionsFolder = config.extensionsFolder
            }
            startupLoader.active = false
            authLoader.active = true
        }, function () {
            var startup = startupLoader.item
            if (!startup)
                return
            startup.text = qsTr("Ошибка обновления. Пожалуйста, обратитесь к администратору.")
            startup.quitOnClick = true
        })
    }

    function _signedIn() {
        // The dialog goes once its signal is over.
        Qt.callLater(function () {
            authLoader.active = false
            Client.App.start()
        })
    }

    function _signInRejected() {
        Client.App._quit()
    }
}

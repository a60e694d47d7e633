import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Client 1.0 as Client

// The start component: the configuration of "app.json", the update check
// under the start-up window, then the sign-in dialog.
TestCase {
    id: test
    name: "Main"
    when: windowShown

    property var main: null
    readonly property string configPath: Client.App.dataFolder + "/app.json"
    readonly property string movedExtensions: Client.App.dataFolder + "/elsewhere/extensions"

    Component {
        id: mainComponent
        Client.Main {}
    }

    // The data folder is the local core service's; it exists before the
    // client first starts.
    function initTestCase() {
        verify(Diskkit.createDir(Client.App.dataFolder))
    }

    function cleanup() {
        if (main)
            main.destroy()
        main = null
        Diskkit.removeFile(configPath)
    }

    // In this order: the application object keeps what a case gave it.
    function test_configuration_data() {
        return [
            { tag: "no app.json", text: undefined, extensions: Client.App.dataFolder + "/extensions" },
            { tag: "empty app.json", text: "", extensions: Client.App.dataFolder + "/extensions" },
            { tag: "broken app.json", text: "{\"productName\": ", extensions: Client.App.dataFolder + "/extensions" },
            { tag: "app.json moves the extensions", extensions: movedExtensions,
              text: JSON.stringify({ "extensionsFolder": movedExtensions, "productFullName": "Орво",
                                     "brandName": "Тарвик", "productName": "Клиент", "dontCheckReleases": true,
                                     "allowUnverifiedUpdate": true }),
              fullName: "Орво", brand: "Тарвик", product: "Клиент" },
        ]
    }

    function test_configuration(data) {
        if (data.text !== undefined)
            verify(Diskkit.createTextFile(configPath, "utf-8", data.text))
        main = mainComponent.createObject(null)
        verify(main)
        compare(main.dataFolder, Client.App.dataFolder)
        tryVerify(function () { return main.authDialogLoader.status === Loader.Ready }, 10000)
        var dialog = main.authDialogLoader.item
        verify(dialog.visible)
        compare(main.startupWindowLoader.active, false)
        compare(Client.App.extensionsFolder, data.extensions)
        if (data.fullName) {
            compare(dialog.title, data.fullName)
            compare(dialog.brandName, data.brand)
            compare(dialog.productName, data.product)
            compare(Client.App.updater.dontCheckReleases, true)
            compare(Client.App.updater.dontCheckExtensions, false)
            compare(Client.App.updater.allowUnverifiedUpdate, true)
        } else {
            compare(Client.App.config.logEvents, false)
            compare(dialog.productFullName, "")
        }
    }

    // Before the main window, the updater's busy screen is a start-up window
    // of its own, made anew after each hiding.
    function test_update_busy_screen_without_window() {
        verify(!Client.App.window)
        Client.App.updater.showBusyScreen("Проверка наличия обновлений. Пожалуйста, подождите.")
        var first = Client.App._startupWindow
        verify(first && first.visible)
        compare(first.title, "Проверка обновлений")
        compare(first.text, "Проверка наличия обновлений. Пожалуйста, подождите.")
        Client.App.updater.hideBusyScreen()
        compare(Client.App._startupWindow, null)
        Client.App.updater.showBusyScreen("Второй")
        verify(Client.App._startupWindow && Client.App._startupWindow.visible)
        Client.App.updater.hideBusyScreen()
    }

    function test_rejected_dialog_quits() {
        var quits = 0
        Client.App._quit = function () { ++quits }
        main = mainComponent.createObject(null)
        tryVerify(function () { return main.authDialogLoader.status === Loader.Ready }, 10000)
        main.authDialogLoader.item.reject()
        compare(quits, 1)
    }
}

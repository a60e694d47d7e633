// The frameless sign-in window: brand, remembered user names, password,
// the "save password" box, sign-in and the connection settings link. What
// signing in does is the client's: it supplies the two callbacks.
//
// Remembered names live in "usernames.json" (name -> password, "" for none),
// every password sealed with the user's data protection; a file of an
// earlier version with clear passwords is read and rewritten sealed. Files
// go through "Diskkit", the file-system object that the diskkit plug-in sets
// on the engine when the application imports it.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Controls.Dialog {
    id: dialog

    property string brandName
    property string productName
    property string productFullName
    property string productVersion
    property url backgroundImage: "img/bkg.png"
    property alias username: login.editText
    property alias password: passwordField.text
    property var usernames: []
    property string usernamesFilePath: Diskkit.userAppDataFolder + "/Tarvik/orvo/usernames.json"
    property string lastUsernameFilePath: Diskkit.userAppDataFolder + "/Tarvik/orvo/last_username.txt"
    property var usernamesAndPasswords: ({})
    property bool savePasswordVisible: true
    property bool networkSettingsVisible: true
    property var onNetworkSettingsClicked
    property var onOkButtonClicked
    property bool showLoginComboIndicator: true
    readonly property alias savePasswordChecked: savePassword.checked
    readonly property alias dataProtection: protection
    // Set while a save puts the list back under the typed name and password.
    property bool _keepInput: false

    title: productFullName
    width: 480
    height: 320
    minimumWidth: 480
    minimumHeight: 320
    flags: Qt.Dialog | Qt.FramelessWindowHint
    color: "transparent"
    centerInScreen: true
    defaultButton: okButton

    function loadUsernamesAndPasswords() {
        var entries = _plainEntries(_readStored())
        var last = Diskkit.readTextFile(lastUsernameFilePath, "UTF-8")
        var names = Object.keys(entries)
        usernamesAndPasswords = entries
        usernames = names
        var index = names.indexOf(last)
        if (index < 0)
            index = names.length > 0 ? 0 : -1
        login.currentIndex = index
        if (index < 0)
            login.editText = ""
        else
            _applyRemembered()
        focusFirstField()
    }

    // A person types at once: the name, or with a remembered name the
    // password.
    function focusFirstField() {
        if (username !== "")
            passwordField.forceActiveFocus()
        else
            login.contentItem.forceActiveFocus()
    }

    onVisibleChanged: {
        if (!visible)
            return
        requestActivate()
        focusFirstField()
    }

    function saveUsernamesAndPasswords() {
        var name = username
        var entries = {}
        for (var k in usernamesAndPasswords)
            entries[k] = usernamesAndPasswords[k]
        entries[name] = savePassword.checked ? password : ""
        usernamesAndPasswords = entries
        var names = Object.keys(entries)
        if (JSON.stringify(names) !== JSON.stringify(usernames)) {
            // A new list resets the box: keep the name and password as they are.
            var typed = password
            _keepInput = true
            usernames = names
            login.currentIndex = names.indexOf(name)
            login.editText = name
            password = typed
            _keepInput = false
        }

        // Sealed values differ at every save: compare what they stand for.
        var stored = _readStored()
        var allSealed = true
        for (var s in stored) {
            var value = typeof stored[s] === "string" ? stored[s] : ""
            if (value !== "" && !protection.isProtected(value))
                allSealed = false
        }
        if (!allSealed || JSON.stringify(_plainEntries(stored)) !== JSON.stringify(entries)) {
            var sealed = {}
            for (var n in entries)
                sealed[n] = entries[n] === "" ? "" : protection.protect(entries[n])
            Diskkit.createFile(usernamesFilePath, JSON.stringify(sealed, null, 4), "UTF-8")
        }
        if (Diskkit.readTextFile(lastUsernameFilePath, "UTF-8") !== name)
            Diskkit.createFile(lastUsernameFilePath, name, "UTF-8")
    }

    function createAccessDeniedPostfix(error) {
        try {
            var body = JSON.parse(error.responseBody)
            return qsTr(" Попробуйте авторизоваться после ")
                    + Viewkit.Helper.utcToString(body.blocked_until, "HH:mm:ss") + "."
        } catch (e) {
            console.warn(e)
            return ""
        }
    }

    function _readStored() {
        var text = Diskkit.readTextFile(usernamesFilePath, "UTF-8")
        if (!text)
            return {}
        try {
            var parsed = JSON.parse(text)
            if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed))
                return {}
            return parsed
        } catch (e) {
            console.warn("Ошибка парсинга файла " + usernamesFilePath + ": " + JSON.stringify({ message: e.message }))
            return {}
        }
    }

    // Names to clear passwords; a value that does not open reads as none.
    function _plainEntries(stored) {
        var entries = {}
        for (var name in stored) {
            var value = stored[name]
            entries[name] = typeof value === "string" && value !== "" ? protection.unprotect(value) : ""
        }
        return entries
    }

    function _applyRemembered() {
        if (usernamesAndPasswords.hasOwnProperty(username)) {
            var remembered = usernamesAndPasswords[username]
            password = remembered
            savePassword.checked = remembered !== ""
        } else {
            savePassword.checked = false
        }
    }

    function _enter(event) {
        if (login.popup.visible) {
            event.accepted = false
            return
        }
        okButton.clicked()
    }

    onUsernameChanged: {
        if (!_keepInput)
            _applyRemembered()
    }

    Controls.DataProtection {
        id: protection
    }

    Image {
        id: picture
        anchors.fill: parent
        source: dialog.backgroundImage
        fillMode: Image.Stretch

        MouseArea {
            property point pressedAt

            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            cursorShape: pressed ? Qt.SizeAllCursor : Qt.ArrowCursor
            onPressed: pressedAt = Qt.point(mouse.x, mouse.y)
            onPositionChanged: {
                if (!pressed)
                    return
                dialog.x += mouse.x - pressedAt.x
                dialog.y += mouse.y - pressedAt.y
            }
        }

        Controls.ImageButton {
            objectName: "closeButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 5
            image: "img/close.png"
            imageHover: "img/close_hover.png"
            focusPolicy: Qt.NoFocus
            onClicked: dialog.reject()
        }

        Text {
            id: brand
            objectName: "brand"
            x: 32
            y: 20
            text: dialog.brandName
            color: "#7c8fa5"
            font.pointSize: 24
            renderType: Text.NativeRendering

            Text {
                x: parent.width + 3
                y: 5
                text: "®"
                visible: dialog.brandName !== ""
                color: "#7c8fa5"
                font.pointSize: 10
            }
        }

        Text {
            objectName: "product"
            x: 32
            y: brand.y + brand.height - 6
            text: dialog.productName
            color: "white"
            font.pointSize: 18
            font.family: "Arial"
            renderType: Text.NativeRendering
        }

        GridLayout {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.topMargin: 150
            anchors.leftMargin: 30
            anchors.rightMargin: 80
            columns: 2
            rowSpacing: 10
            columnSpacing: 10

            Text {
                text: qsTr("Имя пользователя:")
                color: "#7c8fa5"
                font.pointSize: 10
                renderType: Text.NativeRendering
            }
            AuthComboBox {
                id: login
                objectName: "login"
                Layout.fillWidth: true
                model: dialog.usernames
                showIndicator: dialog.showLoginComboIndicator
                focus: true
                // The box would keep Enter for itself: it signs in unless a
                // name is being chosen from the open list.
                Keys.onReturnPressed: dialog._enter(event)
                Keys.onEnterPressed: dialog._enter(event)
            }

            Text {
                text: qsTr("Пароль:")
                color: "#7c8fa5"
                font.pointSize: 10
                renderType: Text.NativeRendering
            }
            AuthTextField {
                id: passwordField
                objectName: "password"
                Layout.fillWidth: true
            }

            Item { width: 1; height: 1 }
            AuthCheckBox {
                id: savePassword
                objectName: "savePassword"
                text: qsTr("Сохранить пароль")
                visible: dialog.savePasswordVisible
            }

            Item { width: 1; height: 1 }
            OkButton {
                id: okButton
                objectName: "okButton"
                text: qsTr("Войти")
                onClicked: {
                    if (typeof dialog.onOkButtonClicked === "function")
                        dialog.onOkButtonClicked()
                }
            }
        }

        Controls.LinkButton {
            objectName: "networkSettings"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 30
            anchors.bottomMargin: 15
            text: qsTr("Настройка подключения")
            textColor: "white"
            font.pointSize: 10
            visible: dialog.networkSettingsVisible
            onClicked: {
                if (typeof dialog.onNetworkSettingsClicked === "function")
                    dialog.onNetworkSettingsClicked()
            }
        }

        Text {
            objectName: "version"
            x: 30
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            text: dialog.productVersion
            color: "white"
            opacity: 0.7
            renderType: Text.NativeRendering
        }
    }
}

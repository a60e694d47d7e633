import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 100
    height: 100

    Component {
        id: authDialog
        Controls.AuthDialog {
            productFullName: "Орво"
            brandName: "Тарвик"
            productName: "Орво"
            productVersion: "1.0.0"
        }
    }

    TestCase {
        name: "AuthDialog"
        when: windowShown

        property int run: 0
        property string folder

        function init() {
            ++run
            folder = Diskkit.userAppDataFolder + "/run" + run
            Diskkit.clearWrites()
        }

        function open(keyFile) {
            var d = createTemporaryObject(authDialog, root, {
                usernamesFilePath: folder + "/Tarvik/orvo/usernames.json",
                lastUsernameFilePath: folder + "/Tarvik/orvo/last_username.txt" })
            d.dataProtection.keyFile = keyFile ? keyFile : Diskkit.userAppDataFolder + "/user.key"
            d.loadUsernamesAndPasswords()
            return d
        }

        function named(item, name) {
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = named(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function signIn(d, name, password, save) {
            d.username = name
            d.password = password
            var box = named(d.contentItem, "savePassword")
            if (box.checked !== save)
                box.checked = save
            d.saveUsernamesAndPasswords()
        }

        function stored(d) {
            return JSON.parse(Diskkit.readTextFile(d.usernamesFilePath, "UTF-8"))
        }

        function test_new_user_without_saved_password() {
            var d = open()
            compare(d.usernames.length, 0)
            compare(d.username, "")
            signIn(d, "petrov", "", false)
            signIn(d, "ivanov", "Секрет-1", false)
            compare(d.username, "ivanov")
            compare(d.password, "Секрет-1")
            compare(d.usernames, ["petrov", "ivanov"])
            compare(stored(d), { "petrov": "", "ivanov": "" })
            compare(Diskkit.readTextFile(d.lastUsernameFilePath, "UTF-8"), "ivanov")
        }

        function test_saved_password_comes_back_sealed_on_disk() {
            var d = open()
            signIn(d, "ivanov", "Секрет-1", true)
            signIn(d, "petrov", "", false)
            var bytes = Diskkit.readTextFile(d.usernamesFilePath, "UTF-8")
            verify(bytes.indexOf("Секрет-1") < 0, bytes)
            verify(d.dataProtection.isProtected(stored(d).ivanov))
            compare(Object.keys(stored(d)), ["ivanov", "petrov"])

            var again = open()
            compare(again.usernames, ["ivanov", "petrov"])
            compare(again.username, "petrov")
            compare(again.password, "")
            verify(!again.savePasswordChecked)
            named(again.contentItem, "login").currentIndex = 0
            compare(again.username, "ivanov")
            compare(again.password, "Секрет-1")
            verify(again.savePasswordChecked)
        }

        function test_old_clear_file_is_read_and_rewritten_sealed() {
            Diskkit.createFile(folder + "/Tarvik/orvo/usernames.json", '{"ivanov":"old-secret","petrov":""}')
            Diskkit.createFile(folder + "/Tarvik/orvo/last_username.txt", "ivanov")
            Diskkit.clearWrites()
            var d = open()
            compare(d.username, "ivanov")
            compare(d.password, "old-secret")
            verify(d.savePasswordChecked)
            d.saveUsernamesAndPasswords()
            compare(Diskkit.writes.length, 1)
            verify(Diskkit.readTextFile(d.usernamesFilePath, "UTF-8").indexOf("old-secret") < 0)
            verify(d.dataProtection.isProtected(stored(d).ivanov))
            compare(stored(d).petrov, "")
        }

        function test_equal_sign_ins_write_nothing() {
            var d = open()
            signIn(d, "ivanov", "Секрет-1", true)
            compare(Diskkit.writes.length, 2)
            var before = Diskkit.readTextFile(d.usernamesFilePath, "UTF-8")
            signIn(d, "ivanov", "Секрет-1", true)
            var second = open()
            second.saveUsernamesAndPasswords()
            compare(Diskkit.writes.length, 2)
            compare(Diskkit.readTextFile(d.usernamesFilePath, "UTF-8"), before)
        }

        function test_another_users_key_reads_as_no_password() {
            var d = open()
            signIn(d, "ivanov", "Секрет-1", true)
            ignoreWarning(/Cannot unprotect a value:.*/)
            var other = open(Diskkit.userAppDataFolder + "/other-user.key")
            compare(other.username, "ivanov")
            compare(other.password, "")
            verify(!other.savePasswordChecked)
        }

        function test_choosing_and_typing_names() {
            var d = open()
            signIn(d, "ivanov", "", false)
            signIn(d, "petrov", "Пароль", true)
            d.password = "набранный"
            d.username = "ivanov"
            compare(d.password, "")
            verify(!d.savePasswordChecked)
            d.username = "petrov"
            compare(d.password, "Пароль")
            verify(d.savePasswordChecked)
            d.password = "набранный"
            d.username = "sidorov"
            verify(!d.savePasswordChecked)
            compare(d.password, "набранный")
        }

        function test_password_is_kept_as_typed() {
            var d = open()
            var field = named(d.contentItem, "password")
            field.forceActiveFocus()
            d.password = "  two  words\t"
            named(d.contentItem, "login").forceActiveFocus()
            compare(d.password, "  two  words\t")
        }

        function test_hidden_indicator_still_offers_the_list() {
            var d = open()
            signIn(d, "ivanov", "", false)
            d.destroy()
            var hidden = createTemporaryObject(authDialog, root, {
                usernamesFilePath: folder + "/Tarvik/orvo/usernames.json",
                lastUsernameFilePath: folder + "/Tarvik/orvo/last_username.txt", showLoginComboIndicator: false })
            hidden.loadUsernamesAndPasswords()
            var login = named(hidden.contentItem, "login")
            verify(!login.indicator.visible)
            compare(login.count, 1)
        }

        function test_broken_file_reads_as_empty() {
            Diskkit.createFile(folder + "/Tarvik/orvo/usernames.json", "{ not json")
            ignoreWarning(/^Ошибка парсинга файла .*usernames\.json: \{"message":.*\}$/)
            var d = open()
            compare(d.usernames.length, 0)
        }

        function test_access_denied_postfix() {
            var d = open()
            ignoreWarning(/.*SyntaxError.*/)
            compare(d.createAccessDeniedPostfix({ code: 29, category: "client_core", responseBody: "<html>" }), "")
            var until = new Date(2025, 2, 1, 10, 45, 30)
            compare(d.createAccessDeniedPostfix({ responseBody: JSON.stringify({ blocked_until: until.getTime() / 1000 }) }),
                    " Попробуйте авторизоваться после 10:45:30.")
        }

        // What a person types at once lands in the name, or with a
        // remembered name in the password: no click or Tab first.
        function test_typing_at_once_data() {
            return [
                { tag: "no remembered name", remembered: false },
                { tag: "remembered name", remembered: true },
            ]
        }
        function test_typing_at_once(row) {
            if (row.remembered) {
                Diskkit.createFile(folder + "/Tarvik/orvo/usernames.json", JSON.stringify({ "ivanov": "" }))
                Diskkit.createFile(folder + "/Tarvik/orvo/last_username.txt", "ivanov")
            }
            var d = open()
            d.visible = false
            d.visible = true
            tryVerify(function () { return d.active && d.activeFocusItem !== null })
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(d.username, row.remembered ? "ivanov" : "ab")
            compare(d.password, row.remembered ? "ab" : "")
        }

        function test_enter_signs_in_and_close_rejects() {
            var signed = 0
            var d = open()
            d.onOkButtonClicked = function () { ++signed }
            d.requestActivate()
            tryVerify(function () { return d.active })
            named(d.contentItem, "login").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(signed, 1)
            var rejected = 0
            d.rejected.connect(function () { ++rejected })
            mouseClick(named(d.contentItem, "closeButton"))
            compare(rejected, 1)
            verify(!d.visible)
        }
    }
}

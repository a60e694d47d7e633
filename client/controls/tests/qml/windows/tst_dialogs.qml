import QtQuick 2.15
import QtQuick.Dialogs 1.3 as Dialogs
import QtQuick.Window 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: dialog
        Controls.Dialog {
            width: 300
            height: 200
            property alias button: okButton
            Controls.PushButton { id: okButton; text: "OK" }
        }
    }
    Component {
        id: formDialog
        Controls.Dialog {
            width: 300
            height: 200
            property alias field: nameField
            property alias button: saveButton
            defaultButton: saveButton
            Column {
                Controls.Label { text: "Имя:" }
                Controls.TextField { id: nameField; objectName: "nameField"; width: 200 }
                Controls.PushButton { id: saveButton; text: "Сохранить" }
            }
        }
    }
    // A choice before the field, and a second button beside the default.
    Component {
        id: choiceFirstDialog
        Controls.Dialog {
            id: choiceDialog
            width: 300
            height: 200
            property alias field: titleField
            property alias other: otherButton
            property int saved: 0
            property int othered: 0
            defaultButton: saveButton
            Column {
                Controls.ComboBox { model: ["Один"]; width: 200 }
                Controls.TextField { id: titleField; width: 200 }
                Controls.PushButton { id: saveButton; text: "Сохранить"; onClicked: ++choiceDialog.saved }
                Controls.PushButton { id: otherButton; text: "Другое"; onClicked: ++choiceDialog.othered }
            }
        }
    }
    Component {
        id: ownerWindow
        Controls.ApplicationWindow { width: 400; height: 300; visible: true }
    }
    Component {
        id: hugeDialog
        Controls.Dialog { width: 5000; height: 4000; minimumWidth: 200; minimumHeight: 100 }
    }
    Component {
        id: messageDialog
        Controls.MessageDialog { text: "Удалить документ?" }
    }
    Component {
        id: footerDialog
        Controls.Dialog {
            width: 300
            height: 200
            property alias foot: footerItem
            Controls.DialogFooter { id: footerItem; width: parent.width }
        }
    }
    Component {
        id: fileDialog
        Controls.FileDialog {}
    }

    SignalSpy { id: accepted; signalName: "accepted" }
    SignalSpy { id: rejected; signalName: "rejected" }
    SignalSpy { id: clicked; signalName: "clicked" }

    TestCase {
        name: "Dialogs"
        when: windowShown

        function watch(d) {
            accepted.target = d
            rejected.target = d
            accepted.clear()
            rejected.clear()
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

        function test_close_button_rejects_once() {
            var d = createTemporaryObject(dialog, root)
            watch(d)
            verify(d.visible)
            d.close()
            compare(rejected.count, 1)
            compare(accepted.count, 0)
            verify(!d.visible)
        }

        function test_accept_never_rejects() {
            var d = createTemporaryObject(dialog, root)
            watch(d)
            d.busyScreen.visible = true
            d.accept()
            compare(accepted.count, 1)
            compare(rejected.count, 0)
            verify(!d.visible)
            verify(!d.busyScreen.visible)
        }

        function test_accept_func_guards_outside_closes() {
            var allow = false
            var d = createTemporaryObject(dialog, root, { acceptFunc: function () { return allow } })
            watch(d)
            d.close()
            verify(d.visible)
            d.requestActivate()
            tryVerify(function () { return d.active })
            d.contentContainer.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            verify(d.visible)
            compare(rejected.count, 0)
            d.reject()
            verify(!d.visible)
            compare(rejected.count, 1)
        }

        function test_destroy_on_close_data() {
            return [{ tag: "accept", how: "accept" }, { tag: "reject", how: "reject" }, { tag: "close", how: "close" }]
        }
        function test_destroy_on_close(row) {
            var d = dialog.createObject(root, { destroyOnClose: true })
            var gone = false
            d.Component.destruction.connect(function () { gone = true })
            d[row.how]()
            tryVerify(function () { return gone })
        }

        function test_keys_data() {
            return [
                { tag: "enter with default", key: Qt.Key_Return, withDefault: true, clicks: 1, open: true },
                { tag: "enter without default", key: Qt.Key_Enter, withDefault: false, clicks: 0, open: true },
                { tag: "escape", key: Qt.Key_Escape, withDefault: true, clicks: 0, open: false },
            ]
        }
        function test_keys(row) {
            var d = createTemporaryObject(dialog, root)
            if (row.withDefault)
                d.defaultButton = d.button
            clicked.target = d.button
            clicked.clear()
            watch(d)
            d.requestActivate()
            tryVerify(function () { return d.active })
            d.contentContainer.forceActiveFocus()
            keyClick(row.key)
            compare(clicked.count, row.clicks)
            compare(d.visible, row.open)
            compare(rejected.count, row.open ? 0 : 1)
        }

        function shownActive(d) {
            d.show()
            d.requestActivate()
            tryVerify(function () { return d.active })
        }

        // While the card shows, the keys only take it away: Escape does not
        // close the dialog, Return does not press the default button again,
        // Space types nothing; the focus goes back to the field.
        function test_card_keys_data() {
            return [
                { tag: "escape", key: Qt.Key_Escape },
                { tag: "return", key: Qt.Key_Return },
                { tag: "enter", key: Qt.Key_Enter },
                { tag: "space", key: Qt.Key_Space },
            ]
        }
        function test_card_keys(row) {
            var d = createTemporaryObject(formDialog, root)
            shownActive(d)
            tryVerify(function () { return d.field.activeFocus })
            d.field.text = "Иванов"
            clicked.target = d.button
            clicked.clear()
            watch(d)
            var dismissed = 0
            d.errorScreen.clicked.connect(function () { ++dismissed })
            d.showError({ code: 5, category: "http", message: "Нет связи" })
            verify(d.errorScreen.activeFocus)
            keyClick(row.key)
            verify(!d.errorScreen.visible)
            compare(dismissed, 1)
            compare(clicked.count, 0)
            verify(d.visible)
            compare(rejected.count, 0)
            compare(d.field.text, "Иванов")
            verify(d.field.activeFocus)
            // The keys work as before once the card is gone.
            keyClick(Qt.Key_Return)
            compare(clicked.count, 1)
        }

        // Other keys do not reach the fields beneath the card.
        function test_card_swallows_typing() {
            var d = createTemporaryObject(formDialog, root)
            shownActive(d)
            tryVerify(function () { return d.field.activeFocus })
            d.showError({ code: 5, category: "http", message: "Нет связи" })
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Tab)
            compare(d.field.text, "")
            verify(d.errorScreen.visible)
            verify(d.errorScreen.activeFocus)
        }

        function test_first_field_focused() {
            var d = createTemporaryObject(formDialog, root)
            shownActive(d)
            tryVerify(function () { return d.field.activeFocus })
            keyClick(Qt.Key_B)
            compare(d.field.text, "b")
        }

        // The first field typed into gets the focus, not a choice before it;
        // Return presses the button the person moved to.
        function test_typed_field_first_and_return_on_a_focused_button() {
            var d = createTemporaryObject(choiceFirstDialog, root)
            shownActive(d)
            tryVerify(function () { return d.field.activeFocus })
            keyClick(Qt.Key_B)
            compare(d.field.text, "b")
            d.other.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(d.othered, 1)
            compare(d.saved, 0)
            d.field.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(d.saved, 1)
        }

        // A dialog at work on the last press ignores Return.
        function test_return_while_busy() {
            var d = createTemporaryObject(formDialog, root)
            shownActive(d)
            clicked.target = d.button
            clicked.clear()
            d.busyScreen.visible = true
            keyClick(Qt.Key_Return)
            compare(clicked.count, 0)
            d.busyScreen.visible = false
            d.button.enabled = false
            keyClick(Qt.Key_Return)
            compare(clicked.count, 0, "a disabled default button")
        }

        // A dialog larger than the screen opens inside its free area.
        function test_window_inside_screen() {
            var d = createTemporaryObject(hugeDialog, root)
            verify(d.width <= Screen.desktopAvailableWidth)
            verify(d.height <= Screen.desktopAvailableHeight)
            verify(d.x >= 0)
            verify(d.y >= 0)
            verify(d.x + d.width <= Screen.desktopAvailableWidth)
            verify(d.y + d.height <= Screen.desktopAvailableHeight)
        }

        // A dialog opens centred over the main window.
        function test_window_centred_on_owner() {
            var before = Controls.Utils.mainWindow
            var main = createTemporaryObject(ownerWindow, root)
            compare(Controls.Utils.mainWindow, main)
            main.x = 100
            main.y = 120
            var d = createTemporaryObject(dialog, root)
            compare(d.x, 100 + (400 - 300) / 2)
            compare(d.y, 120 + (300 - 200) / 2)
            Controls.Utils.mainWindow = before
        }

        // Return presses the accented button, else a lone one, else the
        // question's safe answer; it has the focus, so Space presses it too.
        function test_message_dialog_default_data() {
            var yes = Dialogs.StandardButton.Yes, no = Dialogs.StandardButton.No
            var ok = Dialogs.StandardButton.Ok, cancel = Dialogs.StandardButton.Cancel
            return [
                { tag: "ok by return", buttons: ok, accent: 0, key: Qt.Key_Return, signal: "ok" },
                { tag: "ok by space", buttons: ok, accent: 0, key: Qt.Key_Space, signal: "ok" },
                { tag: "no of yes and no", buttons: yes | no, accent: 0, key: Qt.Key_Return, signal: "no" },
                { tag: "no of yes and no by space", buttons: yes | no, accent: 0, key: Qt.Key_Space, signal: "no" },
                { tag: "accented no", buttons: yes | no, accent: no, key: Qt.Key_Return, signal: "no" },
                { tag: "accented yes", buttons: yes | no, accent: yes, key: Qt.Key_Return, signal: "yes" },
                { tag: "cancel of ok and cancel", buttons: ok | cancel, accent: 0, key: Qt.Key_Enter, signal: "rejected" },
                { tag: "no of three", buttons: yes | no | cancel, accent: 0, key: Qt.Key_Return, signal: "no" },
            ]
        }
        function test_message_dialog_default(row) {
            var d = createTemporaryObject(messageDialog, root, { standardButtons: row.buttons, accentButton: row.accent })
            var heard = []
            d.yes.connect(function () { heard.push("yes") })
            d.no.connect(function () { heard.push("no") })
            d.ok.connect(function () { heard.push("ok") })
            d.rejected.connect(function () { heard.push("rejected") })
            shownActive(d)
            tryVerify(function () { return d.defaultButton && d.defaultButton.activeFocus })
            // With its focus mark.
            tryVerify(function () { return d.defaultButton.visualFocus })
            keyClick(row.key)
            compare(heard, [row.signal])
            verify(!d.visible)
        }

        function test_try_accept_then_error() {
            var d = createTemporaryObject(dialog, root)
            var tried = 0
            d.tryAccepted.connect(function () { ++tried })
            d.tryAccept()
            compare(tried, 1)
            verify(d.busyScreen.visible)
            d.showError({ code: 5, category: "http", message: "Нет связи" })
            verify(!d.busyScreen.visible)
            verify(d.errorScreen.visible)
            compare(d.errorScreen.text, "Нет связи")
            compare(d.errorScreen.iconName, "critical")
            verify(d.visible)
        }

        function test_message_dialog_buttons() {
            var d = createTemporaryObject(messageDialog, root, {
                standardButtons: Dialogs.StandardButton.Yes | Dialogs.StandardButton.No,
                accentButton: Dialogs.StandardButton.Yes, icon: Dialogs.StandardIcon.Question })
            verify(!d.visible)
            d.show()
            var row = named(d.contentItem, "buttons")
            var shown = []
            for (var i = 0; i < row.children.length; ++i)
                if (row.children[i].visible)
                    shown.push(row.children[i].text)
            compare(shown, ["Да", "Нет"])
            verify(named(d.contentItem, "yesButton").accent)
            verify(!named(d.contentItem, "noButton").accent)
            compare(String(named(d.contentItem, "icon").source), "qrc:/tarvik.nuvex.orvo.controls/qml/img/question.png")
            var order = []
            d.accepted.connect(function () { order.push("accepted") })
            d.no.connect(function () { order.push("no") })
            d.yes.connect(function () { order.push("yes") })
            d.rejected.connect(function () { order.push("rejected") })
            mouseClick(named(d.contentItem, "noButton"))
            compare(order, ["accepted", "no"])
            verify(!d.visible)
            compare(d.width, 300)
        }

        function test_message_dialog_cancel_rejects() {
            var d = createTemporaryObject(messageDialog, root, {
                standardButtons: Dialogs.StandardButton.Ok | Dialogs.StandardButton.Cancel, additionalText: "" })
            d.show()
            verify(!named(d.contentItem, "additionalText").visible)
            watch(d)
            mouseClick(named(d.contentItem, "cancelButton"))
            compare(rejected.count, 1)
            compare(accepted.count, 0)
        }

        function test_footer_close_button_rejects() {
            var d = createTemporaryObject(footerDialog, root)
            watch(d)
            compare(d.foot.closeBtn.text, "Отмена")
            compare(d.foot.okBtn.text, "Сохранить")
            d.foot.okBtn.visible = false
            compare(d.foot.closeBtn.text, "Выход")
            mouseClick(d.foot.closeBtn)
            compare(rejected.count, 1)
        }

        function test_file_dialog_remembers_the_folder() {
            Controls.Utils.lastFileFolder = ""
            var first = createTemporaryObject(fileDialog, root)
            first.folder = "file:///tmp"
            first.accepted()
            compare(String(Controls.Utils.lastFileFolder), "file:///tmp")
            var second = createTemporaryObject(fileDialog, root)
            second.visible = true
            compare(String(second.folder), "file:///tmp")
            second.visible = false
        }
    }
}

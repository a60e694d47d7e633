// The frame of every dialog: a modal top-level window with an accept and
// reject protocol, Escape and Enter bound, and its own busy and error
// screens over the content. It opens inside the screen, centred on its
// owner, with the first field of its content focused.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

T.ApplicationWindow {
    id: dialog

    // The controls take the application's font, as plain texts do: left
    // alone, they would take the platform theme's instead.
    font: Qt.application.font

    default property alias content: container.data
    property bool destroyOnClose: false
    property Item defaultButton: null
    property bool closeByEscape: true
    property var acceptFunc
    readonly property alias contentContainer: container
    property bool centerInScreen: false
    property Item errorScreen: Controls.NotificationScreen {
        parent: dialog.contentItem
        iconName: "critical"
    }
    property Item busyScreen: Controls.BusyScreen {
        parent: dialog.contentItem
    }
    // Set while accept() or reject() close the window themselves.
    property bool _selfClosing: false

    signal accepted()
    signal tryAccepted()
    signal rejected()

    visible: true
    modality: Qt.WindowModal
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowSystemMenuHint | Qt.WindowCloseButtonHint
    color: "#eeeeee"

    function accept() {
        busyScreen.visible = false
        _closeSelf()
        accepted()
        _afterClose()
    }

    function tryAccept() {
        busyScreen.visible = true
        tryAccepted()
    }

    function reject() {
        busyScreen.visible = false
        _closeSelf()
        rejected()
        _afterClose()
    }

    function showError(error) {
        console.log(JSON.stringify(error))
        busyScreen.visible = false
        errorScreen.text = Viewkit.ErrorTranslator.translate(error)
        errorScreen.visible = true
    }

    function _closeSelf() {
        _selfClosing = true
        close()
        _selfClosing = false
    }

    function _afterClose() {
        if (destroyOnClose)
            destroy()
    }

    onClosing: {
        if (_selfClosing)
            return
        if (typeof acceptFunc === "function" && !acceptFunc()) {
            close.accepted = false
            return
        }
        rejected()
        Qt.callLater(_afterClose)
    }

    // The window over which the dialog opens: the main window once there
    // is one (a dialog over another dialog names it, as MessageDialog's
    // centerInWindow does), else the screen.
    function _owner() {
        if (centerInScreen)
            return null
        var main = Controls.Utils.mainWindow
        return main && main !== dialog ? main : null
    }

    // A push or link button (not a check box or a switch) that the person
    // moved to with the keyboard.
    function _isButton(item) {
        return !!item && item instanceof T.AbstractButton && !item.checkable && item.visualFocus
                && item !== _placedFocus
    }
    // The item the dialog gave the focus to itself, not the person.
    property Item _placedFocus: null

    function _inContent(item) {
        for (var i = item; i; i = i.parent) {
            if (i === container)
                return true
        }
        return false
    }

    // The item of the content that asked for the focus (focus: true), if
    // any, among those that Tab reaches.
    function _chosenField(item) {
        for (var i = 0; i < item.children.length; ++i) {
            var child = item.children[i]
            if (!child.visible)
                continue
            if (child.focus && child.activeFocusOnTab && child.enabled)
                return child
            var found = _chosenField(child)
            if (found)
                return found
        }
        return null
    }

    // Whether a person types into `item`: a text input that takes input.
    function _typedInto(item) {
        return (item instanceof TextInput || item instanceof TextEdit) && !item.readOnly
    }

    // The first item of the content that Tab would reach and a person types
    // into, else the first that Tab would reach at all.
    function _firstField() {
        var item = container
        var first = null
        for (var i = 0; i < 500; ++i) {
            item = item.nextItemInFocusChain(true)
            if (!item || item === container || item === first)
                break
            if (!_inContent(item) || !item.visible || !item.enabled)
                continue
            if (_typedInto(item))
                return item
            if (!first)
                first = item
        }
        return first
    }

    // The content's fields came later than the dialog (a form built from a
    // scheme): the focus moves to the first one typed into, unless the
    // person already typed or chose a field of that kind.
    function focusFirstField() {
        var focused = dialog.activeFocusItem
        if (focused && _inContent(focused) && _typedInto(focused))
            return
        var first = _firstField()
        _placedFocus = first
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }

    // Keys go to the first field unless the content placed the focus
    // itself; a dialog without fields gives it to its default button.
    function _placeFocus() {
        if (errorScreen.visible)
            return
        var focused = dialog.activeFocusItem
        if (focused && focused !== container && _inContent(focused))
            return
        var first = _chosenField(container)
        if (!first)
            first = _firstField()
        if (!first)
            first = defaultButton
        _placedFocus = first
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
    }

    onActiveChanged: {
        if (active)
            _placeFocus()
    }
    onVisibleChanged: {
        if (visible)
            Qt.callLater(_placeFocus)
    }

    Component.onCompleted: Controls.Utils.placeWindow(dialog, _owner())

    FocusScope {
        id: container
        anchors.fill: parent
        focus: true

        Keys.onPressed: {
            var key = event.key
            if (dialog.errorScreen.visible) {
                // The card takes these keys itself once it has the focus.
                if (key === Qt.Key_Escape || key === Qt.Key_Enter || key === Qt.Key_Return || key === Qt.Key_Space) {
                    if (typeof dialog.errorScreen.dismiss === "function")
                        dialog.errorScreen.dismiss()
                    else
                        dialog.errorScreen.visible = false
                }
            } else if (key === Qt.Key_Escape) {
                if (dialog.closeByEscape)
                    dialog.close()
            } else if (key === Qt.Key_Enter || key === Qt.Key_Return) {
                // A busy dialog is still at work on the last press. A button
                // the person moved to is the one Return presses.
                var focused = dialog.activeFocusItem
                var button = dialog._isButton(focused) && dialog._inContent(focused) ? focused : dialog.defaultButton
                if (button && !dialog.busyScreen.visible && button.enabled)
                    button.clicked()
            }
            event.accepted = true
        }
    }
}

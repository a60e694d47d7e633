// The extension's main object: subscribes to the push channel and hands
// the notifications that the push manager passes on to the bell; they are
// acknowledged once the person has the list of them on screen, so that
// unread ones come again after a restart.
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Client 1.0 as Client
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

QtObject {
    id: extension

    property int received: 0
    // Each notification as it came, with "receivedAt" (a Date) added; the
    // oldest first.
    property var messages: []
    // Whether the list is on the person's screen.
    property bool listShown: false
    // The ids received and not yet acknowledged.
    property var _unread: []

    onListShownChanged: acknowledgeShown()

    property Connections _manager: Connections {
        target: Viewkit.BlPushManager
        function onMessagesReceived(batch) {
            extension.take(batch)
        }
    }

    Component.onCompleted: Deskflows.Services.push.subscribe()

    function take(batch) {
        var window = Client.App.window
        for (var i = 0; i < batch.length; ++i) {
            var message = batch[i]
            var receivedAt = new Date()
            if (window)
                window.toolbar.addMessage({ "category": _category(message.category), "text": _text(message),
                                            "time": receivedAt })
            messages.push(Object.assign({ "receivedAt": receivedAt }, message))
            if (message.message_id !== undefined)
                _unread.push(String(message.message_id))
        }
        received += batch.length
        messagesChanged()
        acknowledgeShown()
    }

    // The notifications on the person's screen are read.
    function acknowledgeShown() {
        if (!listShown || _unread.length === 0)
            return
        var ids = _unread
        _unread = []
        Deskflows.Services.push.ack(ids)
    }

    // The navigation item: its tab comes to the front.
    function showNotifications() {
        var window = Client.App.window
        var tab = window ? window.getUiElement("orvo_notifications_tab") : null
        if (tab)
            window.content.showPage(tab)
    }

    // The tab came to the front by its tab button: the navigation follows.
    function selectNavigationItem() {
        var window = Client.App.window
        var item = window ? window.getUiElement("orvo_notifications_item") : null
        if (item && !item.selected)
            window.navigation.select(item)
    }

    function _category(category) {
        return category === "warning" || category === "error" ? category : "info"
    }

    function _text(message) {
        if (message.text !== undefined)
            return String(message.text)
        if (message.message !== undefined)
            return String(message.message)
        return JSON.stringify(message)
    }
}

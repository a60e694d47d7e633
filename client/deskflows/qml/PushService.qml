// The platform's push channel: a WebSocket subscribed with the server token,
// its frames turned into lists of messages, a new subscription after a drop,
// acknowledgements, and messages to other users over HTTP.
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Certkit 1.0 as CertkitModule
import Tarvik.Nuvex.Orvo.Toolbelt 1.0 as ToolbeltModule

Item {
    id: push

    // Selects "wss://" for every URL the service builds; an "https://" or
    // "wss://" address selects it as well, so the token never goes out
    // unencrypted to a server reached over TLS.
    property bool useSsl: false
    // Delay of an automatic new subscription after a drop or a failed
    // connection; 0 turns it off.
    property int subscribtionInterval: 10000
    property alias serviceUrl: socket.url
    property QmlRequestFactory serverRequestFactory
    // The one-shot timer of the automatic subscription.
    readonly property alias resubscribeTimer: timer

    readonly property QtObject types: QtObject {
        readonly property string notification: "notification"
        readonly property string person: "person"
        readonly property string changePersonRequest: "change_person_request"
        readonly property string personGroup: "person_group"
        readonly property string scheduleTimeSlot: "schedule_timeslot"
        readonly property string workflow: "workflow"
        readonly property string report: "report"
    }
    readonly property QtObject subtypes: QtObject {
        readonly property string created: "created"
        readonly property string changed: "changed"
        readonly property string deleted: "deleted"
        readonly property string blocked: "blocked"
    }
    readonly property QtObject notificationTagrets: QtObject {
        readonly property string bell: "bell"
        readonly property string popup: "popup"
    }
    readonly property QtObject categories: QtObject {
        readonly property string info: "info"
        readonly property string warning: "warning"
        readonly property string error: "error"
    }

    signal subscribed()
    signal unsubscribed()
    signal connecting()
    signal open()
    signal closing()
    signal closed()
    signal error(string error)
    signal messagesReceived(var messages)

    readonly property string _pushPath: "/nuvex/orvo/service/push/"
    property bool _subscribed: false
    property bool _connectAndSubscribe: false
    property bool _proxyUpdate: false
    // Set by unsubscribe(): no automatic subscription until the next
    // subscribe().
    property bool _held: false
    property string _defaultUrl
    property bool _defaultUrlPending: false
    readonly property CertkitModule.QmlSecureString _command: CertkitModule.QmlSecureString {}

    function subscribe(url) {
        _held = false
        if (_subscribed)
            return
        if (socket.isOpen()) {
            _sendSubscribe()
            return
        }
        if (_connectAndSubscribe || socket.active)
            return
        var chosen = ""
        if (typeof url === "string" && url.length > 0) {
            var secure = useSsl || /^(https|wss):/i.test(url)
            var at = url.indexOf("//")
            chosen = (secure ? "wss://" : "ws://") + (at >= 0 ? url.substring(at + 2) : url)
        } else if (String(socket.url).length === 0) {
            chosen = _defaultUrl
        }
        if (chosen.length === 0 && String(socket.url).length === 0) {
            error(qsTr("Ошибка подключения к серверу уведомлений: не задан url"))
            return
        }
        _connectAndSubscribe = true
        if (chosen.length > 0 && chosen !== String(socket.url))
            socket.url = chosen
        if (!socket.active)
            socket.active = true
    }

    function unsubscribe(personId) {
        _held = true
        timer.stop()
        _disconnect()
    }

    function isConnected() {
        return socket.isOpen()
    }

    function isSubscribed() {
        return _subscribed
    }

    function lastError() {
        return socket.errorString
    }

    function ack(messageIds) {
        var ids
        if (Array.isArray(messageIds) && messageIds.length > 0)
            ids = messageIds
        else if (typeof messageIds === "string")
            ids = [messageIds]
        else
            throw "Ack: неверный параметр"
        _send({ "action": "ack", "data": { "message_ids": ids } })
    }

    function pushMessage(message, onSuccess, onError) {
        serverRequestFactory.post(_pushPath + "pushMessage", undefined, message, onSuccess, onError)
    }

    function pushMessageToGroups(person_group_ids, message, onSuccess, onError) {
        serverRequestFactory.post(_pushPath + "pushMessageToGroups", undefined,
                                  { "person_group_ids": person_group_ids, "message": message }, onSuccess, onError)
    }

    // Implementation

    onServerRequestFactoryChanged: {
        _defaultUrlPending = !serverRequestFactory || serverRequestFactory.baseUrl.length === 0
        _updateDefaultUrl()
    }

    Connections {
        target: push.serverRequestFactory
        function onBaseUrlChanged() {
            if (push._defaultUrlPending)
                push._updateDefaultUrl()
        }
        function onPostInit() {
            if (push._subscribed) {
                push._proxyUpdate = true
                push._disconnect()
            } else {
                push._applyProxy()
            }
        }
    }

    function _updateDefaultUrl() {
        if (!serverRequestFactory)
            return
        var base = serverRequestFactory.baseUrl
        var match = /^(https?:\/\/)?(.*)$/i.exec(base)
        var secure = useSsl || (match[1] !== undefined && match[1].toLowerCase() === "https://")
        _defaultUrl = base.length > 0 ? (secure ? "wss://" : "ws://") + match[2].replace(/\/+$/, "") + "/nuvex/orvo/service/push/ws" : ""
    }

    function _disconnect() {
        socket.active = false
        socket.url = ""
    }

    function _applyProxy() {
        var settings = serverRequestFactory.settings
        if (settings.useProxy)
            Utils.setApplicationProxy(settings.proxy.address, settings.proxy.port)
        else
            Utils.clearApplicationProxy()
    }

    function _sendSubscribe() {
        _command.reset("{\"action\":\"subscribe\",\"data\":{\"token\":\"%1\"}}", [serverRequestFactory.token])
        _connectAndSubscribe = false
        console.info("Отправка команды подписки в сервис push-уведомлений по web socket")
        socket.sendTextMessage(_command.str())
        _command.clear()
    }

    function _send(command) {
        var text = JSON.stringify(command)
        console.info("Отправка сообщения в сервис push-уведомлений по web socket:", text)
        socket.sendTextMessage(text)
    }

    function _received(frame) {
        console.info("Получены сообщения из сервиса push-уведомлений:", frame)
        var parsed = JSON.parse(frame)
        var messages = []
        if (parsed.event === "subscribed") {
            _subscribed = true
            subscribed()
        } else if (parsed.event === "notification") {
            messages = parsed.messages || []
        } else if (parsed.event === "push") {
            messages = Array.isArray(parsed.data) ? parsed.data : (parsed.data ? [parsed.data] : [])
        }
        if (messages.length > 0)
            messagesReceived(messages)
    }

    function _startTimer() {
        if (subscribtionInterval <= 0 || timer.running || _held)
            return false
        console.debug("Cледующая попытка оформить подписку через " + subscribtionInterval / 1000 + "c")
        timer.interval = subscribtionInterval
        timer.start()
        return true
    }

    Timer {
        id: timer
        repeat: false
        onTriggered: {
            if (!push._held)
                push.subscribe()
        }
    }

    WebSocket {
        id: socket
        active: false
        onConnecting: { console.debug("Установка соединения с сервером push-уведомлений..."); push.connecting() }
        onOpen: {
            console.debug("Соединение с сервером push-уведомлений установлено")
            push.open()
            if (push._connectAndSubscribe)
                push._sendSubscribe()
        }
        onClosing: { console.debug("Разрыв соединения с сервером push-уведомлений..."); push.closing() }
        onClosed: {
            push._connectAndSubscribe = false
            if (push._subscribed) {
                push._subscribed = false
                push.unsubscribed()
                if (push._proxyUpdate) {
                    push._proxyUpdate = false
                    push._applyProxy()
                    push.subscribe()
                    return
                }
            }
            push.closed()
            if (socket.active)
                socket.active = false
        }
        onError: {
            push._connectAndSubscribe = false
            // An active socket in error never connects again: without this
            // a failed connection would end the automatic subscription.
            socket.active = false
            push.error(error)
        }
        onTextMessageReceived: push._received(message)
    }

    onSubscribed: console.debug("Оформлена подписка на push-уведомления")
    onUnsubscribed: console.debug("Подписка на push-уведомления прекращена")
    onClosed: {
        if (subscribtionInterval > 0 && !timer.running && !_held) {
            console.warn("Cоединение с сервером push-уведомлений разорвано")
            _startTimer()
        }
    }
    onError: {
        console.warn("Ошибка при работе с push-сервисом: " + error)
        if (!socket.active && subscribtionInterval > 0 && !timer.running && !_held) {
            console.warn("Cоединение с сервером push-уведомлений не установлено")
            _startTimer()
        }
    }
}

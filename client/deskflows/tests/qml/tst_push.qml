import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

TestCase {
    id: testCase
    name: "Push"

    // The platform's stand-in plays the push server.
    Deskflows.QmlRequestFactory { id: server; baseUrl: standinUrl }
    Deskflows.QmlRequestFactory { id: control; baseUrl: standinUrl }
    Deskflows.PushService { id: push; serverRequestFactory: server }

    SignalSpy { id: subscribedSpy; target: push; signalName: "subscribed" }
    SignalSpy { id: unsubscribedSpy; target: push; signalName: "unsubscribed" }
    SignalSpy { id: closedSpy; target: push; signalName: "closed" }
    SignalSpy { id: errorSpy; target: push; signalName: "error" }
    SignalSpy { id: messagesSpy; target: push; signalName: "messagesReceived" }

    function controlCall(path, body) {
        var done = false
        control.post(path, undefined, body, function () { done = true }, function () { done = true },
                     { "resultType": "string" })
        tryVerify(function () { return done }, 5000)
    }

    function received() {
        var result = control.getSync("/__control/push", undefined)
        return result.response.received
    }

    function init() {
        server.token.resetByCopy(standinToken)
        subscribedSpy.clear(); unsubscribedSpy.clear(); closedSpy.clear(); errorSpy.clear(); messagesSpy.clear()
    }

    function cleanup() {
        push.unsubscribe()
        tryVerify(function () { return !push.isConnected() }, 5000)
        push.resubscribeTimer.stop()
    }

    function subscribeToPeer() {
        push.subscribe()
        subscribedSpy.wait(5000)
        verify(push.isSubscribed())
    }

    function test_default_url_follows_the_server_factory_data() {
        return [
            { tag: "plain", base: "http://platform.test:8443", useSsl: false, url: "ws://platform.test:8443/nuvex/orvo/service/push/ws" },
            { tag: "tls server", base: "https://platform.test", useSsl: false, url: "wss://platform.test/nuvex/orvo/service/push/ws" },
            { tag: "ssl asked", base: "http://platform.test", useSsl: true, url: "wss://platform.test/nuvex/orvo/service/push/ws" },
            { tag: "no scheme", base: "platform.test", useSsl: false, url: "ws://platform.test/nuvex/orvo/service/push/ws" },
        ]
    }

    function test_default_url_follows_the_server_factory(data) {
        var factory = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.QmlRequestFactory {}", testCase)
        var service = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.PushService { subscribtionInterval: 0 }", testCase)
        service.useSsl = data.useSsl
        service.serverRequestFactory = factory
        compare(service._defaultUrl, "")
        // Empty at assignment: the first base URL sets it.
        factory.baseUrl = data.base
        compare(service._defaultUrl, data.url)
        service.destroy()
        factory.destroy()
    }

    function test_subscribe_url_argument_data() {
        return [
            { tag: "http", arg: "http://127.0.0.1:1/p", useSsl: false, url: "ws://127.0.0.1:1/p" },
            { tag: "https", arg: "https://127.0.0.1:1/p", useSsl: false, url: "wss://127.0.0.1:1/p" },
            { tag: "wss", arg: "wss://127.0.0.1:1/p", useSsl: false, url: "wss://127.0.0.1:1/p" },
            { tag: "ssl asked", arg: "http://127.0.0.1:1/p", useSsl: true, url: "wss://127.0.0.1:1/p" },
            { tag: "no scheme", arg: "127.0.0.1:1/p", useSsl: false, url: "ws://127.0.0.1:1/p" },
        ]
    }

    function test_subscribe_url_argument(data) {
        var service = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.PushService { subscribtionInterval: 0 }", testCase)
        service.useSsl = data.useSsl
        service.serverRequestFactory = server
        service.subscribe(data.arg)
        compare(String(service.serviceUrl), data.url)
        service.unsubscribe()
        service.destroy()
    }

    function test_no_url_anywhere_is_an_error() {
        var service = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.PushService { subscribtionInterval: 0 }", testCase)
        var errors = []
        service.error.connect(function (text) { errors.push(text) })
        service.subscribe()
        compare(errors, ["Ошибка подключения к серверу уведомлений: не задан url"])
        service.destroy()
    }

    function test_subscription_frames_and_ack() {
        subscribeToPeer()
        // A second subscribe while subscribed does nothing.
        push.subscribe()
        controlCall("/__control/push/send", { "event": "push", "data": { "id": "m-1", "type": "notification" } })
        messagesSpy.wait(5000)
        compare(messagesSpy.signalArguments[0][0].length, 1)
        compare(messagesSpy.signalArguments[0][0][0].id, "m-1")
        controlCall("/__control/push/send", { "event": "notification", "messages": [{ "id": "m-2" }, { "id": "m-3" }] })
        tryCompare(messagesSpy, "count", 2)
        compare(messagesSpy.signalArguments[1][0].length, 2)
        controlCall("/__control/push/send", { "event": "other", "data": { "id": "x" } })
        push.ack(["m-1", "m-2"])
        push.ack("m-3")
        var threw = false
        try { push.ack([]) } catch (e) { threw = (e === "Ack: неверный параметр") }
        verify(threw)
        tryVerify(function () { var f = received(); return f.length > 0 && f[f.length - 1].indexOf("m-3") >= 0 }, 5000)
        var frames = received()
        compare(frames[frames.length - 2], JSON.stringify({ "action": "ack", "data": { "message_ids": ["m-1", "m-2"] } }))
        compare(frames[frames.length - 1], JSON.stringify({ "action": "ack", "data": { "message_ids": ["m-3"] } }))
        compare(messagesSpy.count, 2)
        // The stand-in got the token; no log line holds it.
        verify(frames.some(function (f) { return f.indexOf(standinToken) >= 0 }))
        verify(processLog.text().indexOf(standinToken) < 0)
    }

    function test_a_refused_token_gets_no_subscription() {
        server.token.resetByCopy("foreign-token")
        push.subscribe()
        closedSpy.wait(5000)
        compare(subscribedSpy.count, 0)
        verify(push.resubscribeTimer.running)
        compare(push.resubscribeTimer.interval, 10000)
    }

    function test_drop_and_back() {
        subscribeToPeer()
        controlCall("/__control/push/drop", {})
        unsubscribedSpy.wait(5000)
        tryCompare(closedSpy, "count", 1)
        verify(push.resubscribeTimer.running)
        compare(push.resubscribeTimer.interval, 10000)
        // The interval passes.
        push.resubscribeTimer.stop()
        push.resubscribeTimer.triggered()
        subscribedSpy.wait(5000)
        compare(subscribedSpy.count, 2)
    }

    function test_no_automatic_subscription_with_interval_zero() {
        push.subscribtionInterval = 0
        subscribeToPeer()
        controlCall("/__control/push/drop", {})
        closedSpy.wait(5000)
        verify(!push.resubscribeTimer.running)
        push.subscribtionInterval = 10000
    }

    function test_unsubscribe_holds_until_the_next_subscribe() {
        subscribeToPeer()
        push.unsubscribe()
        closedSpy.wait(5000)
        verify(!push.resubscribeTimer.running)
        push.resubscribeTimer.triggered()
        wait(200)
        verify(!push.isConnected())
        subscribeToPeer()
    }

    function test_a_failed_connection_is_tried_again() {
        var service = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.PushService {}", testCase)
        service.serverRequestFactory = server
        var errors = 0
        service.error.connect(function () { ++errors })
        service.subscribe(refusedUrl)
        tryVerify(function () { return errors > 0 }, 5000)
        verify(service.resubscribeTimer.running)
        service.resubscribeTimer.stop()
        service.resubscribeTimer.triggered()
        tryVerify(function () { return errors > 1 }, 5000)
        verify(service.resubscribeTimer.running)
        service.unsubscribe()
        service.destroy()
    }

    function test_messages_to_others_over_http() {
        var factory = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.QmlRequestFactory {}", testCase)
        factory.baseUrl = peerUrl
        var service = Qt.createQmlObject("import Tarvik.Nuvex.Orvo.Deskflows 1.0 as D; D.PushService { subscribtionInterval: 0 }", testCase)
        service.serverRequestFactory = factory
        var reply
        service.pushMessageToGroups(["g-1"], { "text": "Привет" }, function (r) { reply = r })
        tryVerify(function () { return reply !== undefined }, 5000)
        compare(reply.path, "/nuvex/orvo/service/push/pushMessageToGroups")
        compare(JSON.parse(reply.body), { "person_group_ids": ["g-1"], "message": { "text": "Привет" } })
        reply = undefined
        service.pushMessage({ "text": "Один" }, function (r) { reply = r })
        tryVerify(function () { return reply !== undefined }, 5000)
        compare(reply.path, "/nuvex/orvo/service/push/pushMessage")
        service.destroy()
        factory.destroy()
    }
}

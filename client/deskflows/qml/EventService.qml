// The event long-poll of the local core service.
import QtQuick 2.7

BaseQmlService {
    baseUrl: "/nuvex/orvo/client/core/proto/EventService"
    target: "client"

    // Answered when events are queued for the application session.
    function pull(onSuccess, onError) {
        post("pull", emptyRequest, onSuccess, onError)
    }
}

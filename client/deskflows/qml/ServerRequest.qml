// Runs one call of a chain of service calls under a busy screen and shows
// what fails on an error screen.
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

Item {
    id: serverRequest

    // Any objects with `visible` (and `text` for the error screen); without
    // them the signals tell the owner.
    property var busyScreen
    property var errorScreen

    signal started()
    signal finished()
    signal error(string errorString)

    function send(requestMethod, params, onSuccess, hasNextRequestInChain, onError) {
        if (typeof requestMethod !== "function")
            return
        var args = Array.isArray(params) ? params.slice() : []
        _busy(true)
        args.push(function (response) {
            if (!hasNextRequestInChain)
                _busy(false)
            if (typeof onSuccess === "function")
                onSuccess(response)
        })
        args.push(function (failure) {
            _busy(false)
            if (typeof onError === "function")
                onError(failure)
            else
                processError(failure)
        })
        requestMethod.apply(null, args)
    }

    function processError(failure) {
        console.error(JSON.stringify(failure))
        var text = Viewkit.ErrorTranslator.translate(failure)
        if (errorScreen) {
            errorScreen.text = text
            errorScreen.visible = true
        } else {
            error(text)
        }
    }

    function _busy(on) {
        if (busyScreen)
            busyScreen.visible = on
        else if (on)
            started()
        else
            finished()
    }
}

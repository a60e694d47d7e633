import QtQuick 2.7

// Calls a native method that reports through a trailing callback and splits
// its result into success and failure.
QtObject {
    function invokeMethod(object, method, params, onSuccess, onFail) {
        var member = object[method]
        if (typeof member !== "function") {
            var text = "Отсутствует метод " + method
            console.error(text)
            onFail({ error: { message: text } })
            return
        }
        var args = (params || []).slice()
        args.push(function (result) {
            if (result && typeof result.error === "object" && result.error !== null) {
                var error = result.error
                var hasInfo = error.hasOwnProperty("errorInfo")
                var info = error.errorInfo
                if (hasInfo)
                    delete error.errorInfo
                console.error(JSON.stringify(error))
                if (hasInfo)
                    console.error(info)
                if (typeof onFail === "function")
                    onFail(error)
            } else if (typeof onSuccess === "function") {
                onSuccess(result)
            }
        })
        member.apply(object, args)
    }
}

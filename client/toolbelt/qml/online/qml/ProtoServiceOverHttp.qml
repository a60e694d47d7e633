import QtQuick 2.7

// One JSON remote-procedure service over a Netcall client.
Item {
    property var netcall
    property string path

    function call(methodName, requestData, onFinish, onFail) {
        var request = netcall.createRequest()
        request.pathQuery = path + "?method=%1&format=json".arg(methodName)
        request.contentType = "application/json"
        request.requestBody = JSON.stringify(requestData)
        request.finished.connect(function () {
            if (request.error.success) {
                if (onFinish !== undefined) {
                    var result
                    var error
                    try {
                        result = JSON.parse(request.responseBody.toString())
                    } catch (e) {
                        error = { code: 1, category: "json", details: e.message }
                    }
                    if (result)
                        onFinish(result)
                    else
                        onFail(error)
                }
            } else if (onFail !== undefined) {
                onFail(request.error)
            }
            request.destroy()
        })
        request.start()
    }
}

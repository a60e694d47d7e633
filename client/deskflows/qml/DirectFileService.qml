// The platform's file server: downloads into memory or a file, uploads
// streamed from a file.
import QtQuick 2.7

BaseQmlService {
    function download(fileId, onSuccess, onError) {
        getDirectly("/download/" + fileId, onSuccess, onError, { "resultType": "ArrayBuffer" })
    }
    function downloadSync(fileId) {
        return getSyncDirectly("/download/" + fileId, { "resultType": "ArrayBuffer" })
    }
    // The file holds the body; the success callback gets none.
    function downloadToFile(fileId, filePath, onSuccess, onError) {
        getDirectly("/download/" + fileId, function () {
            if (typeof onSuccess === "function")
                onSuccess()
        }, onError, { "properties": [{ "responseFilePath": filePath }] })
    }
    function downloadToFileSync(fileId, filePath) {
        return getSyncDirectly("/download/" + fileId, { "properties": [{ "responseFilePath": filePath }] })
    }
    function upload(filePath, onSuccess, onError) {
        postDirectly("/upload", undefined, onSuccess, onError, { "properties": [{ "requestFilePath": filePath }] })
    }
    function uploadSync(filePath) {
        return postSyncDirectly("/upload", undefined, { "properties": [{ "requestFilePath": filePath }] })
    }
}

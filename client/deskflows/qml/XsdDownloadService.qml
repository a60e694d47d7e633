// XML schema files by name.
import QtQuick 2.7

BaseQmlService {
    function download(xmlSchemaFilename, onSuccess, onError) {
        getDirectly("/orvo/xsd/" + xmlSchemaFilename, onSuccess, onError, { "resultType": "ArrayBuffer" })
    }
}

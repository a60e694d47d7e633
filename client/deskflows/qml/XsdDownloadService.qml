// XML schema files by name.
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

Deskflows.BaseQmlService {
    function download(xmlSchemaFilename, onSuccess, onError) {
        getDirectly("/orvo/xsd/" + xmlSchemaFilename, onSuccess, onError, { "resultType": "ArrayBuffer" })
    }
}

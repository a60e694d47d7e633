// Certificate information for the signature validation dialog.
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

Deskflows.BaseQmlService {
    function getCertInfo(certBase64, onSuccess, onError) {
        postDirectly("/nuvex/orvo/service/sign/proto/Sign/certInfo", { "cert": certBase64 }, onSuccess, onError)
    }
}

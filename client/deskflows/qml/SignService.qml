// Certificate information for the signature validation dialog.
import QtQuick 2.7

BaseQmlService {
    function getCertInfo(certBase64, onSuccess, onError) {
        postDirectly("/nuvex/orvo/service/sign/proto/Sign/certInfo", { "cert": certBase64 }, onSuccess, onError)
    }
}

// CMS signing with the person's key at the local core service.
import QtQuick 2.7

BaseQmlService {
    baseUrl: "/nuvex/orvo/client/core/proto/CryptoService"
    target: "client"

    // request: "data" (Base64), "local_file_path", "attached",
    // "detach_certificate", "disable_cades"; the reply's "signature".
    function signCms(request, onSuccess, onFail) {
        post("signCms", request, onSuccess, onFail)
    }
}

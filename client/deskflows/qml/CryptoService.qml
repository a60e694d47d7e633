// Signature verification and certificate settings at the platform server.
import QtQuick 2.7

BaseQmlService {
    baseUrl: "/nuvex/orvo/service/crypto/proto/Crypto"

    function verifyXmlSignatures(request, onSuccess, onError) { post("verifyXmlSignatures", request, onSuccess, onError) }
    function verifyDetachedSignatures(request, onSuccess, onError) { post("verifyDetachedSignatures", request, onSuccess, onError) }
    function getCertificateSecondsBeforeExpiry(onSuccess, onError) { post("getCertificateSecondsBeforeExpiry", emptyRequest, onSuccess, onError) }
    function getCertificateSecondsBeforeExpiryOnServer(onSuccess, onError) { post("getCertificateSecondsBeforeExpiryOnServer", emptyRequest, onSuccess, onError) }
    function getCertificateExpiryStatus(onSuccess, onError) { post("getCertificateExpiryStatus", emptyRequest, onSuccess, onError) }
    function getSettingExpirationCertificate(onSuccess, onError) { post("getSettingExpirationCertificate", emptyRequest, onSuccess, onError) }
    function setSettingExpirationCertificate(request, onSuccess, onError) { post("setSettingExpirationCertificate", request, onSuccess, onError) }
    function getDepartmentCertificate(onSuccess, onError) { post("getDepartmentCertificate", emptyRequest, onSuccess, onError) }
    function getDepartmentCertificateS() { return postSync("getDepartmentCertificate", emptyRequest) }
    function isCertificateTrusted(certBase64, onSuccess, onError) { post("isCertificateTrusted", { "cert_base64": certBase64 }, onSuccess, onError) }
    function exportCertificateToFtp(request, onSuccess, onError) { post("exportCertificateToFtp", request, onSuccess, onError) }
}

// Administration of the platform: workflow routing and expiries, holidays,
// XML schemas, certificates and their requests, crypto keys and
// certification authorities. Each function calls the method of its name.
import QtQuick 2.7

BaseQmlService {
    baseUrl: "/nuvex/orvo/service/admin/proto/Admin"

    function setWorkflowRouting(request, onSuccess, onFail) { post("setWorkflowRouting", request, onSuccess, onFail) }
    function getWorkflowRouting(onSuccess, onFail) { post("getWorkflowRouting", emptyRequest, onSuccess, onFail) }
    function modifyCertificate(request, onSuccess, onFail) { post("modifyCertificate", request, onSuccess, onFail) }
    function removeCertificate(request, onSuccess, onFail) { post("removeCertificate", request, onSuccess, onFail) }
    function deleteCertificate(entityIds, onSuccess, onFail) { post("deleteCertificate", { "entity_ids": entityIds }, onSuccess, onFail) }
    function checkLoginExistence(request, onSuccess, onFail) { post("checkLoginExistence", request, onSuccess, onFail) }
    // A failing self-test is not logged.
    function selftest(onSuccess, onFail) { post("selftest", emptyRequest, onSuccess, onFail, { "errorLogDisabled": true }) }
    function checkUrl(request, onSuccess, onFail) { post("checkUrl", request, onSuccess, onFail) }
    function getHolidays(onSuccess, onFail) { post("getHolidays", emptyRequest, onSuccess, onFail) }
    function modifyHolidays(request, onSuccess, onFail) { post("modifyHolidays", request, onSuccess, onFail) }
    function getWorkflowExpiries(onSuccess, onFail) { post("getWorkflowExpiries", emptyRequest, onSuccess, onFail) }
    function modifyWorkflowExpiries(request, onSuccess, onFail) { post("modifyWorkflowExpiries", request, onSuccess, onFail) }
    function getAvailableWorkflowTypes(onSuccess, onFail) { post("getAvailableWorkflowTypes", emptyRequest, onSuccess, onFail) }
    function getDocumentDataSchema(request, onSuccess, onFail) { post("getDocumentDataSchema", request, onSuccess, onFail) }
    function getDocumentData(workflowId, onSuccess, onFail) { post("getDocumentData", { "workflow_id": workflowId }, onSuccess, onFail) }
    function getWorkflowReaddressing(onSuccess, onFail) { post("getWorkflowReaddressing", emptyRequest, onSuccess, onFail) }
    function setWorkflowReaddressing(request, onSuccess, onFail) { post("setWorkflowReaddressing", request, onSuccess, onFail) }
    function modifyWorkflowVersions(request, onSuccess, onFail) { post("modifyWorkflowVersions", request, onSuccess, onFail) }
    function uploadXmlSchema(request, onSuccess, onFail) { post("uploadXmlSchema", request, onSuccess, onFail) }
    function modifyXmlSchema(request, onSuccess, onFail) { post("modifyXmlSchema", request, onSuccess, onFail) }
    function removeXmlSchema(id, onSuccess, onFail) { post("removeXmlSchema", { "id": id }, onSuccess, onFail) }
    function setAvailableXmlSchemas(request, onSuccess, onFail) { post("setAvailableXmlSchemas", request, onSuccess, onFail) }
    function createPkcs10PersonRequest(request, onSuccess, onFail) { post("createPkcs10PersonRequest", request, onSuccess, onFail) }
    function createPkcs10JuridicPerson(request, onSuccess, onFail) { post("createPkcs10JuridicPerson", request, onSuccess, onFail) }
    function createPkcs10IndividualPerson(request, onSuccess, onFail) { post("createPkcs10IndividualPerson", request, onSuccess, onFail) }
    function getPkcs10Request(ids, onSuccess, onFail) { post("getPkcs10Request", { "ids": ids }, onSuccess, onFail) }
    function removePkcs10Request(ids, onSuccess, onFail) { post("removePkcs10Request", { "ids": ids }, onSuccess, onFail) }
    function addPkiServiceCertificate(request, onSuccess, onFail) { post("addPkiServiceCertificate", request, onSuccess, onFail) }
    function getAllPkcs10Request(request, onSuccess, onFail) { post("getAllPkcs10Request", request, onSuccess, onFail) }
    function getServiceWorkflowTypes(onSuccess, onFail) { post("getServiceWorkflowTypes", emptyRequest, onSuccess, onFail) }
    function getServiceData(onSuccess, onFail) { post("getServiceData", emptyRequest, onSuccess, onFail) }
    function modifyAuthCertificate(request, onSuccess, onFail) { post("modifyAuthCertificate", request, onSuccess, onFail) }
    function removeAuthCertificate(request, onSuccess, onFail) { post("removeAuthCertificate", request, onSuccess, onFail) }
    function getCryptoKeyInfo(request, onSuccess, onFail) { post("getCryptoKeyInfo", request, onSuccess, onFail) }
    function createEsiaTlsPkcs10Request(request, onSuccess, onFail) { post("createEsiaTlsPkcs10Request", request, onSuccess, onFail) }
    function createEsiaPkcs10Request(request, onSuccess, onFail) { post("createEsiaPkcs10Request", request, onSuccess, onFail) }
    function createSelvanCaTlsSignaturePkcs10Request(request, onSuccess, onFail) { post("createSelvanCaTlsSignaturePkcs10Request", request, onSuccess, onFail) }
    function createSelvanCaSignaturePkcs10Request(request, onSuccess, onFail) { post("createSelvanCaSignaturePkcs10Request", request, onSuccess, onFail) }
    function createSelvanCaTlsSecurityPkcs10Request(request, onSuccess, onFail) { post("createSelvanCaTlsSecurityPkcs10Request", request, onSuccess, onFail) }
    function createSelvanCaSecurityPkcs10Request(request, onSuccess, onFail) { post("createSelvanCaSecurityPkcs10Request", request, onSuccess, onFail) }
    function createGovorgPkcs10Request(request, onSuccess, onFail) { post("createGovorgPkcs10Request", request, onSuccess, onFail) }
    function createSignUnitPkcs10Request(request, onSuccess, onFail) { post("createSignUnitPkcs10Request", request, onSuccess, onFail) }
    function createNginxPkcs10Request(request, onSuccess, onFail) { post("createNginxPkcs10Request", request, onSuccess, onFail) }
    function createTlsClientPkcs10Request(request, onSuccess, onFail) { post("createTlsClientPkcs10Request", request, onSuccess, onFail) }
    function getCryptoKeyPkcs10Request(request, onSuccess, onFail) { post("getCryptoKeyPkcs10Request", request, onSuccess, onFail) }
    function addCryptoKeyCertificate(request, onSuccess, onFail) { post("addCryptoKeyCertificate", request, onSuccess, onFail) }
    function removeCryptoKey(request, onSuccess, onFail) { post("removeCryptoKey", request, onSuccess, onFail) }
    function checkCaCertificate(request, onSuccess, onFail) { post("checkCaCertificate", request, onSuccess, onFail) }
    function checkCrl(request, onSuccess, onFail) { post("checkCrl", request, onSuccess, onFail) }
    function createCa(request, onSuccess, onFail) { post("createCa", request, onSuccess, onFail) }
    function modifyCa(request, onSuccess, onFail) { post("modifyCa", request, onSuccess, onFail) }
    function removeCa(caId, onSuccess, onFail) { post("removeCa", { "ca_id": caId }, onSuccess, onFail) }
    function getCaInfo(request, onSuccess, onFail) { post("getCaInfo", request, onSuccess, onFail) }
    function checkCaFiles(onSuccess, onFail) { post("checkCaFiles", {}, onSuccess, onFail) }
}

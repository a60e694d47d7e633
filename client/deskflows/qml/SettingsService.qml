// Global and personal settings at the local core service. Personal settings
// carry the key's PIN and global ones the proxy's password: the bodies that
// hold them never reach the log.
import QtQuick 2.7

BaseQmlService {
    baseUrl: "/nuvex/orvo/client/core/proto/SettingsService"
    target: "client"

    function getGlobalSettings(onSuccess, onError) {
        post("getGlobalSettings", emptyRequest, onSuccess, onError)
    }

    // The request may hold the proxy's password: it never reaches the log.
    function setGlobalSettings(request, onSuccess, onError) {
        post("setGlobalSettings", request, onSuccess, onError, _secret())
    }

    function getPersonalSettings(onSuccess, onError) {
        post("getPersonalSettings", emptyRequest, onSuccess, onError, _secret())
    }

    function setPersonalSettings(request, onSuccess, onError) {
        post("setPersonalSettings", request, onSuccess, onError, _secret())
    }

    function setPkPin(request, onSuccess, onError) {
        post("setPkPin", request, onSuccess, onError, _secret())
    }

    function _secret() {
        return { "properties": [{ "secureClear": true }] }
    }
}

// Global and personal settings at the local core service. Personal settings
// carry the key's PIN: their bodies never reach the log.
import QtQuick 2.7
import "." as Deskflows

Deskflows.BaseQmlService {
    baseUrl: "/nuvex/orvo/client/core/proto/SettingsService"
    target: "client"

    function getGlobalSettings(onSuccess, onError) {
        post("getGlobalSettings", emptyRequest, onSuccess, onError)
    }

    function setGlobalSettings(request, onSuccess, onError) {
        post("setGlobalSettings", request, onSuccess, onError)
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

// Settings, profiles, bookmarks and reference books at the platform server,
// on plain paths below the settings prefix.
import QtQuick 2.7

BaseQmlService {
    readonly property string prefix: "/nuvex/orvo/service/settings/"

    function getBookmarks(onSuccess, onError) { getDirectly(prefix + "getBookmarks", onSuccess, onError) }
    function modifyBookmarks(bookmarks, onSuccess, onError) { postDirectly(prefix + "modifyBookmarks", { "bookmarks": bookmarks }, onSuccess, onError) }
    function getGroupProfile(request, onSuccess, onError) { postDirectly(prefix + "getGroupProfile", request, onSuccess, onError) }
    function getPersonProfileSettings(onSuccess, onError) { getDirectly(prefix + "getPersonProfileSettings", onSuccess, onError) }
    function getPersonProfileSettingsS() { return getSyncDirectly(prefix + "getPersonProfileSettings") }
    function modifyGroupProfile(request, onSuccess, onError) { postDirectly(prefix + "modifyGroupProfile", request, onSuccess, onError) }
    function modifyPersonProfile(request, onSuccess, onError) { postDirectly(prefix + "modifyPersonProfile", request, onSuccess, onError) }
    function getOrganizationProfile(onSuccess, onError) { getDirectly(prefix + "getOrganizationProfile", onSuccess, onError) }
    function getOrganizationProfileS() { return getSyncDirectly(prefix + "getOrganizationProfile") }
    function modifyOrganizationProfile(request, onSuccess, onError) { postDirectly(prefix + "modifyOrganizationProfile", request, onSuccess, onError) }
    function getServiceSettings(onSuccess, onError) { getDirectly(prefix + "getServiceSettings", onSuccess, onError) }
    function getServiceSettingsS() { return getSyncDirectly(prefix + "getServiceSettings") }
    function modifyServiceSettings(request, onSuccess, onError) { postDirectly(prefix + "modifyServiceSettings", request, onSuccess, onError) }
    function getReferenceBooks(refs, onSuccess, onError) { postDirectly(prefix + "getReferenceBooks", { "refs": refs }, onSuccess, onError) }
    function getReferenceBooksS(refs) { return postSyncDirectly(prefix + "getReferenceBooks", { "refs": refs }) }
    function setPersonProfileInherited(request, onSuccess, onError) { postDirectly(prefix + "setPersonProfileInherited", request, onSuccess, onError) }
}

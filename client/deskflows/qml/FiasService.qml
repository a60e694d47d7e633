// The address register, level by level from region to flat, each level
// searched below its parent's GUID.
import QtQuick 2.7

BaseQmlService {
    id: fias

    baseUrl: "/orvo/fias"
    property string version

    function getVersion(onSuccess, onError) {
        post("getVersion", emptyRequest, function (reply) {
            version = reply && reply.version !== undefined ? reply.version : ""
            console.debug("Текущая версия ФИАС:", version)
            if (typeof onSuccess === "function")
                onSuccess(reply)
        }, onError)
    }

    function getRegions(searchString, onSuccess, onError) { post("getRegions", { "name": searchString }, onSuccess, onError) }
    function getCities(parentGuid, searchString, onSuccess, onError) { _below("getCities", parentGuid, "name", searchString, onSuccess, onError) }
    function getDistricts(parentGuid, searchString, onSuccess, onError) { _below("getDistricts", parentGuid, "name", searchString, onSuccess, onError) }
    function getSettlements(parentGuid, searchString, onSuccess, onError) { _below("getSettlements", parentGuid, "name", searchString, onSuccess, onError) }
    function getStreets(parentGuid, searchString, onSuccess, onError) { _below("getStreets", parentGuid, "name", searchString, onSuccess, onError) }
    function getHouses(parentGuid, searchString, onSuccess, onError) { _below("getHouses", parentGuid, "number", searchString, onSuccess, onError) }
    function getRooms(parentGuid, searchString, onSuccess, onError) { _below("getRooms", parentGuid, "flatnumber", searchString, onSuccess, onError) }

    function _below(method, parentGuid, searchName, searchString, onSuccess, onError) {
        var request = { "parent_guid": parentGuid }
        request[searchName] = searchString
        post(method, request, onSuccess, onError)
    }
}

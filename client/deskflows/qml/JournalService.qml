// The journal, reached through the local core service.
import QtQuick 2.7

BaseQmlService {
    baseUrl: "/nuvex/orvo/service/journal/proto/Journal"

    function readJournal(request, onSuccess, onError) { post("readJournal", request, onSuccess, onError) }
    function deleteFromJournal(request, onSuccess, onError) { post("deleteFromJournal", request, onSuccess, onError) }
}

// Test stand-in: the business constants the controls read, and the
// business-data cache as sign-in fills it (`fillError` makes the fill fail).
pragma Singleton
import QtQuick 2.15

QtObject {
    readonly property var cache: QtObject {
        property var me: ({})
        property var fillError
        property int fillCalls: 0
        function fillFromServer(onSuccess, onError) {
            ++fillCalls
            if (fillError !== undefined)
                onError(fillError)
            else
                onSuccess()
        }
    }
    readonly property string informSystem: "Информационная система"
    readonly property string downloadFileMsg: "Подождите, выполняется сохранение файлов"
    readonly property var internalFlowStates: QtObject {
        readonly property var info: QtObject {
            function roleText(role, state) {
                var texts = { "SENT": "Отправлен на согласование", "AGREED": "Согласован" }
                return role === "historyStatus" && texts[state] !== undefined ? texts[state] : ""
            }
        }
    }

    function getPersonShortFio(person) {
        if (!person || !person.last_name)
            return person && person.login ? person.login : ""
        return person.last_name + (person.first_name ? " " + person.first_name.charAt(0) + "." : "")
                + (person.middle_name ? " " + person.middle_name.charAt(0) + "." : "")
    }
}

import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras

// In the client no engine-wide "Extensions" name exists: the history view
// reaches the registry singleton for its proxies and the debugger.
TestCase {
    name: "Registry"
    when: windowShown

    QtObject {
        id: monit
        property var asked: []
        function getWorkflowHistory(request, onSuccess, onError) {
            asked = asked.concat([request.workflow_id])
            onSuccess({ history: [{ message: "Создан" }] })
        }
    }
    Component {
        id: historyView
        Controls.HistoryView { width: 300; height: 300 }
    }

    function test_history_view_uses_the_registry() {
        Deskextras.Extensions.monitServerProxy = monit
        var v = createTemporaryObject(historyView, null, { workflowId: "wf-1" })
        compare(monit.asked, ["wf-1"])
        compare(v.entries.length, 1)
        verify(!v.isDebugging())
    }
}

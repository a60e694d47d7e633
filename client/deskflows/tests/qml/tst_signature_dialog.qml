import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

// The controls that reach services or the extension registry, in a scene
// that names neither: they reach the application's own.
Item {
    id: root
    width: 200
    height: 200

    Component {
        id: dialog
        Controls.SignatureValidationDialog {}
    }

    Component {
        id: historyView
        // Narrow: the step text wraps beside the person and the time.
        Controls.HistoryView {
            width: 300
            height: 300
        }
    }

    Component {
        id: usersTab
        Controls.UsersTab {
            width: 600
            height: 300
        }
    }

    TestCase {
        name: "ApplicationRegistry"
        when: windowShown

        function cleanup() {
            Deskextras.Extensions.monitServerProxy = undefined
            Deskflows.Services.sign.logEnabled = false
            Deskflows.Services.monitX._certificateIssueEnabled = false
        }

        function test_the_users_table_follows_the_servers_certificate_issue() {
            var tab = createTemporaryObject(usersTab, root)
            verify(tab._services === Deskflows.Services)
            compare(tab._certificateIssue, false)
            Deskflows.Services.monitX._certificateIssueEnabled = true
            compare(tab._certificateIssue, true)
        }

        function test_the_history_asks_the_application_extension_registry() {
            verify(typeof Extensions === "undefined")
            var asked = []
            Deskextras.Extensions.monitServerProxy = {
                "getWorkflowHistory": function (request, onSuccess, onError) {
                    asked.push(request.workflow_id)
                    onSuccess({ "history": [{ "message": "Документ подписан", "time": 1700000000 }] })
                }
            }
            var view = createTemporaryObject(historyView, root, { "workflowId": "wf-1" })
            tryVerify(function () { return view.updated }, 5000)
            compare(asked, ["wf-1"])
        }

        function test_signer_names_come_from_the_registry() {
            verify(typeof Services === "undefined")
            Deskflows.Services.soapgate.requestFactory.init(undefined, peerUrl)
            Deskflows.Services.sign.logEnabled = true
            var d = createTemporaryObject(dialog, root)
            d.viewFileValidationProtocols([{ file_id: "f1", file_size: 1,
                                             signatures: [{ valid: true, certs: [{ valid: true, cert_base64: "MIIB-registry" }] }] }])
            tryVerify(function () { return d.signerNames["0.0"] !== undefined }, 10000)
            var log = processLog.text()
            verify(log.indexOf("request url: " + peerUrl + "/nuvex/orvo/service/sign/proto/Sign/certInfo") >= 0, log)
            verify(log.indexOf('"cert":"MIIB-registry"') >= 0, log)
        }
    }
}

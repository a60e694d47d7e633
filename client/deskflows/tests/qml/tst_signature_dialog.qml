import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows

// The signature dialog of the controls, in a scene that names no service
// registry: it asks the application's own for the signers' names.
Item {
    id: root
    width: 200
    height: 200

    Component {
        id: dialog
        Controls.SignatureValidationDialog {}
    }

    TestCase {
        name: "SignatureDialogRegistry"
        when: windowShown

        function cleanup() {
            Deskflows.Services.sign.logEnabled = false
        }

        function test_signer_names_come_from_the_registry() {
            verify(typeof Services === "undefined")
            Deskflows.Services.requestFactory.init(undefined, peerUrl)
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

import QtQuick 2.7
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows
import Tarvik.Nuvex.Orvo.Diskkit 1.0 as DiskkitModule

TestCase {
    id: testCase
    name: "ServerServices"

    Deskflows.QmlRequestFactory { id: server; baseUrl: peerUrl }
    Deskflows.CryptoService { id: crypto; requestFactory: server }
    Deskflows.DataService { id: data; requestFactory: server }
    Deskflows.DirectMonitService { id: monitX; requestFactory: server }
    Deskflows.SettingsServiceX { id: settingsX; requestFactory: server }
    Deskflows.WorkflowX { id: workflowX; requestFactory: server }
    Deskflows.TaskService { id: task; requestFactory: server }
    Deskflows.DirectFileService { id: files; requestFactory: server }
    Deskflows.StatisticsService { id: statistics; requestFactory: server }
    Deskflows.JournalService { id: journal; requestFactory: server }
    Deskflows.SignService { id: sign; requestFactory: server }
    Deskflows.XsdDownloadService { id: xsd; requestFactory: server }
    Deskflows.FiasService { id: fias; requestFactory: server; logEnabled: true }

    function awaitCall(call) {
        var outcome = { done: false }
        call(function (response) { outcome.done = true; outcome.args = Array.prototype.slice.call(arguments); outcome.response = response },
             function (error) { outcome.done = true; outcome.error = error })
        tryVerify(function () { return outcome.done }, 10000)
        return outcome
    }

    function test_calls_data() {
        var M = function (path, method) { return path + "?method=" + method + "&format=json" }
        var crypt = "/nuvex/orvo/service/crypto/proto/Crypto"
        var mon = "/nuvex/orvo/service/monit/proto/Monit"
        var set = "/nuvex/orvo/service/settings/"
        var wf = "/nuvex/orvo/service/workflow/"
        var f = "/orvo/fias"
        return [
            { tag: "isCertificateTrusted", call: function (o, e) { crypto.isCertificateTrusted("MIIB", o, e) }, path: M(crypt, "isCertificateTrusted"), body: { "cert_base64": "MIIB" } },
            { tag: "getCertificateExpiryStatus", call: function (o, e) { crypto.getCertificateExpiryStatus(o, e) }, path: M(crypt, "getCertificateExpiryStatus"), body: {} },
            { tag: "getWorkflowViews", call: function (o, e) { data.getWorkflowViews({ "workflows_id": ["a"] }, o, e) }, path: M("/nuvex/orvo/service/data/proto/Data", "getWorkflowViews"), body: { "workflows_id": ["a"] } },
            { tag: "getUpdateFileFromClient", call: function (o, e) { monitX.getUpdateFileFromClient("c2ln", o, e) }, path: M(mon, "getUpdateFile"), body: { "update_file_signature": "c2ln", "update_type": "CLIENT" } },
            { tag: "getUpdateFileFromAdmin", call: function (o, e) { monitX.getUpdateFileFromAdmin("c2ln", o, e) }, path: M(mon, "getUpdateFile"), body: { "update_file_signature": "c2ln", "update_type": "ADMIN" } },
            { tag: "getAvailableXmlSchemas", call: function (o, e) { monitX.getAvailableXmlSchemas("p-7", o, e) }, path: M(mon, "getAvailableXmlSchemas"), body: { "info_system_id": "p-7" } },
            { tag: "getAvailableXmlSchemas without person", call: function (o, e) { monitX.getAvailableXmlSchemas("", o, e) }, path: M(mon, "getAvailableXmlSchemas"), body: {} },
            { tag: "getAvailableXmlSchemas undefined", call: function (o, e) { monitX.getAvailableXmlSchemas(undefined, o, e) }, path: M(mon, "getAvailableXmlSchemas"), body: {} },
            { tag: "getBookmarks", call: function (o, e) { settingsX.getBookmarks(o, e) }, path: set + "getBookmarks", method: "GET" },
            { tag: "modifyBookmarks", call: function (o, e) { settingsX.modifyBookmarks([1, 2], o, e) }, path: set + "modifyBookmarks", body: { "bookmarks": [1, 2] } },
            { tag: "getReferenceBooks", call: function (o, e) { settingsX.getReferenceBooks(["okv"], o, e) }, path: set + "getReferenceBooks", body: { "refs": ["okv"] } },
            { tag: "archiveWorkflows", call: function (o, e) { workflowX.archiveWorkflows({ "ids": ["w"] }, o, e) }, path: wf + "archiveWorkflows", body: { "ids": ["w"] } },
            { tag: "redirectWorkflowsFromPerson", call: function (o, e) { workflowX.redirectWorkflowsFromPerson("p-1", "p-2", o, e) }, path: wf + "redirectWorkflowsFromPerson", body: { "src_person_id": "p-1", "dst_person_id": "p-2" } },
            { tag: "executeTask", call: function (o, e) { task.executeTask({ "t": 1 }, o, e) }, path: M("/nuvex/orvo/service/task/proto/Task", "executeTask"), body: { "t": 1 } },
            { tag: "getGisGmpStatistics", call: function (o, e) { statistics.getGisGmpStatistics({}, o, e) }, path: "/nuvex/orvo/service/workflow_statistics/getGisGmpStatistics", body: {} },
            { tag: "readJournal", call: function (o, e) { journal.readJournal({ "n": 1 }, o, e) }, path: M("/nuvex/orvo/service/journal/proto/Journal", "readJournal"), body: { "n": 1 } },
            { tag: "getCertInfo", call: function (o, e) { sign.getCertInfo("MIIB", o, e) }, path: "/nuvex/orvo/service/sign/proto/Sign/certInfo", body: { "cert": "MIIB" } },
            { tag: "getCities", call: function (o, e) { fias.getCities("g-1", "Моск", o, e) }, path: M(f, "getCities"), body: { "parent_guid": "g-1", "name": "Моск" } },
            { tag: "getHouses", call: function (o, e) { fias.getHouses("g-2", "12", o, e) }, path: M(f, "getHouses"), body: { "parent_guid": "g-2", "number": "12" } },
            { tag: "getRooms", call: function (o, e) { fias.getRooms("g-3", "5", o, e) }, path: M(f, "getRooms"), body: { "parent_guid": "g-3", "flatnumber": "5" } },
        ]
    }

    function test_calls(data) {
        var outcome = awaitCall(data.call)
        compare(outcome.error, undefined)
        compare(outcome.response.method, data.method || "POST")
        compare(outcome.response.path, data.path)
        if (data.body !== undefined)
            compare(JSON.parse(outcome.response.body), data.body)
    }

    function test_synchronous_forms() {
        compare(crypto.getDepartmentCertificateS().response.path,
                "/nuvex/orvo/service/crypto/proto/Crypto?method=getDepartmentCertificate&format=json")
        compare(settingsX.getServiceSettingsS().response.path, "/nuvex/orvo/service/settings/getServiceSettings")
        var books = settingsX.getReferenceBooksS(["a"])
        compare(JSON.parse(books.response.body).refs, ["a"])
        compare(workflowX.modifyExpiresAtS({ "e": 1 }, "ignored").response.path, "/nuvex/orvo/service/workflow/modifyExpiresAt")
    }

    function test_server_information_data() {
        return [
            { tag: "enabled", body: "{\"certificate_issue_enabled\":true}", expected: true },
            { tag: "absent", body: "{\"version\":\"3\"}", expected: false },
            { tag: "empty reply", body: "", expected: false },
        ]
    }

    function test_server_information(data) {
        compare(monitX.certificate_issue_enabled, false)
        var saved = monitX.baseUrl
        // The peer reads its own query; the method query follows it.
        monitX.baseUrl = "/reply?status=200&body=" + encodeURIComponent(data.body) + "&x="
        var outcome = awaitCall(function (o, e) { monitX.getServerInfo(o, e) })
        monitX.baseUrl = saved
        compare(outcome.error, undefined)
        compare(monitX.certificate_issue_enabled, data.expected)
        monitX._certificateIssueEnabled = false
    }

    function test_files_in_memory_and_on_disk() {
        var memory = awaitCall(function (o, e) { files.download("abc", o, e) })
        compare(memory.error, undefined)
        verify(memory.response.byteLength > 0)
        var target = Diskkit.userAppDataFolder + "/download-" + Date.now() + ".bin"
        var onDisk = awaitCall(function (o, e) { files.downloadToFile("abc", target, o, e) })
        compare(onDisk.error, undefined)
        compare(onDisk.args.length, 0)
        verify(Diskkit.readTextFile(target, "utf-8").indexOf("/download/abc") >= 0)
        Diskkit.createTextFile(target, "utf-8", "file body")
        var uploaded = awaitCall(function (o, e) { files.upload(target, o, e) })
        compare(uploaded.response.path, "/upload")
        compare(uploaded.response.body, "file body")
        var uploadedSync = files.uploadSync(target)
        compare(uploadedSync.response.body, "file body")
        var schema = awaitCall(function (o, e) { xsd.download("card.xsd", o, e) })
        verify(schema.response.byteLength > 0)
    }

    function test_fias_version() {
        var saved = fias.baseUrl
        fias.baseUrl = "/reply?status=200&body=" + encodeURIComponent("{\"version\":\"2026.12\"}") + "&x="
        var outcome = awaitCall(function (o, e) { fias.getVersion(o, e) })
        fias.baseUrl = saved
        compare(fias.version, "2026.12")
        compare(outcome.response.version, "2026.12")
        tryVerify(function () { return processLog.text().indexOf("/reply?status=200&body=") >= 0 }, 5000)
    }
}

// The extension's main object. On activation it fills the registry's
// function slots from the application's service wrappers, so that the
// common screens (history, signature check, print forms) reach the
// platform; the documents tab calls the functions below.
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Certkit 1.0 as Certkit
import Tarvik.Nuvex.Orvo.Client 1.0 as Client
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls
import Tarvik.Nuvex.Orvo.Deskextras 1.0 as Deskextras
import Tarvik.Nuvex.Orvo.Deskflows 1.0 as Deskflows
import Tarvik.Nuvex.Orvo.Paperkit 1.0 as PaperkitModule
import Tarvik.Nuvex.Orvo.Viewkit 1.0 as Viewkit

QtObject {
    id: extension

    readonly property string workflowType: "signing"
    // The stamp of the signer of the document being printed.
    property var _stamp: null
    property Component _pinDialog: Component { PinDialog {} }
    // Finds the key container of a certificate in the provider.
    property Certkit.CertInfo _certInfo: Certkit.CertInfo {}
    property Viewkit.HtmlUtils _html: Viewkit.HtmlUtils {}
    property Component _checkDialog: Component { Controls.SignatureValidationDialog {} }
    property Component _historyDialog: Component { Controls.HistoryDialog {} }

    function _services() { return Deskflows.Services }
    function _window() { return Client.App.window }

    Component.onCompleted: {
        var s = Deskflows.Services
        var registry = Deskextras.Extensions
        registry.dataServerProxy = {
            "getWorkflowViews": function (filter, onSuccess, onError) { s.data.getWorkflowViews(filter, onSuccess, onError) }
        }
        registry.fileServerProxy = {
            "download": function (fileId, onSuccess, onError) { s.fileServer.download(fileId, onSuccess, onError) },
            "downloadSync": function (fileId) { return s.fileServer.downloadSync(fileId) },
            "pathById": function (fileId) { return "/download/" + fileId },
            "downloadToFile": function (fileId, filePath, onSuccess, onError) {
                s.fileServer.downloadToFile(fileId, filePath, onSuccess, onError)
            },
            "downloadToFileSync": function (fileId, filePath) { return s.fileServer.downloadToFileSync(fileId, filePath) }
        }
        registry.cryptoServerProxy = {
            "verifyXmlSignatures": function (request, onSuccess, onError) { s.crypto.verifyXmlSignatures(request, onSuccess, onError) },
            "verifyDetachedSignatures": function (request, onSuccess, onError) {
                s.crypto.verifyDetachedSignatures(request, onSuccess, onError)
            },
            // The person's own key, in the local core service.
            "signFile": function (data, signInfo, certInfo, onSuccess, onError) {
                s.clientCrypto.signCms({ "data": data, "attached": false }, onSuccess, onError)
            }
        }
        registry.monitServerProxy = {
            "getWorkflowHistory": function (request, onSuccess, onError) { s.monitX.getWorkflowHistory(request, onSuccess, onError) },
            "getInternalWorkflowHistory": function (request, onSuccess, onError) {
                s.monitX.getInternalWorkflowHistory(request, onSuccess, onError)
            }
        }
        registry.personCanLocalSign = function () { return Client.App.hasPersonLocalKey || Client.App.hasPersonPkiKey }
        // Asked when a screen needs them, never at start.
        registry.getCompanyProfile = function () { return _syncResponse(s.settingsX.getPersonProfileSettingsS()) }
        registry.getOrganizationProfile = function () { return _syncResponse(s.settingsX.getOrganizationProfileS()) }
    }

    function _syncResponse(result) {
        return result && result.success ? result.response : undefined
    }

    // The navigation item: the documents tab comes to the front and reads
    // the list again.
    function showDocuments() {
        var window = _window()
        var tab = window ? window.getUiElement("orvo_signing_tab") : null
        if (!tab)
            return
        window.content.showPage(tab)
        tab.refresh()
    }

    // The documents tab came to the front by its tab button: the navigation
    // shows its item selected too. False when the item was selected already.
    function selectNavigationItem() {
        var window = _window()
        var item = window ? window.getUiElement("orvo_signing_item") : null
        if (!item || item.selected)
            return false
        window.navigation.select(item)
        return true
    }

    function stateText(type, state) {
        var text = Deskextras.Extensions.getStateText(type, state)
        return text !== "" ? text : state
    }

    function typeName(type) {
        var name = Deskextras.Extensions.getWorkflowName(type)
        return name !== "" ? name : type
    }

    // The person's workflows as the platform lists them, newest first, each
    // with its document's title (`title`), which only the workflow's view
    // holds: the views of the whole list are asked at once. Without them the
    // list still shows, untitled.
    function listWorkflows(onSuccess, onError) {
        var payload = Deskflows.Services.auth.tokenPayload
        var filters = payload && payload.pid ? { "person_id": payload.pid } : {}
        Deskflows.Services.monitX.getWorkflows({ "filters": filters, "order_field": "CREATED_AT", "order": "DESC" },
                                               function (reply) {
            // The answer is a message, "{}" for an empty list (the member
            // is left out then); anything else, an empty or unreadable body
            // included, is a fault, never "no documents".
            var list = reply && reply.workflow_info !== undefined ? reply.workflow_info : []
            var readable = typeof reply === "object" && reply !== null && !Array.isArray(reply)
                    && Array.isArray(list) && list.every(function (w) {
                        return w !== null && typeof w === "object" && typeof w.workflow_id === "string"
                    })
            if (!readable) {
                console.info("orvo_signing: an unreadable list of workflows: " + String(JSON.stringify(reply)).substring(0, 200))
                onError({ "message": qsTr("Список документов не прочитан: сервер прислал неверный ответ") })
                return
            }
            if (list.length === 0) {
                onSuccess(list)
                return
            }
            var ids = list.map(function (w) { return w.workflow_id })
            Deskextras.Extensions.dataServerProxy.getWorkflowViews({ "filter": { "workflows_id": ids } }, function (views) {
                var titles = {}
                var all = views && views.views ? views.views : []
                for (var i = 0; i < all.length; ++i) {
                    var view = all[i]
                    var data = view.document && view.document.data ? view.document.data : {}
                    if (view.workflow && data.title !== undefined)
                        titles[view.workflow.id] = String(data.title)
                }
                onSuccess(list.map(function (w) {
                    var titled = Object.assign({}, w)
                    titled.title = titles.hasOwnProperty(w.workflow_id) ? titles[w.workflow_id] : ""
                    return titled
                }))
            }, function (error) {
                console.info("orvo_signing: no titles for the list: " + JSON.stringify(error))
                onSuccess(list)
            })
        }, onError)
    }

    // The enabled types this extension has a form for.
    function creatableTypes(onSuccess, onError) {
        Deskflows.Services.workflow.getEnabledWorkflowTypes(function (reply) {
            var enabled = reply && reply.workflow_types ? reply.workflow_types : []
            onSuccess(enabled.filter(function (type) {
                var description = Deskextras.Extensions.getWorkflowDescription(type)
                return description !== undefined && description.form !== undefined
            }))
        }, onError)
    }

    function formScheme(type) {
        var description = Deskextras.Extensions.getWorkflowDescription(type)
        // The widget writes its controls into the scheme: it gets a copy.
        return description && description.form ? JSON.parse(JSON.stringify(description.form)) : undefined
    }

    function createWorkflow(type, documentData, onSuccess, onError) {
        Deskflows.Services.workflow.createWorkflow({ "workflow_type": type,
                                                     "events": [{ "id": "fill", "document_data": documentData }] },
                                                   onSuccess, onError)
    }

    // The workflow's view at the platform: its document with the signature.
    function loadView(workflowId, onSuccess, onError) {
        Deskextras.Extensions.dataServerProxy.getWorkflowViews({ "filter": { "workflows_id": [workflowId] } }, function (reply) {
            var views = reply && reply.views ? reply.views : []
            if (views.length === 0)
                onError({ "message": qsTr("Документооборот %1 не найден").arg(workflowId) })
            else
                onSuccess(views[0])
        }, onError)
    }

    // Signs with the person's key. The local core service opens the key
    // with its PIN: when it holds none, the PIN is asked first.
    function sign(workflowId, onSuccess, onError) {
        var settings = Deskflows.Services.settings
        settings.getPersonalSettings(function (reply) {
            var personal = reply && reply.settings ? reply.settings : {}
            var key = personal.person_private_key
            if (key && key.has_pk) {
                _sendSign(workflowId, onSuccess, onError)
                return
            }
            if (!key || !key.cert) {
                onError({ "message": qsTr("Сертификат ключа электронной подписи не найден") })
                return
            }
            _certInfo.base64Cert = key.cert
            var found = _certInfo.privateKeyInfo
            if (!found || !found.containerName) {
                onError({ "message": qsTr("Ключ электронной подписи не найден") })
                return
            }
            key.container_name = found.containerName
            key.prov_name = found.provName
            key.prov_type = found.provType
            key.key_spec = found.keySpec
            var dialog = _pinDialog.createObject(_window(), { "containerName": found.containerName })
            if (!dialog) {
                onError({ "message": qsTr("Окно ввода ПИН-кода не создано") })
                return
            }
            dialog.entered.connect(function (pin, keep) {
                key.container_pin = pin
                key.save_container_pin = keep
                settings.setPersonalSettings({ "settings": personal }, function () {
                    key.container_pin = ""
                    dialog.accept()
                    _sendSign(workflowId, onSuccess, onError)
                }, function (error) {
                    key.container_pin = ""
                    dialog.showError(error)
                })
            })
            dialog.rejected.connect(function () { onError(undefined) })
        }, onError)
    }

    function _sendSign(workflowId, onSuccess, onError) {
        Deskflows.Services.workflow.processEvent({ "workflow_id": workflowId, "event": { "id": "sign" } }, function (reply) {
            if (reply && reply.processed)
                onSuccess(reply)
            else
                onError({ "message": qsTr("Документ не подписан: событие не обработано") })
        }, onError)
    }

    function _document(view) {
        return view && view.document ? view.document : {}
    }

    function _text(view) {
        var data = _document(view).data
        return data && data.text !== undefined ? String(data.text) : ""
    }

    function _signatures(view) {
        var data = _document(view).data
        return data && data.signature ? [data.signature] : []
    }

    // The platform checks the document's detached signature; the common
    // dialog shows the result.
    function checkSignature(view, onError) {
        var request = { "files": [{ "id": view.workflow.id, "name": _document(view).data.title || view.workflow.id,
                                    "content": Qt.btoa(_text(view)), "signatures": _signatures(view) }] }
        Deskextras.Extensions.cryptoServerProxy.verifyDetachedSignatures(request, function (reply) {
            var dialog = _checkDialog.createObject(_window())
            if (dialog)
                dialog.viewFileValidationProtocols(reply && reply.protocol ? reply.protocol : [])
        }, function (error) {
            var dialog = _checkDialog.createObject(_window())
            if (dialog)
                dialog.viewError(error && error.message !== undefined ? error.message : "")
            else
                onError(error)
        })
    }

    function showHistory(workflowId) {
        _historyDialog.createObject(_window(), { "workflowId": workflowId })
    }

    // The print form as PDF with the signer's stamp: the signer's
    // certificate comes from the platform's check, its details from the
    // sign service; the file is asked in a save dialog, which offers the
    // document's title as its name. onSaved(path) once it is written.
    function savePrintForm(view, onSaved, onError) {
        var signatures = _signatures(view)
        var print = function () {
            try {
                PaperkitModule.Paperkit.saveToPdf(view.workflow.type, _document(view), onSaved)
            } catch (e) {
                onError(e)
            }
        }
        _stamp = null
        if (signatures.length === 0) {
            print()
            return
        }
        var request = { "files": [{ "id": view.workflow.id, "content": Qt.btoa(_text(view)), "signatures": signatures }] }
        Deskextras.Extensions.cryptoServerProxy.verifyDetachedSignatures(request, function (reply) {
            var protocol = reply && reply.protocol && reply.protocol[0] ? reply.protocol[0] : {}
            var signature = protocol.signatures && protocol.signatures[0] ? protocol.signatures[0] : {}
            if (!signature.certs || signature.certs.length === 0) {
                print()
                return
            }
            Deskflows.Services.sign.getCertInfo(signature.certs[0].cert_base64, function (certReply) {
                _stamp = _stampOf(certReply && certReply.cert_info ? certReply.cert_info : {})
                print()
            }, onError)
        }, onError)
    }

    function _stampOf(info) {
        var subject = info.subject || {}
        var validity = info.validity || {}
        var from = validity.not_before ? validity.not_before.utc_seconds : undefined
        var to = validity.not_after ? validity.not_after.utc_seconds : undefined
        var fio = subject.surname ? subject.surname + (subject.given_name ? " " + subject.given_name : "")
                                  : subject.given_name || ""
        return { "serial": info.serial_number || "", "subjectCompany": subject.organization_name || "",
                 "subjectFio": fio || subject.common_name || "", "dateFrom": Viewkit.Helper.utcToDateString(from),
                 "dateTo": Viewkit.Helper.utcToDateString(to) }
    }

    // Print form sections (named in extension.json).
    function documentHtml(data) {
        var d = data || {}
        // The text as signed: its lines stay lines on paper, empty ones
        // included, and its blanks stay as many as were typed.
        var text = _html.escapeHtml(d.text || "").replace(/\r\n|[\r\n\u2028\u2029]/g, "<br/>")
        // Joined, not put through arg(): a "%1" typed in the title is text.
        return "<p><b>" + _html.escapeHtml(d.title || "") + "</b></p>"
            + "<p style=\"white-space: pre-wrap\">" + text + "</p>"
            + "<p>" + qsTr("Номер заявления:") + " " + _html.escapeHtml(d.order_id || "") + "</p>"
    }

    function signerStamps(data) {
        return _stamp ? [_stamp] : []
    }
}

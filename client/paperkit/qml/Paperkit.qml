// Print forms of workflow documents: the HTML of a type's first print form,
// assembled from its sections, previewed or written as PDF with the
// signers' stamps.
pragma Singleton
import QtQuick 2.7
import Tarvik.Nuvex.Orvo.Report 1.0 as Report
import Tarvik.Nuvex.Orvo.Deskextras 1.0
import Tarvik.Nuvex.Orvo.Viewkit 1.0
import Tarvik.Nuvex.Orvo.Controls 1.0 as Controls

Item {
    id: root

    property bool needDestroy: false
    readonly property alias htmlReport: htmlReport

    Report.HtmlReport {
        id: htmlReport
    }

    Item {
        id: dataViewHolder
    }

    function noPrintForm() {
        return {"message": qsTr("Печатная форма для данного запроса не предусмотрена")}
    }

    function doReport(type, document) {
        htmlReport.html = ""
        var description = Extensions.getWorkflowDescription(type)
        var forms = description ? description.printForms : undefined
        var helper
        try {
            helper = Extensions.getHelper(type)
        } catch (e) {
            throw noPrintForm()
        }
        if (!helper || !forms || forms.length === 0)
            throw noPrintForm()
        var externalId = document ? document.external_id : undefined
        var form = forms[0]
        if (form.type === "HTML_PRINT_FORM") {
            var html = "<h3>%1</h3>%2".arg(description.name)
                .arg(externalId === undefined ? "" : qsTr("№ ") + externalId)
            var certs = []
            var sections = form.sections || []
            var data = document ? document.data : undefined
            for (var i = 0; i < sections.length; ++i) {
                var section = sections[i]
                var sectionData = undefined
                var warning = ""
                if (typeof section.getHtmlCallback === "function") {
                    sectionData = section.getHtmlCallback(data)
                } else if (typeof section.getHtmlCallback === "string") {
                    if (typeof helper[section.getHtmlCallback] === "function")
                        sectionData = helper[section.getHtmlCallback](data)
                    else
                        warning = "функция получения данных задана в extension.json, но не определена в Main.qml"
                } else if (!section.dataView) {
                    warning = "в extension.json не задана функция получения данных или форма получение html"
                } else {
                    var view = Controls.Utils.createObject(Qt.resolvedUrl(section.dataView), dataViewHolder,
                                                           {"visible": false})
                    if (view && typeof view.getHtml === "function")
                        sectionData = view.getHtml(data)
                    else
                        warning = "в extension.json задана неверная форма получения html - отсутствует функция getHtml"
                    if (view)
                        view.destroy()
                }
                if (warning !== "")
                    console.log("Подготовка печатной формы ДО", type + ":", "для секции",
                                "'" + section.title + "'", warning)
                if (section.isCert) {
                    if (sectionData)
                        certs = sectionData
                    else
                        console.log("Подготовка печатной формы ДО", type + ":",
                                    "отсутствуют сертификаты для печатной формы")
                } else {
                    html += "<h3>%1</h3>%2".arg(section.title).arg(Helper.valueOr(sectionData, ""))
                }
            }
            htmlReport.certsInfo = certs
            htmlReport.html = html
        }
        if (needDestroy && helper.destroy)
            helper.destroy()
        return htmlReport
    }

    function printWorkflow(type, document) {
        var report = doReport(type, document)
        if (report.html !== "")
            report.showPreview()
    }

    // The file is asked from the person in a save dialog, in the folder of
    // the last file dialog (else the person's documents folder), offering
    // the document's title (else the form's name) as the file's name.
    // onSaved(path), when given, learns where the file went.
    function saveToPdf(type, document, onSaved) {
        var report = doReport(type, document)
        if (report.html === "")
            return
        PaperkitCpp.askPdfPath(Controls.Utils.lastFileFolder, _fileName(type, document), function (path) {
            if (path === "")
                return
            // The report still holds the form that asked for the file.
            htmlReport.saveToPdf(_fileUrl(path))
            Controls.Utils.lastFileFolder = _fileUrl(path.substring(0, path.lastIndexOf("/")))
            if (typeof onSaved === "function")
                onSaved(path)
        })
    }

    function _fileName(type, document) {
        var data = document && document.data ? document.data : {}
        if (typeof data.title === "string" && data.title.trim() !== "")
            return data.title
        var description = Extensions.getWorkflowDescription(type)
        var name = description && description.name ? String(description.name) : ""
        if (document && document.external_id !== undefined && document.external_id !== null)
            name += " " + document.external_id
        return name
    }

    function _fileUrl(path) {
        return "file://" + path.split("/").map(encodeURIComponent).join("/")
    }

    function doPdfWithCertStamp(fileUrl, html, certInfo) {
        htmlReport.html = html
        htmlReport.certsInfo = [certInfo]
        htmlReport.saveToPdf(fileUrl)
    }
}

import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Paperkit 1.0
import Tarvik.Nuvex.Orvo.Deskextras 1.0
import Tarvik.Nuvex.Orvo.Diskkit 1.0 as DiskkitModule

TestCase {
    name: "Paperkit"

    property int layout: 0

    // The helper object of the test extension: the section functions that
    // extension.json names.
    readonly property string mainQml: "import QtQuick 2.15\nQtObject {\n"
        + " function a(data) { return 'x' }\n"
        + " function b(data) { return undefined }\n"
        + " function certs(data) { return data.certs }\n}\n"

    // Loads a fresh folder of extensions into the registry: one per entry of
    // `workflows` (the extension "orvo_<type>" contributing that workflow),
    // each with the helper above unless `withoutMain` names it.
    function load(workflows, withoutMain) {
        var folder = testDir + "/extensions-" + (++layout)
        verify(Diskkit.createDir(folder))
        for (var type in workflows) {
            var name = "orvo_" + type
            var sub = folder + "/" + name
            verify(Diskkit.createDir(sub))
            var descriptor = { "name": name,
                               "contributes": { "orvo_basic:workflows": [Object.assign({ "type": type }, workflows[type])] } }
            if ((withoutMain || []).indexOf(type) < 0) {
                descriptor.main = "Main.qml"
                verify(Diskkit.createTextFile(sub + "/Main.qml", "utf-8", mainQml))
            }
            verify(Diskkit.createTextFile(sub + "/extension.json", "utf-8", JSON.stringify(descriptor)))
        }
        Extensions.loadDescriptors(folder)
    }

    function describe(sections, extraForms) {
        var forms = [{"type": "HTML_PRINT_FORM", "sections": sections}]
        load({"wf": {"name": "Заявление", "printForms": forms.concat(extraForms || [])}})
    }

    function test_sections_build_the_html() {
        describe([{"title": "A", "getHtmlCallback": "a"},
                  {"title": "B", "getHtmlCallback": "b"},
                  {"title": "C", "dataView": Qt.resolvedUrl("SectionView.qml").toString()},
                  {"title": "D"}],
                 [{"type": "HTML_PRINT_FORM", "sections": [{"title": "ignored"}]}])
        // A callback may also be a function an extension put into its description.
        Extensions.getWorkflowDescription("wf").printForms[0].sections[3].getHtmlCallback = function (data) {
            return "y" + data.value
        }
        var report = Paperkit.doReport("wf", {"external_id": 17, "data": {"value": 5}})
        compare(report.html, "<h3>Заявление</h3>№ 17<h3>A</h3>x<h3>B</h3><h3>C</h3><p>из формы: 5</p><h3>D</h3>y5")
        compare(report.certsInfo.length, 0)
    }

    // The name the save dialog offers: the document's title, else the
    // form's name with the document's number.
    function test_offered_file_name_data() {
        return [
            { tag: "title", document: {"external_id": 17, "data": {"title": "Договор № 5"}}, name: "Договор № 5" },
            { tag: "blank title", document: {"external_id": 17, "data": {"title": "  "}}, name: "Заявление 17" },
            { tag: "no title", document: {"data": {}}, name: "Заявление" },
            { tag: "no document", document: undefined, name: "Заявление" }
        ]
    }

    function test_offered_file_name(row) {
        describe([])
        compare(Paperkit._fileName("wf", row.document), row.name)
    }

    function test_faulty_sections_keep_their_heading() {
        describe([{"title": "named", "getHtmlCallback": "absent"},
                  {"title": "none"},
                  {"title": "view", "dataView": Qt.resolvedUrl("NoHtmlView.qml").toString()}])
        compare(Paperkit.doReport("wf", {"data": {}}).html, "<h3>Заявление</h3><h3>named</h3><h3>none</h3><h3>view</h3>")
    }

    function test_certificate_section() {
        describe([{"title": "Подписи", "getHtmlCallback": "certs", "isCert": true}])
        var certs = [{"serial": "1"}, {"serial": "2"}, {"serial": "3"}]
        var report = Paperkit.doReport("wf", {"data": {"certs": certs}})
        compare(report.certsInfo.length, 3)
        compare(report.html, "<h3>Заявление</h3>")
        compare(Paperkit.doReport("wf", {"data": {"certs": null}}).certsInfo.length, 0)
    }

    function test_no_print_form() {
        // "wf" has an empty list of print forms, "other" none at all (and no
        // helper object), "unknown" no extension.
        load({"wf": {"name": "x", "printForms": []}, "other": {"name": "y"}}, ["other"])
        var messages = []
        for (var type of ["wf", "other", "unknown"]) {
            try {
                Paperkit.doReport(type, {})
            } catch (e) {
                messages.push(e.message)
            }
        }
        compare(messages, ["Печатная форма для данного запроса не предусмотрена",
                           "Печатная форма для данного запроса не предусмотрена",
                           "Печатная форма для данного запроса не предусмотрена"])
    }

    function test_another_form_type_gives_no_html() {
        load({"wf": {"name": "x", "printForms": [{"type": "XSLT"}]}})
        compare(Paperkit.doReport("wf", {}).html, "")
    }

    function test_pdf_with_one_stamp() {
        var url = "file://" + testDir + "/stamp"
        Paperkit.doPdfWithCertStamp(url, "<p>Текст</p>", {"serial": "AB", "subjectCompany": "ООО"})
        verify(testFiles.exists(testDir + "/stamp.pdf"))
        verify(testFiles.pdfText(testDir + "/stamp.pdf").indexOf("ДОКУМЕНТ ПОДПИСАН ЭЛЕКТРОННОЙ ПОДПИСЬЮ") >= 0)
    }
}

import QtQuick 2.15
import QtTest 1.2
import Tarvik.Nuvex.Orvo.Paperkit 1.0
import Tarvik.Nuvex.Orvo.Deskextras 1.0

TestCase {
    name: "Paperkit"

    function describe(sections, extraForms) {
        var forms = [{"type": "HTML_PRINT_FORM", "sections": sections}]
        Extensions.descriptions = {"wf": {"name": "Заявление", "printForms": forms.concat(extraForms || [])}}
        Extensions.helpers = {"wf": {"certs": function(data) { return data.certs }}}
    }

    function test_sections_build_the_html() {
        describe([{"title": "A", "getHtmlCallback": function(data) { return "x" }},
                  {"title": "B", "getHtmlCallback": function(data) { return undefined }},
                  {"title": "C", "dataView": Qt.resolvedUrl("SectionView.qml")}],
                 [{"type": "HTML_PRINT_FORM", "sections": [{"title": "ignored"}]}])
        var report = Paperkit.doReport("wf", {"external_id": 17, "data": {"value": 5}})
        compare(report.html, "<h3>Заявление</h3>№ 17<h3>A</h3>x<h3>B</h3><h3>C</h3><p>из формы: 5</p>")
        compare(report.certsInfo.length, 0)
    }

    function test_faulty_sections_keep_their_heading() {
        describe([{"title": "named", "getHtmlCallback": "absent"},
                  {"title": "none"},
                  {"title": "view", "dataView": Qt.resolvedUrl("NoHtmlView.qml")}])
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
        Extensions.descriptions = {"wf": {"name": "x", "printForms": []}, "other": {"name": "y"}}
        Extensions.helpers = {"wf": {}}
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
        Extensions.descriptions = {"wf": {"name": "x", "printForms": [{"type": "XSLT"}]}}
        Extensions.helpers = {"wf": {}}
        compare(Paperkit.doReport("wf", {}).html, "")
    }

    function test_pdf_with_one_stamp() {
        var url = "file://" + testDir + "/stamp"
        Paperkit.doPdfWithCertStamp(url, "<p>Текст</p>", {"serial": "AB", "subjectCompany": "ООО"})
        verify(testFiles.exists(testDir + "/stamp.pdf"))
        verify(testFiles.pdfText(testDir + "/stamp.pdf").indexOf("ДОКУМЕНТ ПОДПИСАН ЭЛЕКТРОННОЙ ПОДПИСЬЮ") >= 0)
    }
}

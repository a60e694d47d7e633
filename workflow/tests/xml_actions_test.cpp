// The XML actions through definitions (one template, rows of expression and
// outcome), the sharing rules of document and element values, schema
// validation and stylesheets from files, and hostile input.
#include "workflow/xml_actions.h"

#include "action_rows.h"

#include "../../xml_document/tests/hostile_documents.h"
#include "testing/peer.h"
#include "utils/base64.h"
#include "utils/file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nuvex::orvo::workflow::test {
namespace {

// Prefixes declared on inner elements, a default namespace, mixed content.
const std::string kMessage = R"(<?xml version="1.0" encoding="utf-8"?>
<env:Envelope xmlns:env="http://schemas.xmlsoap.org/soap/envelope/">
  <env:Body>
    <ns2:Request xmlns:ns2="urn:types:1.1" Id="r1">
      <Data xmlns="urn:data"><Name>Иван</Name><Code a="1" b="">42</Code><!-- c --></Data>
      <Plain>text<b>bold</b>tail</Plain>
      <Item>1</Item><Item>2</Item><Item>3</Item>
    </ns2:Request>
    <d:Other xmlns:d="urn:data"/>
  </env:Body>
</env:Envelope>)";

std::string parse(const std::string& xml) {
    return "<parse_xml><bytes>" + cdata(xml) + "</bytes></parse_xml>";
}
// The message as the variable m, then `body`.
std::string withMessage(const std::string& body, const std::string& xml = kMessage) {
    return "<sequence><var name='m'><value>" + parse(xml) + "</value></var>" + body + "</sequence>";
}
std::string value(const std::string& xpath, const std::string& extra = "") {
    return withMessage("<xpath_value_request xml='${m}'" + extra + "><xpath>" + cdata(xpath) +
                       "</xpath></xpath_value_request>");
}
std::string element(const std::string& xpath, const std::string& extra = "") {
    return withMessage("<xpath_element_request xml='${m}'" + extra + "><xpath>" + cdata(xpath) +
                       "</xpath></xpath_element_request>");
}

TEST(XmlActionsTest, ParseAndSerialise) {
    RowRunner runner;
    const std::string small = "<a>\n  <!-- kept -->\n  <b x=\"1\">т</b>\n</a>";
    runner.expectRows({
        {"<parse_xml bytes=''/>", "!xml:1"},
        {parse("<?xml version='1.0'?>"), "!xml:1"},
        {parse("<a/><b/>"), "!xml:1"},
        {parse("<a><b></a>"), "!xml:1"},
        {parse("<a>"), "!xml:1"},
        {parse("text"), "!xml:1"},
        {parse(small), small},
        // Whitespace and comments come back; the declaration names utf-8.
        {"<xml_bytes><xml>" + parse(small) + "</xml></xml_bytes>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>" + small},
        {"<xml_bytes encoding='cp1251'><xml>" + parse("<a/>") + "</xml></xml_bytes>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?><a/>"},
        {"<xml_bytes encoding='UTF-16'><xml>" + parse("<a/>") + "</xml></xml_bytes>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?><a/>"},
        {"<xml_bytes encoding='WINDOWS-1251'><xml>" + parse("<a>b</a>") + "</xml></xml_bytes>",
         "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"no\" ?><a>b</a>"},
        {"<xml_bytes xml=''/>", "!workflow:21 xml"},
        {"<xml_bytes xml='text'/>", "!aw:1"},
        {"<parse_xml bytes='i{5}'/>", "!aw:1"},
        // A copy of the element tree only: no comment or doctype outside it.
        {withMessage("<xml_document_from_element><root><xpath_element_request xml='${m}' xpath='//b'/>"
                     "</root></xml_document_from_element>",
                     "<!DOCTYPE a><!-- out --><?pi x?><a><b y='2'>v<c/></b></a>"),
         "<b y=\"2\">v<c/></b>"},
        {"<xml_document_from_element root=''/>", "!workflow:21 root"},
        {withMessage("<xml_document_from_element><root><xpath_element_request xml='${m}' "
                     "xpath='//Item/text()'/></root></xml_document_from_element>"),
         "!workflow:21 root"},
        // Prefixes declared above the element are not carried along.
        {withMessage("<xpath_value_request xpath='count(//ns2:x)'><xml><xml_document_from_element><root>"
                     "<xpath_element_request xml='${m}' xpath='//Item'/></root></xml_document_from_element>"
                     "</xml></xpath_value_request>"),
         "!xml:3"},
    });
}

TEST(XmlActionsTest, Windows1251ReadsAndWrites) {
    // "Привет" in windows-1251, declared as such.
    const std::string declared =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xcf\xf0\xe8\xe2\xe5\xf2</a>";
    RowRunner runner;
    const auto base64 = toBase64(declared);
    const std::string document =
        "<parse_xml><bytes><from_base64 base64='" + base64 + "'/></bytes></parse_xml>";
    const auto outcomes = runner.evaluate({
        "<xpath_value_request xpath='/a/text()'><xml>" + document + "</xml></xpath_value_request>",
        "<xml_bytes encoding='Windows-1251'><xml>" + document + "</xml></xml_bytes>",
    });
    EXPECT_EQ(outcomes[0], "Привет");
    // The serialiser's bytes are what iconv makes of the UTF-8 text.
    const auto converted = ::nuvex::orvo::testing::runPeer(
        {"iconv", "-f", "UTF-8", "-t", "WINDOWS-1251"},
        peerInput("<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"no\" ?><a>Привет</a>"));
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_EQ(outcomes[1], converted.out);
}

TEST(XmlActionsTest, Queries) {
    RowRunner runner;
    runner.expectRows({
        {value("//Plain"), ""},
        {value("//Plain/text()"), "text"},
        {value("string(//Plain)"), "textboldtail"},
        {value("/env:Envelope/env:Body/ns2:Request/text()"), "\n      "},
        {value("count(//Item)"), "!other xpath:count(//Item) unknown result type"},
        {value("string(count(//Item))"), "3"},
        {value("//ns2:Request/@Id"), "r1"},
        {value("//Item = 2"), "true"},
        {value("//Nothing"), ""},
        {value("//comment()"), " c "},
        // d: is declared on a sibling, not an ancestor.
        {value("//d:Name/text()"), "Иван"},
        {value("//undeclared:Name"), "!xml:3"},
        {value("//Name"), ""},
        {value("//*[local-name()='Name']/text()"), "Иван"},
        {value("//["), "!xml:3"},
        {value("nosuch()"), "!xml:3"},
        {withMessage("<xpath_value_request xml='' xpath='1'/>"), "!workflow:21 xml"},
        // Relative to the context element; absolute paths from the root all the same.
        {withMessage("<var name='c'><value><xpath_element_request xml='${m}' xpath='//Plain'/></value></var>"
                     "<xpath_value_request xml='${m}' xpath='b/text()' context_element='${c}'/>"),
         "bold"},
        {withMessage("<var name='c'><value><xpath_element_request xml='${m}' xpath='//Plain'/></value></var>"
                     "<xpath_value_request xml='${m}' xpath='string(/*/*/*/@Id)' context_element='${c}'/>"),
         "r1"},
        {withMessage("<var name='c'><value><xpath_element_request xml='${m}' xpath='//Plain'/></value></var>"
                     "<xpath_value_request xpath='b/text()' context_element='${c}'><xml>" +
                     parse("<x/>") + "</xml></xpath_value_request>"),
         "!workflow:21 context_element"},
        {withMessage("<var name='c'><value><xpath_element_request xml='${m}' xpath='//Plain'/></value></var>"
                     "<xml_find_first_element xml='' name='b' context_element='${c}'/>"),
         "<b>"},
        {withMessage("<var name='c'><value><xpath_element_request xml='${m}' xpath='//Item/text()'/></value>"
                     "</var><xml_find_first_element xml='${m}' name='b' context_element='${c}'/>"),
         "!workflow:21 context_element"},
        {element("//Item", " index='1'"), "<Item>"},
        {element("//Item", " index='3'"), "<null element>"},
        {element("//Item", " index='-1'"), "<null element>"},
        {element("//Item"), "<Item>"},
        {element("//@Id"), "<null element>"},
        {element("//Item/text()"), "#text(1)"},
        {element("count(//Item)"), "!xml:3"},
        {withMessage("<enum_xml_elements xml='${m}' xpath='//Item'/>"), "enum(<Item>,<Item>,<Item>)"},
        {withMessage("<enum_xml_elements xml='${m}' xpath='//Nothing'/>"), "enum()"},
        {withMessage("<enum_xml_elements xml='${m}' xpath='1'/>"), "!xml:3"},
        {withMessage("<xml_find_first_element xml='${m}' name='env:Envelope'/>"), "<null element>"},
        {withMessage("<xml_find_first_element xml='${m}' name='env:Body'/>"), "<env:Body>"},
        {withMessage("<xml_find_first_element xml='${m}' name='Name' ns='urn:data'/>"), "<Name>"},
        {withMessage("<xml_find_first_element xml='${m}' name='d:Other' ns='urn:data'/>"), "<null element>"},
        {withMessage("<xml_find_first_element xml='${m}' name='*' ns='urn:data'/>"), "<Data>"},
        {withMessage("<xml_find_first_element xml='' name='a'/>"), "!workflow:21 xml"},
        {withMessage("<xml_has_element xml='${m}' name='Item'/>"), "true"},
        {withMessage("<xml_has_element xml='${m}' name='Item' xpath='//Nothing'/>"), "false"},
        {withMessage("<xml_has_element xml='${m}' xpath='//@Id'/>"), "false"},
        {withMessage("<xml_has_element xml='${m}' xpath='//Item/text()'/>"), "true"},
        {withMessage("<xml_has_element xml='${m}' xpath='true()'/>"), "!xml:3"},
        {withMessage("<xml_has_element xml='' xpath='//a'/>"), "!workflow:21 xml"},
        {"<is_empty_xml_element element=''/>", "true"},
        {withMessage("<is_empty_xml_element><element><xml_find_first_element xml='${m}' name='Other'/>"
                     "</element></is_empty_xml_element>"),
         "true"},
        {withMessage("<is_empty_xml_element><element><xml_find_first_element xml='${m}' name='Item'/>"
                     "</element></is_empty_xml_element>"),
         "false"},
        {withMessage("<get_xml_element_attribute name='b'><element><xml_find_first_element xml='${m}' "
                     "name='Code'/></element></get_xml_element_attribute>"),
         ""},
        {withMessage("<has_xml_element_attribute name='b'><element><xml_find_first_element xml='${m}' "
                     "name='Code'/></element></has_xml_element_attribute>"),
         "true"},
        {withMessage("<has_xml_element_attribute name='c'><element><xml_find_first_element xml='${m}' "
                     "name='Code'/></element></has_xml_element_attribute>"),
         "false"},
        {"<get_xml_element_attribute element='' name='a'/>", ""},
        {"<has_xml_element_attribute element='' name='a'/>", "false"},
        {withMessage("<has_xml_element_attribute name='a'><element><xpath_element_request xml='${m}' "
                     "xpath='//Item/text()'/></element></has_xml_element_attribute>"),
         "false"},
        {withMessage("<get_xml_element_text_content><element><xml_find_first_element xml='${m}' "
                     "name='Plain'/></element></get_xml_element_text_content>"),
         "textboldtail"},
        {"<get_xml_element_text_content element=''/>", ""},
    });
}

// At the parser's depth bound, documents are parsed, serialised, queried,
// copied and edited inside a workflow's coroutine without running out of
// stack; deeper ones built by editing fail to serialise instead.
TEST(XmlActionsTest, DeepDocumentsAtTheBoundWorkInWorkflows) {
    RowRunner runner;
    const std::string deep = xml::testing::nested(xml::kDefaultMaxElementDepth);
    const auto outcomes = runner.evaluate({
        withMessage("<xml_bytes xml='${m}'/>", deep),
        withMessage("<xpath_value_request xml='${m}' xpath='string(count(//a))'/>", deep),
        withMessage("<get_xml_element_text_content><element><xml_find_first_element xml='${m}' name='a'/>"
                    "</element></get_xml_element_text_content>",
                    deep),
        withMessage(
            "<xml_bytes><xml><xml_document_from_element><root>"
            "<xpath_element_request xml='${m}' xpath='/a/a'/></root></xml_document_from_element></xml>"
            "</xml_bytes>",
            deep),
        withMessage(
            "<var name='e'><value><xpath_element_request xml='${m}' xpath='//a[not(a)]'/></value></var>"
            "<var name='b'><value><append_child_xml_element xml='${m}' parent_element='${e}' name='b'/>"
            "</value></var><append_child_xml_element xml='${m}' parent_element='${b}' name='c'/>"
            "<xml_bytes xml='${m}'/>",
            deep),
        // Printed in a workflow, these once ran the coroutine off its stack.
        withMessage("<xml_bytes xml='${m}'/>", xml::testing::nested(2048)),
        withMessage("<xml_bytes xml='${m}'/>", xml::testing::nested(100000)),
        withMessage("<xml_bytes xml='${m}'/>", xml::testing::nested(1200)),
    });
    EXPECT_NE(outcomes[0].find(deep), std::string::npos);
    EXPECT_EQ(outcomes[1], std::to_string(xml::kDefaultMaxElementDepth));
    EXPECT_EQ(outcomes[2], "x");
    EXPECT_NE(outcomes[3].find(xml::testing::nested(xml::kDefaultMaxElementDepth - 1)), std::string::npos);
    EXPECT_EQ(outcomes[4], "!xml:2");
    for (std::size_t i = 5; i < outcomes.size(); ++i) EXPECT_EQ(outcomes[i], "!xml:1") << i;
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test

// The XML actions through definitions (one template, rows of expression and
// outcome), the sharing rules of document and element values, schema
// validation and stylesheets from files, and hostile input.
#include "workflow/xml_actions.h"

#include "action_rows.h"

#include "../../xml_document/tests/hostile_documents.h"
#include "../../xml_document/tests/loopback_listener.h"
#include "testing/peer.h"
#include "utils/base64.h"
#include "utils/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace nuvex::orvo::workflow::test {
namespace {

// Prefixes declared on inner elements, a default namespace, mixed content.
const std::string kMessage = R"x(<?xml version="1.0" encoding="utf-8"?>
<env:Envelope xmlns:env="http://schemas.xmlsoap.org/soap/envelope/">
  <env:Body>
    <ns2:Request xmlns:ns2="urn:types:1.1" Id="r1">
      <Data xmlns="urn:data"><Name>Иван</Name><Code a="1" b="">42</Code><!-- c --></Data>
      <Plain>text<b>bold</b>tail</Plain>
      <Item>1</Item><Item>2</Item><Item>3</Item>
    </ns2:Request>
    <d:Other xmlns:d="urn:data"/>
  </env:Body>
</env:Envelope>)x";

// The XML goes through cdata() because the definition around it is XML too; pasted in raw, its
// tags would become part of the definition.
std::string parse(const std::string& xml) {
    return "<parse_xml><bytes>" + cdata(xml) + "</bytes></parse_xml>";
}
// The message as the variable m, then `body`.
std::string withMessage(const std::string& body, const std::string& xml = kMessage) {
    // The variable is set before the body runs, so each ${m} in the body means one and the same
    // parsed document. Rows that edit through one reference and read through another depend on
    // that. The sequence yields what its last action yields, so the body must end with the action
    // whose result the row checks.
    return "<sequence><var name='m'><value>" + parse(xml) + "</value></var>" + body + "</sequence>";
}
// The expression travels as a child element and not as an attribute, since many expressions hold
// apostrophes, as in local-name()='Name', which would end a single-quoted attribute.
std::string value(const std::string& xpath, const std::string& extra = "") {
    return withMessage("<xpath_value_request xml='${m}'" + extra + "><xpath>" + cdata(xpath) +
                       "</xpath></xpath_value_request>");
}
// The extra text is pasted straight into the opening tag, so it has to start with a blank, as "
// index='1'" does; without it the new attribute would run into the closing quote of xml.
std::string element(const std::string& xpath, const std::string& extra = "") {
    return withMessage("<xpath_element_request xml='${m}'" + extra + "><xpath>" + cdata(xpath) +
                       "</xpath></xpath_element_request>");
}

// An outcome that begins with "!" is an expected failure, written as category and code, and for a
// bad argument also its name. Empty input, a bare declaration, two roots, mismatched or unclosed
// tags and plain text all share the one parse failure, xml:1.
TEST(XmlActionsTest, ParseAndSerialise) {
    RowRunner runner;
    // The sample holds line breaks, indents, a comment and a Cyrillic letter, so a round trip that
    // trims blanks, drops comments or mixes up encodings shows as a difference.
    const std::string small = "<a>\n  <!-- kept -->\n  <b x=\"1\">т</b>\n</a>";
    // Encoding names are matched without regard to case, and "WINDOWS-1251" comes back in lower
    // case. The names cp1251 and UTF-16 do not fail but give utf-8 output. An empty xml argument
    // is reported by its name, while a value of the wrong type, such as a string for a document or
    // an integer for bytes, gives aw:1. A text node cannot become the root of a new document,
    // hence the failure for //Item/text().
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

// Covers both directions of the one legacy encoding: bytes in windows-1251 must come out of a
// query as UTF-8, and the same document must be written back as windows-1251.
TEST(XmlActionsTest, Windows1251ReadsAndWrites) {
    // "Привет" in windows-1251, declared as such.
    const std::string declared =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xcf\xf0\xe8\xe2\xe5\xf2</a>";
    RowRunner runner;
    // In windows-1251 these letters are single bytes that do not form valid UTF-8, so they cannot
    // stand in the definition's text. Base64 carries them through unchanged, and from_base64
    // restores them before the parser reads the declared encoding.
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
    // Stops here if iconv failed, since comparing with its partial or empty output would blame the
    // serialiser for a problem of the tool.
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    // Compares whole outputs byte for byte, so the declaration counts as well as the text: the
    // lower-case encoding name and standalone="no" must match exactly.
    EXPECT_EQ(outcomes[1], converted.out);
}

// A value request takes the first node's own value. An element has none, so //Plain gives an empty
// string while //Plain/text() gives "text", and string(//Plain) joins the text below it to
// "textboldtail". A boolean comes back as "true", but a bare number is refused, which is why
// counts are wrapped in string().
TEST(XmlActionsTest, Queries) {
    // Prefixes in an expression are resolved from declarations found in the document, even on a
    // sibling: d: finds Name, which itself uses urn:data as its default namespace. An unknown
    // prefix is an error and not an empty result. An unprefixed name means no namespace in XPath
    // 1.0, so //Name finds nothing.
    RowRunner runner;
    // Indexes count from zero: with three items, index 1 is the second and index 3 gives a null
    // element, as does -1. The name search looks below the root, so env:Envelope is not found but
    // env:Body is. Without ns the name must match as written, prefix included; with ns it is the
    // local name. When xml_has_element gets both name and xpath, xpath decides. Reading an
    // attribute gives "" for an empty one and for a null element, so the has_ action is needed to
    // tell them apart.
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

// Wraps the markup of one root element. Building the document is the step that makes real nodes
// from the described elements, so errors in names and namespaces surface in rows that go through
// here.
std::string build(const std::string& root) {
    return "<xml_document><root>" + root + "</root></xml_document>";
}
// The second argument is markup for the element's body, placed before child_elements, not
// attributes for its tag. The Building test uses it to add a text_content beside the children and
// to check that the text comes first: "<a>t<b/><c/></a>".
std::string withChildren(const std::string& children, const std::string& attributes = "") {
    return "<xml_element name='a'>" + attributes + "<child_elements><xml_elements>" + children +
           "</xml_elements></child_elements></xml_element>";
}
// The attributes need the xml_attributes list around them even when there is just one; a row in
// the Building test gives a single xml_attribute directly and expects a type failure.
std::string withAttributes(const std::string& attributes) {
    return "<xml_element name='a'><attributes><xml_attributes>" + attributes +
           "</xml_attributes></attributes></xml_element>";
}

// Text content may be an integer or a boolean, which become "42" and "true", but a uuid is refused
// with aw:1. Markup characters in text are escaped on output, so the result can be parsed again.
TEST(XmlActionsTest, Building) {
    // For an attribute, a prefix without a namespace is ignored, and a namespace without a prefix
    // gives a plain attribute that /a/@x still finds. When the name carries its own prefix, as p:x
    // does, that one beats the prefix argument. A repeated name keeps the last value, so 1 then 2
    // gives x="2". Entries of the list that are not attributes, such as a nested list or a string,
    // are skipped without an error.
    RowRunner runner;
    // A child without a namespace under a parent that has one is written with xmlns="", so it does
    // not slip into the parent's namespace. A prefix without a namespace fails on the root with
    // xml:2 but is dropped on a child. An imported element works as a child and not as the root,
    // and brings its namespace declarations along. One element value used twice gives two separate
    // copies, "<a><c>1</c><c>1</c></a>".
    runner.expectRows({
        {build("<xml_element name='a' text_content='i{42}'/>"), "<a>42</a>"},
        {build("<xml_element name='a' text_content='b{true}'/>"), "<a>true</a>"},
        {build("<xml_element name='a'><text_content><generate_random_uuid/></text_content></xml_element>"),
         "!aw:1"},
        {build("<xml_element name='a' text_content='&lt;&amp;&gt;'/>"), "<a>&lt;&amp;&gt;</a>"},
        {build("<xml_element name='a' ns='urn:x' prefix='p'/>"), "<p:a xmlns:p=\"urn:x\"/>"},
        {"<xpath_value_request xpath='name(/p:a)'><xml>" +
             build("<xml_element name='a' ns='urn:x' prefix='p'/>") + "</xml></xpath_value_request>",
         "p:a"},
        {build(withAttributes("<xml_attribute name='x' prefix='q' value='1'/>")), "<a x=\"1\"/>"},
        {build(withAttributes("<xml_attribute name='p:x' ns='urn:y' prefix='q' value='1'/>")),
         "<a xmlns:p=\"urn:y\" p:x=\"1\"/>"},
        {build(withAttributes("<xml_attribute name='x' ns='urn:y' prefix='q' value='1'/>")),
         "<a xmlns:q=\"urn:y\" q:x=\"1\"/>"},
        {build(withAttributes("<xml_attribute name='x' ns='urn:y' value='1'/>")), "<a x=\"1\"/>"},
        {"<xpath_value_request xpath='string(/a/@x)'><xml>" +
             build(withAttributes("<xml_attribute name='x' ns='urn:y' value='1'/>")) +
             "</xml></xpath_value_request>",
         "1"},
        {build(withAttributes("<xml_attribute name='x' value='1'/><xml_attribute name='x' value='2'/>")),
         "<a x=\"2\"/>"},
        {build(withAttributes("<xml_attribute name='x' value='1'/><xml_attributes><xml_attribute name='y'/>"
                              "</xml_attributes>")),
         "<a x=\"1\"/>"},
        {build(withAttributes("<collection><xml_attribute name='x'/><to_string value='t'/></collection>")),
         "<a x=\"\"/>"},
        {build("<xml_element name='a'><attributes><xml_attribute name='x'/></attributes></xml_element>"),
         "!aw:1"},
        {build("<xml_element name='a' ns='urn:x'><child_elements><xml_elements><xml_element name='b'/>"
               "</xml_elements></child_elements></xml_element>"),
         "<a xmlns=\"urn:x\"><b xmlns=\"\"/></a>"},
        {build("<xml_element name='a' prefix='p'/>"), "!xml:2"},
        {build(withChildren("<xml_element name='b' prefix='p'/>")), "<a><b/></a>"},
        {build(withChildren("<xml_element name='b'/><xml_element name='c'/>",
                            "<text_content>t</text_content>")),
         "<a>t<b/><c/></a>"},
        {build(withChildren("<xml_element name='p:x'/>")), "!xml:1"},
        {build("<xml_element name='a b'/>"), "!xml:2"},
        {"<xml_document/>", "!workflow:21 root"},
        {build("<import_xml_element><xml>" + parse("<r x='1'><s>t</s></r>") + "</xml></import_xml_element>"),
         "!xml:2"},
        {build(withChildren("<import_xml_element><xml>" + parse("<r xmlns:u='urn:u' x='1'><u:s>t</u:s></r>") +
                            "</xml></import_xml_element>")),
         "<a><r x=\"1\" xmlns:u=\"urn:u\"><u:s>t</u:s></r></a>"},
        {build(withChildren("<import_xml_element xml=''/>")), "!xml:2"},
        {"<sequence><var name='c'><value><xml_element name='c' text_content='1'/></value></var>" +
             build(withChildren("<get_var name='c'/><collection><get_var name='c'/></collection>")) +
             "</sequence>",
         "<a><c>1</c><c>1</c></a>"},
        // Made before "xml_document", a change of the source is in the copy;
        // made after, it is not.
        {withMessage("<var name='d'><value>" + build(withChildren("<import_xml_element xml='${m}'/>")) +
                         "</value></var><set_attribute name='late' value='1'><context_element>"
                         "<xml_find_first_element xml='${m}' name='Item'/></context_element></set_attribute>"
                         "<xpath_value_request xml='${d}' xpath='string(count(//@late))'/>",
                     "<r><Item/></r>"),
         "0"},
    });
}

std::string first(const std::string& name) {
    return "<xml_find_first_element xml='${m}' name='" + name + "'/>";
}
// Runs `edit` over the document `xml`, then shows the document.
std::string edited(const std::string& xml, const std::string& edit) {
    // Reading the variable again after the edit proves that the document itself was changed, not a
    // copy. If the edit fails, the row shows the failure and no document, so the row that checks
    // an untouched document after an error catches the error first.
    return withMessage(edit + "<get_var name='m'/>", xml);
}

// Setting an attribute adds it or replaces the old value, and leaving out the value gives an empty
// one. Integers become text, as in x="7", while a uuid is refused. A missing context element and a
// text node used as one give the same failure, workflow:21 with the argument's name.
TEST(XmlActionsTest, Editing) {
    // Inserting after an element means before the next element sibling, or at the end of the
    // parent when there is none. So "<a/> <!--c--><b/>" takes the new node after the comment,
    // right in front of b. Inserting before puts it directly in front of the given node, which may
    // be a text node there but not for the after form. The root takes no siblings, in either form.
    RowRunner runner;
    // Setting text content removes the children too: "t<b/>" becomes "n", and without a value the
    // element stays as "<a></a>". A failed append leaves the tree as it was. Parent and sibling
    // must belong to the document passed as xml; an element of another document is refused. Unlike
    // xml_element, the append action takes no integer as text. In the last row "10" is two answers
    // joined: the shared value sees one z attribute, "1", and the copy counts "0".
    runner.expectRows({
        {edited("<r><a/></r>", "<set_attribute name='x' value='i{7}'><context_element>" + first("a") +
                                   "</context_element></set_attribute>"),
         "<r><a x=\"7\"/></r>"},
        {edited("<r><a/></r>", "<set_attribute name='x'><context_element>" + first("a") +
                                   "</context_element></set_attribute>"),
         "<r><a x=\"\"/></r>"},
        {edited("<r><a/></r>", "<var name='e'><value>" + first("a") +
                                   "</value></var>"
                                   "<set_attribute name='x' value='1' context_element='${e}'/>"
                                   "<set_attribute name='x' value='2' context_element='${e}'/>"),
         "<r><a x=\"2\"/></r>"},
        {edited("<r/>",
                "<set_attribute name='x' ns='urn:q' prefix='q' value='1'><context_element>"
                "<xpath_element_request xml='${m}' xpath='/r'/></context_element></set_attribute>"),
         "<r xmlns:q=\"urn:q\" q:x=\"1\"/>"},
        {"<set_attribute context_element='' name='x'/>", "!workflow:21 context_element"},
        {withMessage("<set_attribute name='x'><context_element><xpath_element_request xml='${m}' "
                     "xpath='//Item/text()'/></context_element></set_attribute>"),
         "!workflow:21 context_element"},
        {withMessage("<set_attribute name='x'><context_element>" + first("Item") +
                     "</context_element><value><generate_random_uuid/></value></set_attribute>"),
         "!aw:1"},
        {withMessage("<set_attribute name='' value='1'><context_element>" + first("Item") +
                     "</context_element></set_attribute>"),
         "!xml:2"},
        {edited("<r><a>t<b/></a></r>", "<set_xml_element_text_content value='n'><element>" + first("a") +
                                           "</element></set_xml_element_text_content>"),
         "<r><a>n</a></r>"},
        {edited("<r><a>t<b/></a></r>", "<set_xml_element_text_content><element>" + first("a") +
                                           "</element></set_xml_element_text_content>"),
         "<r><a></a></r>"},
        {"<set_xml_element_text_content element=''/>", "!workflow:21 element"},
        {edited("<r/>",
                "<var name='p'><value><xpath_element_request xml='${m}' xpath='/r'/></value></var>"
                "<append_child_xml_element xml='${m}' parent_element='${p}' name='b'/>"
                "<append_child_xml_element xml='${m}' parent_element='${p}' name='c' text_content='t'/>"),
         "<r><b/><c>t</c></r>"},
        {edited("<r>\n  <a/>\n</r>", "<insert_xml_element_after xml='${m}' name='n'><sibling_element>" +
                                         first("a") + "</sibling_element></insert_xml_element_after>"),
         "<r>\n  <a/>\n<n/></r>"},
        {edited("<r><a/> <!--c--><b/></r>",
                "<insert_xml_element_after xml='${m}' name='n'><sibling_element>" + first("a") +
                    "</sibling_element></insert_xml_element_after>"),
         "<r><a/> <!--c--><n/><b/></r>"},
        {edited("<r><a/> <b/></r>", "<insert_xml_element_before xml='${m}' name='n'><sibling_element>" +
                                        first("b") + "</sibling_element></insert_xml_element_before>"),
         "<r><a/> <n/><b/></r>"},
        {edited("<r>t<a/></r>",
                "<insert_xml_element_before xml='${m}' name='n'><sibling_element>"
                "<xpath_element_request xml='${m}' xpath='/r/text()'/></sibling_element>"
                "</insert_xml_element_before>"),
         "<r><n/>t<a/></r>"},
        {edited("<r>t<a/></r>",
                "<insert_xml_element_after xml='${m}' name='n'><sibling_element>"
                "<xpath_element_request xml='${m}' xpath='/r/text()'/></sibling_element>"
                "</insert_xml_element_after>"),
         "!workflow:21 sibling_element"},
        {withMessage(
             "<insert_xml_element_before xml='${m}' name='n'><sibling_element>"
             "<xpath_element_request xml='${m}' xpath='/*'/></sibling_element></insert_xml_element_before>"),
         "!workflow:21 sibling_element"},
        {withMessage(
             "<insert_xml_element_after xml='${m}' name='n'><sibling_element>"
             "<xpath_element_request xml='${m}' xpath='/*'/></sibling_element></insert_xml_element_after>"),
         "!workflow:21 sibling_element"},
        {edited("<r><a/></r>",
                "<try_catch><try><append_child_xml_element xml='${m}' name=''><parent_element>" + first("a") +
                    "</parent_element></append_child_xml_element></try>"
                    "<catch><noop/></catch></try_catch>"),
         "<r><a/></r>"},
        {withMessage("<append_child_xml_element xml='${m}' name=''><parent_element>" + first("Item") +
                     "</parent_element></append_child_xml_element>"),
         "!workflow:21 name"},
        {withMessage("<insert_xml_element_after xml='${m}' name=''><sibling_element>" + first("Item") +
                     "</sibling_element></insert_xml_element_after>"),
         "!workflow:21 name"},
        {"<append_child_xml_element xml='' name='n'/>", "!workflow:21 xml"},
        {withMessage("<append_child_xml_element xml='${m}' name='n'/>"), "!workflow:21 parent_element"},
        {withMessage("<insert_xml_element_before xml='${m}' name='n'/>"), "!workflow:21 sibling_element"},
        {withMessage("<append_child_xml_element name='n'><xml>" + parse("<o/>") + "</xml><parent_element>" +
                     first("Item") + "</parent_element></append_child_xml_element>"),
         "!workflow:21 parent_element"},
        {withMessage("<append_child_xml_element xml='${m}' name='n' text_content='i{5}'><parent_element>" +
                     first("Item") + "</parent_element></append_child_xml_element>"),
         "!aw:1"},
        {withMessage("<append_child_xml_element xml='${m}' name='1n'><parent_element>" + first("Item") +
                     "</parent_element></append_child_xml_element>"),
         "!xml:2"},
        {edited("<r xmlns='urn:a'/>",
                "<append_child_xml_element xml='${m}' name='b' ns='urn:b'><parent_element>"
                "<xpath_element_request xml='${m}' xpath='/*'/></parent_element>"
                "</append_child_xml_element>"),
         "<r xmlns=\"urn:a\"><b xmlns=\"urn:b\"/></r>"},
        {"<xpath_value_request xpath='namespace-uri(/*/*)'><xml><parse_xml><bytes><xml_bytes><xml>" +
             edited("<r xmlns='urn:a'/>",
                    "<append_child_xml_element xml='${m}' name='b' ns='urn:b' prefix='p'>"
                    "<parent_element><xpath_element_request xml='${m}' xpath='/*'/>"
                    "</parent_element></append_child_xml_element>") +
             "</xml></xml_bytes></bytes></parse_xml></xml></xpath_value_request>",
         "urn:b"},
        // The new element works at once, and queries see it.
        {withMessage("<var name='n'><value><append_child_xml_element xml='${m}' name='New'><parent_element>" +
                     first("Item") +
                     "</parent_element></append_child_xml_element></value></var>"
                     "<set_attribute context_element='${n}' name='k' value='v'/>"
                     "<xpath_value_request xml='${m}' xpath='string(//New/@k)'/>"),
         "v"},
        // Two values of one document see each other's changes; a copy does not.
        {withMessage(
             "<var name='same'><value><get_var name='m'/></value></var>"
             "<var name='copy'><value><xml_document_from_element><root><xpath_element_request xml='${m}' "
             "xpath='/*'/></root></xml_document_from_element></value></var>"
             "<set_attribute name='z' value='1'><context_element>" +
             first("Item") +
             "</context_element></set_attribute>"
             "<concat><first><xpath_value_request xml='${same}' xpath='string(//Item/@z)'/></first>"
             "<second><xpath_value_request xml='${copy}' xpath='string(count(//@z))'/></second></concat>"),
         "10"},
    });
}

// An element value keeps its document: the tree outlives every document value.
TEST(XmlActionsTest, ElementsKeepTheirDocument) {
    // Works with the C++ functions below the actions, because the lifetime of a document cannot be
    // seen from the outcome of a definition.
    const std::string text = "<r><a>t</a></r>";
    auto document = action::detail::parseXml(std::vector<char>(text.begin(), text.end()));
    // The empty namespace and the null context element select the plain form of the search: by
    // name, over the whole document.
    auto element = action::detail::findFirstElement(document, "a", "", nullptr);
    // A weak pointer watches the document without keeping it alive, so the checks below see just
    // the ownership held by the element.
    std::weak_ptr<xml::Document> weak = document;
    // Drops the one document handle of this test. From here on the tree lives through the element
    // alone, as it does in a workflow that keeps an element variable and no document.
    document.reset();
    EXPECT_FALSE(weak.expired());
    // Expired ownership would make this read freed memory, so the check above comes first.
    EXPECT_EQ(action::detail::elementTextContent(element), "t");
    // The way back from element to document must still work, and the query accepts the element as
    // context because both belong to the same document.
    EXPECT_EQ(action::detail::xpathValue(element->document(), "string(/r)", element), "t");
    element.reset();
    // Letting go of the element must free the document. If the two held each other, the pointer
    // would still be alive here and each such document would leak.
    EXPECT_TRUE(weak.expired());
}

// Missing parent folders are made on the way, so callers can write "parts/amount.xsd" directly. An
// existing file is replaced, which the test of the stylesheet cache relies on.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps line breaks as given, so error positions do not shift between platforms.
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before an action or an outside tool opens it.
    std::ofstream(path, std::ios::binary) << text;
}

// The path argument has to be a path value made by an action; a plain string such as '/etc/x.xsd'
// is refused with aw:1. Going through cdata() lets folder names hold characters that mean
// something in XML.
std::string pathOf(const std::filesystem::path& path) {
    return "<test_path><p>" + cdata(path.string()) + "</p></test_path>";
}

// An XSD pattern must match the whole value, so Code is exactly three digits: 123 passes, 12 and
// 1234 do not. The base type xs:string keeps blanks, so " 123" fails as well.
const char* const kTypes =
    R"x(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:types">
  <xs:simpleType name="Code"><xs:restriction base="xs:string"><xs:pattern value="[0-9]{3}"/></xs:restriction>
  </xs:simpleType></xs:schema>)x";
// Uses both ways of pulling in another schema: an import for a different namespace and an include
// for its own. The locations are relative to this schema's folder, so tests must write the files
// as types.xsd and parts/amount.xsd beside it. With elementFormDefault="qualified", code and sum
// must be in urn:orders too.
const char* const kOrder = R"x(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:types"
    targetNamespace="urn:orders" xmlns="urn:orders" elementFormDefault="qualified">
  <xs:import namespace="urn:types" schemaLocation="types.xsd"/>
  <xs:include schemaLocation="parts/amount.xsd"/>
  <xs:element name="order"><xs:complexType><xs:sequence>
    <xs:element name="code" type="t:Code"/><xs:element name="sum" type="Amount"/>
  </xs:sequence></xs:complexType></xs:element></xs:schema>)x";
// Has the same target namespace as the schema that includes it, as an include demands. The bound
// is exclusive, so 0 and -1 fail while 1.5 passes, and xs:decimal has no exponent form, so 1e3 is
// not a valid sum.
const char* const kAmount =
    R"x(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:orders">
  <xs:simpleType name="Amount"><xs:restriction base="xs:decimal"><xs:minExclusive value="0"/></xs:restriction>
  </xs:simpleType></xs:schema>)x";
// Has no target namespace, so it goes with the default empty namespace argument of validate().
const char* const kPlain = R"x(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="n" type="xs:int"/></xs:schema>)x";

// The namespace must be the schema's target namespace. A wrong one does not fail by itself: the
// schema is then not found for the instance and the order is reported as invalid.
std::string validate(const std::string& xml, const std::filesystem::path& schema,
                     const std::string& ns = "") {
    return "<xsd_validation target_namespace='" + ns + "'><xml_bytes>" + cdata(xml) +
           "</xml_bytes><xsd_path>" + pathOf(schema) + "</xsd_path></xsd_validation>";
}

// The schema folder has a blank and Cyrillic letters in its name; the
// schema imports and includes files beside and below it.
TEST(XmlActionsTest, SchemaValidation) {
    RowRunner runner;
    const auto folder = runner.dir() / "схемы и типы";
    writeFile(folder / "types.xsd", kTypes);
    writeFile(folder / "order.xsd", kOrder);
    writeFile(folder / "parts/amount.xsd", kAmount);
    writeFile(folder / "plain.xsd", kPlain);
    // Meets each rule of the three order schemas, so it passes only if both the import and the
    // include were resolved.
    const std::string order = "<order xmlns='urn:orders'><code>123</code><sum>1.5</sum></order>";
    const std::string twoErrors = "<order xmlns='urn:orders'>\n<code>12</code>\n<sum>-1</sum></order>";
    // Outcomes are checked by position below, so a row added in the middle shifts the indexes of
    // those after it.
    const auto outcomes = runner.evaluate({
        validate("<n>5</n>", folder / "plain.xsd"),
        validate(order, folder / "order.xsd", "urn:orders"),
        validate(order, folder / "order.xsd"),
        validate(twoErrors, folder / "order.xsd", "urn:orders"),
        validate("<n>5", folder / "plain.xsd"),
        "<xsd_validation xml_bytes='x' xsd_path='/etc/x.xsd'/>",
        "<xsd_validation xml_bytes=''>" + std::string("<xsd_path>") + pathOf(folder / "plain.xsd") +
            "</xsd_path></xsd_validation>",
        validate("<n>5</n>", ""),
        validate("<n>5</n>", folder / "missing.xsd"),
    });
    // A valid instance yields no value, shown as "<empty>"; validation reports problems by failing
    // and has no true or false result.
    EXPECT_EQ(outcomes[0], "<empty>");
    EXPECT_EQ(outcomes[1], "<empty>");
    // The same valid order fails once the namespace is left out.
    EXPECT_THAT(outcomes[2], ::testing::StartsWith("!workflow:25 [[ERROR] at line 1, col "));
    // Validation goes on after the first error and joins the messages with a comma, so a user sees
    // both faults in one go. The pattern pins the lines and leaves the columns and wording to the
    // parser.
    EXPECT_THAT(outcomes[3],
                ::testing::MatchesRegex(R"x(!workflow:25 \[\[ERROR\] at line 2, col [0-9]+: [^,]*, )x"
                                        R"x(\[ERROR\] at line 3, col [0-9]+: .*\])x"));
    // XML that is not well formed comes out through the same failure code, marked FATAL instead of
    // ERROR.
    EXPECT_THAT(outcomes[4], ::testing::StartsWith("!workflow:25 [[FATAL] at line 1, col "));
    EXPECT_EQ(outcomes[5], "!aw:1");
    // No bytes at all give a different failure from broken XML, and the empty schema path in the
    // next row shares its code.
    EXPECT_EQ(outcomes[6], "!xml:6");
    EXPECT_EQ(outcomes[7], "!xml:6");
    // A schema file that does not exist is reported as a validation failure with messages, unlike
    // a missing stylesheet, which gives the file reader's error.
    EXPECT_THAT(outcomes[8], ::testing::StartsWith("!workflow:25 ["));
}

// Verdicts agree with xmllint --schema over pairs of schema and instance.
TEST(XmlActionsTest, SchemaVerdictsAgreeWithXmllint) {
    RowRunner runner;
    const auto folder = runner.dir() / "xsd";
    writeFile(folder / "types.xsd", kTypes);
    writeFile(folder / "order.xsd", kOrder);
    writeFile(folder / "parts/amount.xsd", kAmount);
    writeFile(folder / "plain.xsd", kPlain);
    // Adds what the order schemas lack: occurrence bounds of one to three, a required attribute
    // and an enumeration. The pairs below test both sides of each, for example three items against
    // four.
    writeFile(folder / "list.xsd", R"x(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="list"><xs:complexType><xs:sequence>
    <xs:element name="i" minOccurs="1" maxOccurs="3" type="xs:positiveInteger"/>
  </xs:sequence><xs:attribute name="k" use="required"><xs:simpleType><xs:restriction base="xs:string">
    <xs:enumeration value="a"/><xs:enumeration value="b"/></xs:restriction></xs:simpleType></xs:attribute>
  </xs:complexType></xs:element></xs:schema>)x");
    // The namespace is needed for the action only; xmllint takes it from the schema file.
    struct Pair {
        std::string schema, ns, instance;
    };
    // Several pairs sit just past a limit: 2147483648 is one more than xs:int allows, 0 is not a
    // positive integer, and a sum of 0 meets an exclusive bound. Others change the form and not
    // the values, such as a prefix instead of a default namespace, a comment between elements, or
    // stray text in content that is not mixed.
    const std::vector<Pair> pairs = {
        {"plain.xsd", "", "<n>5</n>"},
        {"plain.xsd", "", "<n>x</n>"},
        {"plain.xsd", "", "<n>2147483648</n>"},
        {"plain.xsd", "", "<m>5</m>"},
        {"plain.xsd", "", "<n a='1'>5</n>"},
        {"plain.xsd", "", "<n xmlns='urn:x'>5</n>"},
        {"list.xsd", "", "<list k='a'><i>1</i></list>"},
        {"list.xsd", "", "<list k='c'><i>1</i></list>"},
        {"list.xsd", "", "<list><i>1</i></list>"},
        {"list.xsd", "", "<list k='b'/>"},
        {"list.xsd", "", "<list k='b'><i>1</i><i>2</i><i>3</i></list>"},
        {"list.xsd", "", "<list k='b'><i>1</i><i>2</i><i>3</i><i>4</i></list>"},
        {"list.xsd", "", "<list k='b'><i>0</i></list>"},
        {"list.xsd", "", "<list k='b'><i>1</i><j/></list>"},
        {"list.xsd", "", "<list k='b'><!-- c --><i>1</i></list>"},
        {"list.xsd", "", "<list k='b'>text<i>1</i></list>"},
        {"order.xsd", "urn:orders", "<order xmlns='urn:orders'><code>123</code><sum>1</sum></order>"},
        {"order.xsd", "urn:orders",
         "<o:order xmlns:o='urn:orders'><o:code>123</o:code><o:sum>1</o:sum></o:order>"},
        {"order.xsd", "urn:orders", "<order xmlns='urn:orders'><code>1234</code><sum>1</sum></order>"},
        {"order.xsd", "urn:orders", "<order xmlns='urn:orders'><code>123</code><sum>0</sum></order>"},
        {"order.xsd", "urn:orders", "<order xmlns='urn:orders'><code>123</code></order>"},
        {"order.xsd", "urn:orders", "<order xmlns='urn:orders'><sum>1</sum><code>123</code></order>"},
        {"order.xsd", "urn:orders", "<order><code>123</code><sum>1</sum></order>"},
        {"order.xsd", "urn:orders",
         "<order xmlns='urn:orders'><code xmlns=''>123</code><sum>1</sum></order>"},
        {"order.xsd", "urn:orders", "<order xmlns='urn:orders'><code>abc</code><sum>1.25</sum></order>"},
        {"order.xsd", "urn:orders", "<order xmlns='urn:other'><code>123</code><sum>1</sum></order>"},
        {"order.xsd", "urn:orders", "<order xmlns='urn:orders'><code>123</code><sum>1e3</sum></order>"},
        {"order.xsd", "urn:orders", "<order xmlns='urn:orders'><code> 123</code><sum>1</sum></order>"},
        {"order.xsd", "urn:orders",
         "<order xmlns='urn:orders'><code>123</code><sum>99999999.99</sum></order>"},
    };
    std::vector<std::string> expressions;
    // One expression per pair, in the same order, so that index i means the same pair in the loop
    // that compares.
    for (const auto& pair : pairs)
        expressions.push_back(validate(pair.instance, folder / pair.schema, pair.ns));
    const auto outcomes = runner.evaluate(expressions);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The same file is overwritten for each pair, which works because xmllint runs to its end
        // before the next one is written.
        writeFile(folder / "instance.xml", pairs[i].instance);
        const auto lint = ::nuvex::orvo::testing::runPeer({"xmllint", "--noout", "--schema",
                                                           (folder / pairs[i].schema).string(),
                                                           (folder / "instance.xml").string()});
        // An invalid instance also makes xmllint exit with a nonzero code, so success cannot be
        // demanded here. Only -1 is ruled out, as it would be taken for a verdict of "invalid"
        // below.
        ASSERT_NE(lint.exitCode, -1) << lint.err;
        // Compares just valid against invalid. The two validators word their messages differently,
        // so the texts are printed for a mismatch and not compared.
        EXPECT_EQ(outcomes[i] == "<empty>", lint.exitCode == 0)
            << pairs[i].instance << " against " << pairs[i].schema << ": " << outcomes[i] << " / "
            << lint.err;
    }
}

// Calls an extension function from its own namespace and counts the input's i elements, so one
// output shows both that the function is registered and that the source was read. Excluding the
// prefix o and the XML declaration keeps the output down to the bare out element that the test's
// pattern expects.
const char* const kStylesheet =
    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:o="urn:tarvik:nuvex:orvo" exclude-result-prefixes="o">
  <xsl:output method="xml" encoding="utf-8" omit-xml-declaration="yes"/>
  <xsl:template match="/r"><out n="{count(i)}"><xsl:value-of select="o:generate-random-uuid()"/></out>
  </xsl:template></xsl:stylesheet>)x";

// Takes the source as text and the stylesheet as a file, because relative includes and document()
// calls are resolved from where the stylesheet lies.
std::string transform(const std::string& xml, const std::filesystem::path& stylesheet) {
    return "<xslt_transformation><bytes>" + cdata(xml) + "</bytes><xslt_path>" + pathOf(stylesheet) +
           "</xslt_path></xslt_transformation>";
}

TEST(XmlActionsTest, Stylesheets) {
    RowRunner runner;
    const auto folder = runner.dir() / "xsl";
    writeFile(folder / "t.xsl", kStylesheet);
    // Cut off inside its first tag, so it cannot be compiled. It is replaced by a working one
    // later in the test.
    writeFile(folder / "broken.xsl", "<xsl:stylesheet");
    // The template it calls, and the text output method, come from a file in a folder below, so
    // getting "part" proves that the include was read.
    writeFile(folder / "inc.xsl",
              R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="lib/part.xsl"/><xsl:template match="/"><xsl:call-template name="p"/></xsl:template>
  </xsl:stylesheet>)x");
    writeFile(folder / "lib/part.xsl",
              R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/><xsl:template name="p">part</xsl:template></xsl:stylesheet>)x");
    // Lies one level above the stylesheet folder. It is valid and it exists, so a failure of the
    // stylesheet that includes it comes from its place and not from its content.
    writeFile(runner.dir() / "outside.xsl",
              R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="p">outside</xsl:template></xsl:stylesheet>)x");
    writeFile(folder / "escape.xsl",
              R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="../outside.xsl"/><xsl:template match="/"><xsl:call-template name="p"/></xsl:template>
  </xsl:stylesheet>)x");
    // Stands beside the stylesheet that reads it through document(), the case that is allowed.
    writeFile(folder / "secret.xml", "<s>local</s>");
    writeFile(folder / "doc.xsl",
              R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="document('secret.xml')/s"/>
  </xsl:template></xsl:stylesheet>)x");
    // The first two rows are identical on purpose, to see whether two runs of one stylesheet give
    // different uuids.
    const auto outcomes = runner.evaluate({
        transform("<r><i/><i/></r>", folder / "t.xsl"),
        transform("<r><i/><i/></r>", folder / "t.xsl"),
        transform("<r/>", folder / "broken.xsl"),
        transform("<r/>", folder / "inc.xsl"),
        transform("<r/>", folder / "escape.xsl"),
        transform("<r/>", folder / "doc.xsl"),
        transform("<r", folder / "t.xsl"),
        transform("<r/>", folder / "missing.xsl"),
        "<xslt_transformation bytes='x' xslt_path='/etc/x.xsl'/>",
    });
    // The source has two i elements, hence n="2", and the third group must start with 4, the
    // version digit of a random uuid.
    EXPECT_THAT(outcomes[0],
                ::testing::MatchesRegex("<out n=\"2\">[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-"
                                        "[0-9a-f]{12}</out>"));
    // The function has to run again for each transformation, even though the compiled stylesheet
    // is reused.
    EXPECT_NE(outcomes[0], outcomes[1]);
    // A stylesheet that does not compile gives xml:5, while a source document that does not parse
    // gives xml:4, as the row with "<r" shows.
    EXPECT_EQ(outcomes[2], "!xml:5");
    EXPECT_EQ(outcomes[3], "part");
    // The include that climbs out of the folder must fail, but whether that shows while compiling
    // or while running is left open, so both codes pass.
    EXPECT_THAT(outcomes[4], ::testing::MatchesRegex("!xml:[45]"));
    EXPECT_EQ(outcomes[5], "local");
    EXPECT_EQ(outcomes[6], "!xml:4");
    EXPECT_EQ(outcomes[7], "!iostream:1");  // the file reader's own error
    EXPECT_EQ(outcomes[8], "!aw:1");

    // Compiled once per path: a changed file is not read again, and a file
    // that did not compile is tried again.
    writeFile(folder / "t.xsl", "<xsl:stylesheet");
    // The path stays the same and just the content changes, so a remembered failure would show
    // here as xml:5.
    writeFile(folder / "broken.xsl",
              R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/><xsl:template match="/">mended</xsl:template></xsl:stylesheet>)x");
    // The same runner is used for the second batch, so what the first batch compiled is still
    // there.
    const auto again = runner.evaluate(
        {transform("<r><i/></r>", folder / "t.xsl"), transform("<r/>", folder / "broken.xsl")});
    // The file on disk is broken by now, so a result at all means the kept stylesheet ran. The
    // count has gone from 2 to 1, which shows that the output was made anew from the new source.
    EXPECT_THAT(again[0], ::testing::StartsWith("<out n=\"1\">"));
    EXPECT_EQ(again[1], "mended");
}

// Outputs agree with xsltproc, both sides through xmllint --c14n.
TEST(XmlActionsTest, StylesheetOutputsAgreeWithXsltproc) {
    RowRunner runner;
    const auto folder = runner.dir() / "xsltproc";
    // The four cases cover numeric sorting, the identity template with one element dropped,
    // grouping by key, and string functions. In the first, 3, 10, 1 sort down to 10, 3, 1 and come
    // out doubled as 20, 6, 2. In the third, group a has two entries with the sum 4 and group b
    // one with 2. The last gives "abc|ABC def CAB|a b|1,234.50".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><list><xsl:for-each select="//i"><xsl:sort select="." data-type="number" order="descending"/>
  <v p="{position()}"><xsl:value-of select=". * 2"/></v></xsl:for-each></list></xsl:template></xsl:stylesheet>)x",
         "<r><i>3</i><i>10</i><i>1</i></r>"},
        {R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:s="urn:s">
  <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
  <xsl:template match="s:secret"/></xsl:stylesheet>)x",
         "<a xmlns:s='urn:s' x='1'><s:secret>no</s:secret><b>Привет<!--c--></b><?pi d?></a>"},
        {R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:key name="k" match="p" use="@g"/>
  <xsl:template match="/"><g><xsl:for-each select="//p[generate-id()=generate-id(key('k',@g)[1])]">
  <x g="{@g}" n="{count(key('k',@g))}" s="{sum(key('k',@g)/@v)}"/></xsl:for-each></g></xsl:template>
  </xsl:stylesheet>)x",
         "<r><p g='a' v='1'/><p g='b' v='2'/><p g='a' v='3'/></r>"},
        {R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><t><xsl:value-of select="concat(substring-before(/r,' '),'|',translate(/r,'abc','ABC'),'|',
  normalize-space('  a  b '),'|',format-number(1234.5,'#,##0.00'))"/></t></xsl:template></xsl:stylesheet>)x",
         "<r>abc def cab</r>"},
    };
    std::vector<std::string> expressions;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each case gets a file name of its own. Compiled stylesheets are kept per path, so a
        // shared name would run the first stylesheet for all four cases.
        writeFile(folder / (std::to_string(i) + ".xsl"), cases[i].first);
        expressions.push_back(transform(cases[i].second, folder / (std::to_string(i) + ".xsl")));
    }
    const auto outcomes = runner.evaluate(expressions);
    // Canonical XML removes differences that carry no meaning, such as the XML declaration,
    // attribute order and "<a/>" against "<a></a>", so that two serialisers can be compared as
    // text.
    const auto c14n = [&](const std::string& xml) {
        writeFile(folder / "c14n.xml", xml);
        const auto result =
            ::nuvex::orvo::testing::runPeer({"xmllint", "--c14n", (folder / "c14n.xml").string()});
        // An ASSERT macro can return only from a function without a result, so inside this lambda
        // the check has to be an EXPECT.
        EXPECT_EQ(result.exitCode, 0) << result.err << xml;
        return result.out;
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        writeFile(folder / "in.xml", cases[i].second);
        const auto reference = ::nuvex::orvo::testing::runPeer(
            {"xsltproc", (folder / (std::to_string(i) + ".xsl")).string(), (folder / "in.xml").string()});
        // Here a nonzero exit is always a problem, since each of the stylesheets is meant to
        // succeed in xsltproc as well.
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        EXPECT_EQ(c14n(outcomes[i]), c14n(reference.out)) << "case " << i;
    }
}

// xmllint --xpath gives the same string results over SMEV-like messages.
TEST(XmlActionsTest, XpathStringsAgreeWithXmllint) {
    RowRunner runner;
    // The names are matched by local-name() because xmllint gets no prefix declarations on its
    // command line. Each expression yields a string, because value() refuses a bare number. For
    // this message the count of elements is 12 and the sum of the items 1, 2 and 3 is 6.
    const std::vector<std::string> expressions = {
        "string(//*[local-name()='Name'])",
        "string(/*/*/*/@Id)",
        "concat(name(/*), '|', local-name(//*[local-name()='Request']), '|', "
        "namespace-uri(//*[local-name()='Data']))",
        "string(count(//*))",
        "string(sum(//*[local-name()='Item']))",
        "string(//*[local-name()='Item'][last()])",
        "string(//*[local-name()='Code']/@a)",
        "string(normalize-space(//*[local-name()='Plain']))",
        "string(boolean(//*[local-name()='Other']))",
        "string(//*[local-name()='Item'][2]/following-sibling::*[1])",
        "string(//comment())",
    };
    std::vector<std::string> rows;
    for (const auto& expression : expressions) rows.push_back(value(expression));
    const auto outcomes = runner.evaluate(rows);
    // Both sides must read the same text: value() embeds kMessage by default, and xmllint gets it
    // from this file.
    writeFile(runner.dir() / "message.xml", kMessage);
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        const auto lint = ::nuvex::orvo::testing::runPeer(
            {"xmllint", "--xpath", expressions[i], (runner.dir() / "message.xml").string()});
        ASSERT_NE(lint.exitCode, -1) << lint.err;
        // The line break is added because xmllint ends its printed result with one and the action
        // does not.
        EXPECT_EQ(outcomes[i] + "\n", lint.out) << expressions[i];
    }
}

// External entities, DTDs, schema locations and document() aimed at a
// loopback listener reach nothing; expansion bombs and deep nesting fail.
TEST(XmlActionsTest, HostileInputFailsSafely) {
    RowRunner runner;
    // Made before the documents below, which need its address, and kept until the end so that a
    // late connection would still be seen.
    xml::testing::LoopbackListener listener;
    // The word is a marker: if it turns up in an outcome, a file was read that should have stayed
    // closed.
    writeFile(runner.dir() / "secret.txt", "SECRET");
    writeFile(runner.dir() / "xsd/plain.xsd", kPlain);
    // Declares n itself next to the include from the network, so the schema is still usable when
    // the include is left out.
    writeFile(runner.dir() / "xsd/net.xsd",
              "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'><xs:include schemaLocation='" +
                  listener.url("inc.xsd") + "'/><xs:element name='n' type='xs:int'/></xs:schema>");
    writeFile(runner.dir() / "xsl/net.xsl",
              "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
              "<xsl:output method='text'/><xsl:template match='/'><xsl:value-of select=\"document('" +
                  listener.url("d.xml") + "')\"/></xsl:template></xsl:stylesheet>");
    // Names the marker file by an absolute file URL. That file is above the stylesheet's folder,
    // in contrast to the file beside the stylesheet that document() may read in the Stylesheets
    // test.
    writeFile(runner.dir() / "xsl/file.xsl",
              "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
              "<xsl:output method='text'/><xsl:template match='/'><xsl:value-of select=\"document('file://" +
                  (runner.dir() / "secret.txt").string() + "')\"/></xsl:template></xsl:stylesheet>");
    const std::string fileEntity =
        "<!DOCTYPE a [<!ENTITY x SYSTEM 'file://" + (runner.dir() / "secret.txt").string() + "'>]><a>&x;</a>";
    const std::string netEntity = "<!DOCTYPE a [<!ENTITY x SYSTEM '" + listener.url("e") + "'>]><a>&x;</a>";
    // The document uses nothing from the DTD, so naming an external one is enough for the parser
    // to refuse it. A plain doctype without a location is accepted, as a row in ParseAndSerialise
    // shows.
    const std::string netDtd = "<!DOCTYPE a SYSTEM '" + listener.url("a.dtd") + "'><a/>";
    // A parameter entity is expanded inside the DTD, before the root element is reached, so it
    // takes a different path through the parser than the general entity &x; does.
    const std::string parameterEntity =
        "<!DOCTYPE a [<!ENTITY % p SYSTEM '" + listener.url("p.dtd") + "'> %p;]><a/>";
    // Each level refers ten times to the one before, so l9 stands for 10 to the power of 9 copies
    // of "lol", about 3 GB of text from well under a kilobyte of input. The parser has to stop the
    // expansion and not merely survive it.
    std::string laughs = "<!DOCTYPE l [<!ENTITY l0 'lol'>";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " '" + [&] {
            std::string refs;
            // Ten references to the level below; for i = 1 that is l0, the one entity that holds
            // real text.
            for (int j = 0; j < 10; ++j) refs += "&l" + std::to_string(i - 1) + ";";
            return refs;
        }() + "'>";
    laughs += "]><l>&l9;</l>";
    const std::string deep = xml::testing::nested(100000);
    // The instance is valid against plain.xsd and merely suggests another schema, so following the
    // suggestion would show as contact with the listener.
    const std::string located =
        "<n xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
        "xsi:noNamespaceSchemaLocation='" +
        listener.url("s.xsd") + "'>5</n>";
    // Six rows parse, five validate and three transform. The checks below go by these positions.
    const auto outcomes = runner.evaluate({
        parse(fileEntity),
        parse(netEntity),
        parse(netDtd),
        parse(parameterEntity),
        parse(laughs),
        parse(deep),
        validate(fileEntity, runner.dir() / "xsd/plain.xsd"),
        validate(netEntity, runner.dir() / "xsd/plain.xsd"),
        validate(located, runner.dir() / "xsd/plain.xsd"),
        validate("<n>5</n>", runner.dir() / "xsd/net.xsd"),
        validate(laughs, runner.dir() / "xsd/plain.xsd"),
        transform("<r/>", runner.dir() / "xsl/net.xsl"),
        transform("<r/>", runner.dir() / "xsl/file.xsl"),
        transform(netEntity, runner.dir() / "xsl/file.xsl"),
    });
    // Refusal must come from parsing itself, before a document value exists that later actions
    // could use.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(outcomes[i], "!xml:1") << i;
    // Validation reads the bytes with a parser of its own call, so the entity rows are repeated
    // here. They fail as FATAL messages and not with the code of parse_xml.
    EXPECT_THAT(outcomes[6], ::testing::StartsWith("!workflow:25 [[FATAL]"));
    EXPECT_THAT(outcomes[7], ::testing::StartsWith("!workflow:25 [[FATAL]"));
    // The instance's own schema location is not read: the given schema decides.
    EXPECT_EQ(outcomes[8], "<empty>");
    // An include the resolver refuses is left out; what the schema itself
    // declares still holds.
    EXPECT_EQ(outcomes[9], "<empty>");
    EXPECT_THAT(outcomes[10], ::testing::StartsWith("!workflow:25 [[FATAL]"));
    // Refusing a document() call may show as a failure of the stylesheet or of the run, so both
    // codes are accepted.
    EXPECT_THAT(outcomes[11], ::testing::MatchesRegex("!xml:[45]"));
    EXPECT_THAT(outcomes[12], ::testing::MatchesRegex("!xml:[45]"));
    // Here the source is refused and so is the stylesheet's document() call; the row does not fix
    // which of them is noticed first.
    EXPECT_THAT(outcomes[13], ::testing::MatchesRegex("!xml:[45]"));
    // Runs over the failures too, because an error message could quote the content of the file.
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome.find("SECRET"), std::string::npos) << outcome;
    // A failure alone would not prove that nothing was fetched, since a request could have gone
    // out first. This comes last so that it covers each row above.
    EXPECT_FALSE(listener.wasContacted());
}

// At the parser's depth bound, documents are parsed, serialised, queried,
// copied and edited inside a workflow's coroutine without running out of
// stack; deeper ones built by editing fail to serialise instead.
TEST(XmlActionsTest, DeepDocumentsAtTheBoundWorkInWorkflows) {
    RowRunner runner;
    // Taking the depth from the parser's own constant keeps the test at the exact limit when that
    // constant changes.
    const std::string deep = xml::testing::nested(xml::kDefaultMaxElementDepth);
    // The fourth row copies from the second element down, which leaves one level less than the
    // limit. The fifth finds the innermost element and appends b and then c, two levels past the
    // limit. The last three must stay deeper than the limit: if it were raised to 1200 or more,
    // the 1200 row would parse and no longer fail.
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
    // Searches within the output because the XML declaration stands in front of the document.
    EXPECT_NE(outcomes[0].find(deep), std::string::npos);
    // The count equals the limit, so a document at exactly that depth is accepted and no level is
    // lost.
    EXPECT_EQ(outcomes[1], std::to_string(xml::kDefaultMaxElementDepth));
    EXPECT_EQ(outcomes[2], "x");
    EXPECT_NE(outcomes[3].find(xml::testing::nested(xml::kDefaultMaxElementDepth - 1)), std::string::npos);
    // Editing does not check the depth, so the error arises when the document is written, with
    // xml:2 and not the parse failure xml:1.
    EXPECT_EQ(outcomes[4], "!xml:2");
    // Runs to the end of the list, so a row appended after these is expected to be refused by the
    // parser too.
    for (std::size_t i = 5; i < outcomes.size(); ++i) EXPECT_EQ(outcomes[i], "!xml:1") << i;
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test

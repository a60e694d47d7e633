/*
 * Checks how a Document answers XPath, first against values written in the tests and at the end
 * against xmllint. Each test parses or builds a document, then queries it in two ways: evaluate
 * turns the result into strings, while selectElements and selectElementPtrs hand out handles to
 * element and text nodes, which tagsOf reduces to names for comparison. Queries on one document
 * share its XPath context, so several tests depend on the order of queries and edits. A context
 * element passed to a query has to belong to the document queried.
 */
#include "oracle.h"

#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/exception.h"
#include "xml_document/document.h"
#include "xml_document/error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace nuvex::orvo::xml::xpath_test {
namespace {

using ::nuvex::orvo::testing::ThrowsError;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::shared_ptr<Document> parse(std::string_view text) {
    return std::make_shared<Document>(text.data(), text.size());
}

// A selected text node has no DOM element and its tagName() throws, so domElement() is tested
// first. Such a node is shown by its content: the text x becomes "#text:x", which no tag name can
// equal.
std::vector<std::string> tagsOf(const std::vector<Element>& elements) {
    std::vector<std::string> tags;
    for (const Element& e : elements)
        tags.push_back(e.domElement() != nullptr ? e.tagName() : "#text:" + e.textContent());
    return tags;
}

TEST(XpathTest, ResultKinds) {
    auto document = parse("<r id=\"7\"><a>x</a><a>y</a><!--c--></r>");
    // string() of a node set takes the first node in document order, hence x and not xy.
    EXPECT_THAT(document->evaluate("string(/r/a)"), ElementsAre("x"));
    EXPECT_THAT(document->evaluate("boolean(/r/a)"), ElementsAre("true"));
    EXPECT_THAT(document->evaluate("boolean(/r/z)"), ElementsAre("false"));
    EXPECT_THAT(document->evaluate("/r/a/text()"), ElementsAre("x", "y"));
    // An element has no node value, so each match adds an empty string. Two matches give two
    // entries, which keeps them distinct from the empty list of a path that matches nothing.
    EXPECT_THAT(document->evaluate("/r/a"), ElementsAre("", ""));
    EXPECT_THAT(document->evaluate("/r/attribute::id"), ElementsAre("7"));
    EXPECT_THAT(document->evaluate("/r/comment()"), ElementsAre("c"));
    EXPECT_THAT(document->evaluate("/r/none"), IsEmpty());
}

TEST(XpathTest, NumberResultIsUnknownType) {
    auto document = parse("<r><a/></r>");
    try {
        // The count is a number, a kind of result evaluate refuses. FAIL is reached only if
        // nothing was thrown. A caller who wants the number wraps it, as in string(count(/r/a)).
        document->evaluate("count(/r/a)");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "xpath:count(/r/a) unknown result type");
    }
}

TEST(XpathTest, EngineFailuresAreErrorThreeWithTheEngineText) {
    auto document = parse("<r xmlns:ds=\"urn:ds\"><ds:a/></r>");
    // An unfinished predicate, a function that does not exist, a prefix the document does not
    // declare, and an attribute step without a name: all end in the same error code.
    for (const char* expression : {"/r/[", "unknown-function(1)", "/r/zz:a", "//@"}) {
        EXPECT_THAT([&] { document->evaluate(expression); }, ThrowsError(errorCategory(), Error::XpathFailed))
            << expression;
    }
    try {
        document->evaluate("/r/[");
    } catch (const Exception& e) {
        // The message is a pointer that may be null, so this must stop the test before the next
        // line dereferences it.
        ASSERT_NE(specificErrorMessage(e), nullptr);
        EXPECT_FALSE(specificErrorMessage(e)->empty());
    }
    // Selecting from a result that is not a node set is error 3 as well.
    EXPECT_THAT([&] { document->selectElements("string(/r)"); },
                ThrowsError(errorCategory(), Error::XpathFailed));
    // The context survives a failure.
    EXPECT_EQ(document->selectElements("//ds:a").size(), 1u);
}

TEST(XpathTest, PrefixesComeFromTheDocument) {
    auto document =
        parse("<r xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><h><ds:Signature Id=\"s\"/></h></r>");
    // The declarations are collected when a prefix is first asked for, after
    // queries without one on the same context.
    EXPECT_THAT(tagsOf(document->selectElements("//h")), ElementsAre("h"));
    EXPECT_THAT(tagsOf(document->selectElements("//ds:Signature")), ElementsAre("ds:Signature"));
    EXPECT_THAT(document->evaluate("//ds:Signature/@Id"), ElementsAre("s"));
    // The prefix has to be spelled as the document declares it. Only ds is bound here, so dsig
    // fails although the usual namespace for it is present.
    EXPECT_THAT([&] { document->selectElements("//dsig:Signature"); },
                ThrowsError(errorCategory(), Error::XpathFailed));
}

TEST(XpathTest, SelectionKeepsElementsAndTextsOnly) {
    auto document = parse("<r id=\"1\"><a>x</a><b><a>y</a></b></r>");
    EXPECT_THAT(tagsOf(document->selectElements("/r/a/text()")), ElementsAre("#text:x"));
    // The attribute exists, and evaluate would return its value, but selecting drops it without an
    // error.
    EXPECT_THAT(document->selectElements("/r/attribute::id"), IsEmpty());
    const auto b = document->selectElements("/r/b");
    ASSERT_EQ(b.size(), 1u);
    // A relative path starts at the given element, so only the a inside b is found. The null
    // context on the next line means the whole document and finds both.
    EXPECT_THAT(tagsOf(document->selectElements(&b[0], "a")), ElementsAre("a"));
    EXPECT_THAT(tagsOf(document->selectElements(nullptr, "//a")), ElementsAre("a", "a"));
    const auto ptrs = document->selectElementPtrs(&b[0], "a/text()");
    ASSERT_EQ(ptrs.size(), 1u);
    EXPECT_EQ(ptrs[0]->textContent(), "y");
    // The path has no leading slash, and a text node ends it with #text in place of a tag name.
    EXPECT_EQ(ptrs[0]->path(), "r/b/a/#text");
    EXPECT_THROW(ptrs[0]->tagName(), std::logic_error);
}

TEST(XpathTest, ChangesThroughTheLayerAreSeen) {
    auto document = parse("<r><a/></r>");
    // This query runs before the edit on purpose: it makes the context exist, so a stale one would
    // show up as an empty answer below.
    EXPECT_THAT(document->evaluate("/r/a/@k"), IsEmpty());
    auto a = document->selectElements("/r/a").front();
    a.setAttribute("k", "v");
    EXPECT_THAT(document->evaluate("/r/a/@k"), ElementsAre("v"));
    document->root()->appendChild(document->createElement("c"));
    EXPECT_EQ(document->selectElements("/r/c").size(), 1u);
    // Direct DOM changes need the reset.
    a.domElement()->setTextContent(u"t");
    document->resetXpathContext();
    EXPECT_THAT(document->evaluate("string(/r/a)"), ElementsAre("t"));
}

// Result nodes of every kind come back as the DOM nodes they were found at,
// whether the document was parsed or built in memory.
TEST(XpathTest, ResultNodesMapBackToTheirDomNodes) {
    auto parsed =
        parse("<?pi data?><r xmlns:p=\"urn:p\" id=\"1\"><p:a p:k=\"v\">x<![CDATA[c]]></p:a><!--n--></r>");
    // The text() row expects x alone while node() gives x and c: the CDATA section stays a node of
    // its own. The document node and the element reached through .. have no value, so each gives
    // one empty string. The xmlns:p declaration is not counted among the attributes of //@*.
    struct Case {
        const char* expression;
        std::vector<std::string> values;
    } cases[] = {
        {"//@*", {"1", "v"}},
        {"/r/namespace::p", {"urn:p"}},
        {"//p:a/text()", {"x"}},
        {"//p:a/node()", {"x", "c"}},
        {"//comment()", {"n"}},
        {"/processing-instruction()", {"data"}},
        {"/", {""}},
        {"//@p:k/..", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed->evaluate(c.expression), c.values) << c.expression;
    // The document node, attributes, comments and CDATA sections are not
    // handed out as elements.
    EXPECT_THAT(parsed->selectElements("/self::node() | //@* | //comment() | //p:a/node()"),
                ElementsAre(::testing::_));
    EXPECT_THAT(tagsOf(parsed->selectElements("//@p:k/..")), ElementsAre("p:a"));

    // This tree has no source text behind it. The order of the two appendChild calls sets the
    // expected order q:a, b.
    auto built = Document::create("r");
    auto root = built->root();
    Element a = built->createElementNS("urn:q", "q:a");
    a.setAttribute("id", "7");
    a.setTextContent("t");
    root->appendChild(a);
    root->appendChild(built->createElement("b"));
    EXPECT_THAT(built->evaluate("/r/*[@id='7']/text()"), ElementsAre("t"));
    EXPECT_THAT(tagsOf(built->selectElements("/r/*")), ElementsAre("q:a", "b"));
    const auto texts = built->selectElements("//text()");
    ASSERT_EQ(texts.size(), 1u);
    // A selected text node serves as the context of a further query.
    EXPECT_THAT(tagsOf(built->selectElements(&texts[0], "../following-sibling::*")), ElementsAre("b"));
}

// A context node is found in a large document however far it lies, and an
// element of another document is refused.
TEST(XpathTest, ContextNodesAnywhereInTheDocument) {
    std::string text = "<r>";
    for (int i = 0; i < 2000; ++i)
        text += "<e n=\"" + std::to_string(i) + "\"><v>" + std::to_string(i) + "</v></e>";
    text += "</r>";
    auto document = parse(text);
    const auto elements = document->selectElements("/r/e");
    ASSERT_EQ(elements.size(), 2000u);
    // Steps of 333 try seven contexts, from element 0 to element 1998, so both ends of the
    // document are covered.
    for (std::size_t i = 0; i < elements.size(); i += 333)
        EXPECT_THAT(document->evaluate(&elements[i], "v/text()"), ElementsAre(std::to_string(i)));
    // The other document has the same shape, and "." would match any node, so only the element's
    // owner can cause the refusal.
    auto other = parse("<r><e/></r>");
    const auto foreign = other->selectElements("/r/e");
    EXPECT_THAT([&] { document->evaluate(&foreign[0], "."); },
                ThrowsError(errorCategory(), Error::XpathFailed));
}

// id() finds the elements whose attributes the document's own DTD declares
// as identifiers.
TEST(XpathTest, IdFunctionUsesDeclaredIdentifiers) {
    // The attribute is called key, so it counts as an identifier only through the ATTLIST
    // declaration. id() splits its argument at white space: 'k1 k2' asks for two elements.
    auto document =
        parse("<!DOCTYPE r [<!ATTLIST e key ID #IMPLIED>]><r><e key=\"k1\">a</e><e key=\"k2\">b</e></r>");
    EXPECT_THAT(document->evaluate("id('k2')/text()"), ElementsAre("b"));
    EXPECT_THAT(tagsOf(document->selectElements("id('k1 k2')")), ElementsAre("e", "e"));
    EXPECT_THAT(document->evaluate("id('none')"), IsEmpty());
}

// The same expressions through libxml2: the n-th value of each node set and
// the tag names of selected elements must agree.
TEST(XpathTest, AgreesWithXmllint) {
    const std::string text =
        "<catalog xmlns:x=\"urn:x\" version=\"2\">"
        "<book id=\"b1\" lang=\"ru\"><title>Война и мир</title><price>10.5</price></book>"
        "<book id=\"b2\"><title>Anna</title><x:note>n</x:note><price>7</price></book>"
        "<magazine id=\"m1\"><title>Nauka</title></magazine>"
        "</catalog>";
    nuvex::orvo::testing::TempDir dir;
    const std::string file = (dir / "catalog.xml").string();
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before xmllint reads it.
    std::ofstream(file) << text;
    auto document = parse(text);

    // These paths end in text or attribute nodes, whose node value equals their XPath string
    // value. For elements the two differ, so those are compared by name further down.
    const char* nodeSets[] = {
        "//title/text()",
        "/catalog/book/@id",
        "//book[price > 8]/title/text()",
        "//*[local-name()='note']/text()",
        "/catalog/*[last()]/@id",
        "//book[not(@lang)]/title/text()",
        "//@*",
        "//title[contains(., 'a')]/text()",
    };
    for (const char* e : nodeSets) {
        const std::string expression = e;
        const std::vector<std::string> ours = document->evaluate(expression);
        const int count = std::stoi(testing::xmllintValue(file, "count(" + expression + ")"));
        // Equal sizes must be certain before the loop indexes ours by xmllint's count.
        ASSERT_EQ(static_cast<int>(ours.size()), count) << expression;
        // XPath positions start at 1, hence i + 1. The parentheses make the position apply to the
        // whole set: (//title/text())[2] is the second title's text, while //title/text()[2] would
        // look for a second text inside each title.
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(ours[i], testing::xmllintValue(
                                   file, "string((" + expression + ")[" + std::to_string(i + 1) + "])"))
                << expression << " #" << i + 1;
    }
    // With a node set as argument these functions use its first node: substring-before(//price,
    // '.') reads 10.5 and gives 10.
    const char* strings[] = {"string(//book[2]/title)", "concat(/catalog/@version, '-', //magazine/@id)",
                             "substring-before(//price, '.')", "normalize-space(' a  b ')"};
    for (const char* e : strings)
        EXPECT_THAT(document->evaluate(e), ElementsAre(testing::xmllintValue(file, e))) << e;
    // name() keeps the prefix as tagName does, so the last path gives price, x:note, price.
    const char* elementSets[] = {"//book", "/catalog/*", "//*[@id]", "//book/*[position() > 1]"};
    for (const char* e : elementSets) {
        const std::string expression = e;
        const std::vector<std::string> ours = tagsOf(document->selectElements(expression));
        const int count = std::stoi(testing::xmllintValue(file, "count(" + expression + ")"));
        ASSERT_EQ(static_cast<int>(ours.size()), count) << expression;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(ours[i], testing::xmllintValue(
                                   file, "name((" + expression + ")[" + std::to_string(i + 1) + "])"))
                << expression;
    }
}

}  // namespace
}  // namespace nuvex::orvo::xml::xpath_test

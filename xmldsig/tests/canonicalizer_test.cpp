// Canonical XML against the recommendations' own examples, and against
// libxml2 (xmllint and lxml) over generated documents.
#include "xmldsig/canonicalizer.h"

#include "test_support.h"

#include "testing/peer.h"
#include "testing/temp_dir.h"
#include "testing/tree_paths.h"
#include "utils/exception.h"
#include "utils/text.h"
#include "xml_document/document.h"
#include "xml_document/error.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

using testing::parse;

constexpr C14nMethod kIncl10 = C14nMethod::Inclusive10;
constexpr C14nMethod kIncl11 = C14nMethod::Inclusive11;
constexpr C14nMethod kExcl = C14nMethod::Exclusive;

// Processing instructions and comments on both sides of the document element. White space between
// a target and its data shrinks to one space, but the line break inside the data stays. Outside
// the document element the input's blank lines go, and one line feed separates the nodes that are
// written.
const char kPis[] =
    "<?xml version=\"1.0\"?>\n\n<?xml-stylesheet   href=\"doc.xsl\"\n   type=\"text/xsl\"   ?>\n\n"
    "<doc>Hello, world!<!-- Comment 1 --></doc>\n\n<?pi-without-data     ?>\n\n<!-- Comment 2 -->\n\n"
    "<!-- Comment 3 -->\n";

// Already in canonical form, so the examples use it both as input and as expected output: white
// space in element content has to come through untouched.
const char kWhitespace[] =
    "<doc>\n   <clean>   </clean>\n   <dirty>   A   B   </dirty>\n   <mixed>\n      A\n"
    "      <clean>   </clean>\n      B\n      <dirty>   A   B   </dirty>\n      C\n   </mixed>\n</doc>";

// The ATTLIST gives e9 a default attribute that its tag does not carry, so the expected forms hold
// only if the parse applies the internal subset. The nested e6 to e9 redeclare, repeat and
// undeclare namespaces.
const char kTags[] =
    "<!DOCTYPE doc [<!ATTLIST e9 attr CDATA \"default\">]>\n<doc>\n   <e1   />\n   <e2   ></e2>\n"
    "   <e3   name = \"elem3\"   id=\"elem3\"   />\n   <e4   name=\"elem4\"   id=\"elem4\"   ></e4>\n"
    "   <e5 a:attr=\"out\" b:attr=\"sorted\" attr2=\"all\" attr=\"I'm\"\n      "
    "xmlns:b=\"http://www.ietf.org\"\n"
    "      xmlns:a=\"http://www.w3.org\"\n      xmlns=\"http://example.org\"/>\n"
    "   <e6 xmlns=\"\" xmlns:a=\"http://www.w3.org\">\n      <e7 xmlns=\"http://www.ietf.org\">\n"
    "         <e8 xmlns=\"\" xmlns:a=\"http://www.w3.org\">\n"
    "            <e9 xmlns=\"\" xmlns:a=\"http://www.ietf.org\"/>\n         </e8>\n      </e7>\n   "
    "</e6>\n</doc>";

const char kTagsC14n[] =
    "<doc>\n   <e1></e1>\n   <e2></e2>\n   <e3 id=\"elem3\" name=\"elem3\"></e3>\n"
    "   <e4 id=\"elem4\" name=\"elem4\"></e4>\n"
    "   <e5 xmlns=\"http://example.org\" xmlns:a=\"http://www.w3.org\" xmlns:b=\"http://www.ietf.org\" "
    "attr=\"I'm\" attr2=\"all\" b:attr=\"sorted\" a:attr=\"out\"></e5>\n"
    "   <e6 xmlns:a=\"http://www.w3.org\">\n      <e7 xmlns=\"http://www.ietf.org\">\n"
    "         <e8 xmlns=\"\">\n            <e9 xmlns:a=\"http://www.ietf.org\" attr=\"default\"></e9>\n"
    "         </e8>\n      </e7>\n   </e6>\n</doc>";

// Differs from the inclusive form in e6 and e9, which lose xmlns:a because neither their names nor
// their attributes use the prefix. The xmlns="" of e8 stays: e8 has no prefix and e7 has written a
// default namespace.
const char kTagsExclusive[] =
    "<doc>\n   <e1></e1>\n   <e2></e2>\n   <e3 id=\"elem3\" name=\"elem3\"></e3>\n"
    "   <e4 id=\"elem4\" name=\"elem4\"></e4>\n"
    "   <e5 xmlns=\"http://example.org\" xmlns:a=\"http://www.w3.org\" xmlns:b=\"http://www.ietf.org\" "
    "attr=\"I'm\" attr2=\"all\" b:attr=\"sorted\" a:attr=\"out\"></e5>\n"
    "   <e6>\n      <e7 xmlns=\"http://www.ietf.org\">\n"
    "         <e8 xmlns=\"\">\n            <e9 attr=\"default\"></e9>\n"
    "         </e8>\n      </e7>\n   </e6>\n</doc>";

// The declared types matter here. normNames (NMTOKENS) and normId (ID) have the spaces at the ends
// of their values trimmed and inner runs collapsed, whereas norm has no declaration, counts as
// CDATA and keeps its spaces. The CR, LF and tab are written as character references, so
// normalisation does not turn them into spaces.
const char kCharacters[] =
    "<!DOCTYPE doc [\n<!ATTLIST normId id ID #IMPLIED>\n<!ATTLIST normNames attr NMTOKENS #IMPLIED>\n]>\n"
    "<doc>\n   <text>First line&#x0d;&#10;Second line</text>\n   <value>&#x32;</value>\n"
    "   <compute><![CDATA[value>\"0\" && value<\"10\" ?\"valid\":\"error\"]]></compute>\n"
    "   <compute expr='value>\"0\" &amp;&amp; value&lt;\"10\" ?\"valid\":\"error\"'>valid</compute>\n"
    "   <norm attr=' &apos;   &#x20;&#13;&#xa;&#9;   &apos; '/>\n"
    "   <normNames attr='   A   &#x20;&#13;&#xa;&#9;   B   '/>\n"
    "   <normId id=' &apos;   &#x20;&#13;&#xa;&#9;   &apos; '/>\n</doc>";

// Escaping differs by place: in text > becomes &gt; and quotes stay, in attribute values > stays
// and quotes become &quot;. The CDATA section turns into escaped text. A carriage return is
// written as &#xD; in both, but line feed and tab are escaped in attribute values alone.
const char kCharactersC14n[] =
    "<doc>\n   <text>First line&#xD;\nSecond line</text>\n   <value>2</value>\n"
    "   <compute>value&gt;\"0\" &amp;&amp; value&lt;\"10\" ?\"valid\":\"error\"</compute>\n"
    "   <compute expr=\"value>&quot;0&quot; &amp;&amp; value&lt;&quot;10&quot; "
    "?&quot;valid&quot;:&quot;error&quot;\">valid</compute>\n"
    "   <norm attr=\" '    &#xD;&#xA;&#x9;   ' \"></norm>\n"
    "   <normNames attr=\"A &#xD;&#xA;&#x9; B\"></normNames>\n"
    "   <normId id=\"' &#xD;&#xA;&#x9; '\"></normId>\n</doc>";

// The external entity of the example is internal here: documents never
// read files.
const char kEntities[] =
    "<!DOCTYPE doc [\n<!ATTLIST doc attrExtEnt ENTITY #IMPLIED>\n<!ENTITY ent1 \"Hello\">\n"
    "<!ENTITY ent2 \"world\">\n<!ENTITY entExt SYSTEM \"earth.gif\" NDATA gif>\n"
    "<!NOTATION gif SYSTEM \"viewgif.exe\">\n]>\n<doc attrExtEnt=\"entExt\">\n   &ent1;, &ent2;!\n</doc>\n\n"
    "<!-- Let world.txt contain \"world\" (excluding the quotes) -->\n";

// The outer element binds n0, which elem1 does not use, so taking elem1's subtree tells the
// methods apart: inclusive writes n0 on elem1, exclusive leaves it out unless the prefix list
// names it.
const char kPdu[] =
    "<n0:pdu xmlns:n0=\"http://a.example\">\n<n1:elem1 xmlns:n1=\"http://b.example\">content</n1:elem1>\n"
    "</n0:pdu>";

// One row of the table below: parse the input, take the whole document or one element's subtree,
// and compare the canonical bytes with those expected.
struct Example {
    const char* name;
    const char* input;
    C14nMethod method;
    bool withComments;
    const char* subtree;  // local name of the element whose subtree is taken, or null
    // Separated by white space as in InclusiveNamespaces, with #default standing for the default
    // namespace; null leaves the parameter at its default.
    const char* prefixList;
    const char* expected;
};

// The name of a row becomes part of its test's name, so it has to be unique and made of letters,
// digits and underscores. Expected strings are compared byte for byte, so a changed input needs
// its expected form worked out by the recommendation's rules and not copied from a run.
const Example kExamples[] = {
    {"PisCommentsOutside", kPis, kIncl10, false, nullptr, nullptr,
     "<?xml-stylesheet href=\"doc.xsl\"\n   type=\"text/xsl\"   ?>\n<doc>Hello, world!</doc>\n"
     "<?pi-without-data?>"},
    {"PisCommentsOutsideWithComments", kPis, kIncl10, true, nullptr, nullptr,
     "<?xml-stylesheet href=\"doc.xsl\"\n   type=\"text/xsl\"   ?>\n<doc>Hello, world!<!-- Comment 1 "
     "--></doc>\n"
     "<?pi-without-data?>\n<!-- Comment 2 -->\n<!-- Comment 3 -->"},
    {"PisComments11", kPis, kIncl11, true, nullptr, nullptr,
     "<?xml-stylesheet href=\"doc.xsl\"\n   type=\"text/xsl\"   ?>\n<doc>Hello, world!<!-- Comment 1 "
     "--></doc>\n"
     "<?pi-without-data?>\n<!-- Comment 2 -->\n<!-- Comment 3 -->"},
    {"Whitespace", kWhitespace, kIncl10, false, nullptr, nullptr, kWhitespace},
    {"Whitespace11", kWhitespace, kIncl11, false, nullptr, nullptr, kWhitespace},
    {"StartAndEndTags", kTags, kIncl10, false, nullptr, nullptr, kTagsC14n},
    {"StartAndEndTags11", kTags, kIncl11, false, nullptr, nullptr, kTagsC14n},
    {"StartAndEndTagsExclusive", kTags, kExcl, false, nullptr, nullptr, kTagsExclusive},
    {"Characters", kCharacters, kIncl10, false, nullptr, nullptr, kCharactersC14n},
    {"Entities", kEntities, kIncl10, false, nullptr, nullptr,
     "<doc attrExtEnt=\"entExt\">\n   Hello, world!\n</doc>"},
    {"Utf8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<doc>&#169;</doc>", kIncl10, false, nullptr,
     nullptr, "<doc>\xC2\xA9</doc>"},
    {"PduSubtreeInclusive", kPdu, kIncl10, false, "elem1", nullptr,
     "<n1:elem1 xmlns:n0=\"http://a.example\" xmlns:n1=\"http://b.example\">content</n1:elem1>"},
    {"PduSubtreeExclusive", kPdu, kExcl, false, "elem1", nullptr,
     "<n1:elem1 xmlns:n1=\"http://b.example\">content</n1:elem1>"},
    {"PduSubtreeExclusivePrefixList", kPdu, kExcl, false, "elem1", "n0",
     "<n1:elem1 xmlns:n0=\"http://a.example\" xmlns:n1=\"http://b.example\">content</n1:elem1>"},
    // Default namespace undeclarations, which the library canonicalised wrongly.
    {"UndeclaredDefaultAtTop", "<a xmlns=\"\"><c/></a>", kExcl, false, nullptr, nullptr, "<a><c></c></a>"},
    {"UndeclaredDefaultBelowDefault", "<r xmlns=\"urn:x\"><a xmlns=\"\"><c/></a></r>", kExcl, false, nullptr,
     nullptr, "<r xmlns=\"urn:x\"><a xmlns=\"\"><c></c></a></r>"},
    {"UndeclaredDefaultBelowDefaultInclusive", "<r xmlns=\"urn:x\"><a xmlns=\"\"><c xmlns=\"\"/></a></r>",
     kIncl10, false, nullptr, nullptr, "<r xmlns=\"urn:x\"><a xmlns=\"\"><c></c></a></r>"},
    {"UndeclaredDefaultSubtree", "<r xmlns=\"urn:x\"><a xmlns=\"\"><c/></a></r>", kExcl, false, "a", nullptr,
     "<a><c></c></a>"},
    {"UndeclaredDefaultSubtreePrefixList", "<r xmlns=\"urn:x\"><a xmlns=\"\"><c/></a></r>", kExcl, false, "a",
     "#default", "<a><c></c></a>"},
    {"DefaultPrefixList", "<r xmlns=\"urn:x\" xmlns:p=\"urn:p\"><p:a><c/></p:a></r>", kExcl, false, "a",
     "#default", "<p:a xmlns=\"urn:x\" xmlns:p=\"urn:p\"><c></c></p:a>"},
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing parameter by
// its name; without it the struct would be shown as raw bytes.
void PrintTo(const Example& example, std::ostream* out) {
    *out << example.name;
}

class Recommendation : public ::testing::TestWithParam<Example> {};

// Gives the first element in document order whose local name matches, whatever its prefix, or null
// when there is none. The walk needs no stack: it goes down to the first child, and from a leaf
// climbs until some ancestor-or-self has a next sibling.
const DOMElement* findElement(const DOMDocument* document, const char* localName) {
    const std::u16string name = testing::w(localName);
    const DOMNode* node = document->getDocumentElement();
    while (node != nullptr) {
        if (node->getNodeType() == DOMNode::ELEMENT_NODE && name == node->getLocalName())
            return static_cast<const DOMElement*>(node);
        if (node->getFirstChild() != nullptr) {
            node = node->getFirstChild();
            continue;
        }
        while (node != nullptr && node->getNextSibling() == nullptr) node = node->getParentNode();
        // The climb ends at null once it has passed the document node, which has neither parent
        // nor sibling; the outer loop then stops.
        if (node != nullptr) node = node->getNextSibling();
    }
    return nullptr;
}

TEST_P(Recommendation, GivesTheExpectedBytes) {
    const Example& example = GetParam();
    auto document = parse(example.input);
    C14nParams params;
    params.method = example.method;
    params.withComments = example.withComments;
    if (example.prefixList) params.inclusivePrefixes = parsePrefixList(testing::w(example.prefixList));
    const DOMNode* start = document.get();
    // An element as start means its subtree, in which declarations inherited from outside still
    // count: PduSubtreeInclusive expects n0, which is bound on the parent.
    if (example.subtree) start = findElement(document.get(), example.subtree);
    // A subtree name that matches nothing in the input stops the test here, before a null start
    // reaches canonicalize.
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(canonicalize(start, params), example.expected);
}

// The generator uses the row's name in place of a running index, so a failure reads
// Examples/Recommendation.GivesTheExpectedBytes/Utf8 and stays put when rows are added.
INSTANTIATE_TEST_SUITE_P(Examples, Recommendation, ::testing::ValuesIn(kExamples),
                         [](const ::testing::TestParamInfo<Example>& info) { return info.param.name; });

// Document subsets: the node sets of the recommendations' subset examples,
// written out as the nodes their XPath expression selects.
const char kSubset[] =
    "<!DOCTYPE doc [\n<!ATTLIST e2 xml:space (default|preserve) 'preserve'>\n<!ATTLIST e3 id ID "
    "#IMPLIED>\n]>\n"
    "<doc xmlns=\"http://www.ietf.org\" xmlns:w3c=\"http://www.w3.org\">\n   <e1>\n      <e2 xmlns=\"\">\n"
    "         <e3 id=\"E3\"/>\n      </e2>\n   </e1>\n</doc>";

// The same tree as kSubset with xml:base on three levels and an xml:id on e2. These are the two
// attributes that C14N 1.0 and 1.1 treat differently when the element carrying them is omitted.
const char kSubsetBase[] =
    "<!DOCTYPE doc [\n<!ATTLIST e2 xml:space (default|preserve) 'preserve'>\n<!ATTLIST e3 id ID "
    "#IMPLIED>\n]>\n"
    "<doc xmlns=\"http://www.ietf.org\" xmlns:w3c=\"http://www.w3.org\" xml:base=\"something/else\">\n"
    "   <e1>\n      <e2 xmlns=\"\" xml:id=\"abc\" xml:base=\"bar/\">\n"
    "         <e3 id=\"E3\" xml:base=\"foo\"/>\n      </e2>\n   </e1>\n</doc>";

// self::e1, the non-text children of e1 but e2, and e3 with everything in it.
Canonicalizer::NodeSet subsetOf(const DOMDocument* document) {
    // The predicate keeps bare pointers into the document, so it may be used only while the
    // document lives.
    const DOMElement* e1 = findElement(document, "e1");
    const DOMElement* e3 = findElement(document, "e3");
    return [e1, e3](const DOMNode* node) {
        if (node == e1 || node == e3) return true;
        // In the DOM an attribute has no parent, so it is tested through its owner element. The
        // set leaves out doc and its attributes, yet the expected e1 carries doc's two namespace
        // declarations: for an output element the canonicalizer works out the bindings in scope
        // from the tree, not from this predicate.
        if (node->getNodeType() == DOMNode::ATTRIBUTE_NODE)
            return static_cast<const DOMAttr*>(node)->getOwnerElement() == e3;
        // The white space between the elements falls here too, which is why the expected forms
        // have e3 right behind e1's start tag.
        return false;
    };
}

TEST(RecommendationSubsets, XmlAttributesOfOmittedAncestors) {
    struct Row {
        const char* input;
        C14nMethod method;
        const char* expected;
    };
    // In kSubsetBase e2 is omitted, e1 is not. Under 1.0 e3's own base foo wins over e2's bar/,
    // and xml:id comes down from e2. Under 1.1 bar/ and foo join to bar/foo; doc's something/else
    // is not joined in again, since e1 has already written it, and xml:id is not inherited.
    // Exclusive canonicalisation takes over no xml: attributes, so e3 has no xml:space there.
    const Row rows[] = {
        {kSubset, kIncl10,
         "<e1 xmlns=\"http://www.ietf.org\" xmlns:w3c=\"http://www.w3.org\"><e3 xmlns=\"\" id=\"E3\" "
         "xml:space=\"preserve\"></e3></e1>"},
        {kSubset, kIncl11,
         "<e1 xmlns=\"http://www.ietf.org\" xmlns:w3c=\"http://www.w3.org\"><e3 xmlns=\"\" id=\"E3\" "
         "xml:space=\"preserve\"></e3></e1>"},
        // 1.0 copies xml:base and xml:id down; 1.1 joins the omitted bases.
        {kSubsetBase, kIncl10,
         "<e1 xmlns=\"http://www.ietf.org\" xmlns:w3c=\"http://www.w3.org\" xml:base=\"something/else\">"
         "<e3 xmlns=\"\" id=\"E3\" xml:base=\"foo\" xml:id=\"abc\" xml:space=\"preserve\"></e3></e1>"},
        {kSubsetBase, kIncl11,
         "<e1 xmlns=\"http://www.ietf.org\" xmlns:w3c=\"http://www.w3.org\" xml:base=\"something/else\">"
         "<e3 xmlns=\"\" id=\"E3\" xml:base=\"bar/foo\" xml:space=\"preserve\"></e3></e1>"},
        {kSubset, kExcl, "<e1 xmlns=\"http://www.ietf.org\"><e3 xmlns=\"\" id=\"E3\"></e3></e1>"},
    };
    for (const Row& row : rows) {
        auto document = parse(row.input);
        C14nParams params;
        params.method = row.method;
        EXPECT_EQ(Canonicalizer(document.get(), subsetOf(document.get()), params).readAll(), row.expected)
            << row.input;
    }
}

TEST(Canonicalizer, XmlBaseOfOmittedAncestorsIsJoined) {
    struct Row {
        const char* input;
        const char* expected;
    };
    const Row rows[] = {
        {"<a xml:base=\"http://e.org/x/y/\"><b xml:base=\"../z/\"><c xml:base=\"w\"/></b></a>",
         "<c xml:base=\"http://e.org/x/z/w\"></c>"},
        {"<a xml:base=\"d1/d2/\"><b xml:base=\"../../../up\"><c/></b></a>", "<c xml:base=\"../up\"></c>"},
        {"<a xml:base=\"x/y\"><b><c xml:base=\"http://o.org/abs\"/></b></a>",
         "<c xml:base=\"http://o.org/abs\"></c>"},
        {"<a><b><c/></b></a>", "<c></c>"},
    };
    for (const Row& row : rows) {
        auto document = parse(row.input);
        C14nParams params;
        params.method = kIncl11;
        // Starting at c leaves out a and b, which makes them the omitted ancestors whose bases are
        // joined.
        EXPECT_EQ(canonicalize(findElement(document.get(), "c"), params), row.expected) << row.input;
    }
}

// The nodes of the subtrees of the elements named, attributes included:
// what (//. | //@* | //namespace::*)[ancestor-or-self::x or ...] selects.
Canonicalizer::NodeSet subtreesOf(const DOMDocument* document, std::vector<const char*> names) {
    // A name that is not in the document adds a null here. It matches nothing, because the
    // predicate's climb stops before it would compare null, so such a set comes out smaller and
    // raises no error.
    std::vector<const DOMElement*> apexes;
    for (const char* name : names) apexes.push_back(findElement(document, name));
    return [apexes](const DOMNode* node) {
        // Attributes have no parent in the DOM; going to the owner first lets the climb below
        // serve them as well.
        if (node->getNodeType() == DOMNode::ATTRIBUTE_NODE)
            node = static_cast<const DOMAttr*>(node)->getOwnerElement();
        // The climb includes the node itself, so an apex belongs to its own subtree.
        for (; node != nullptr; node = node->getParentNode()) {
            if (std::find(apexes.begin(), apexes.end(), node) != apexes.end()) return true;
        }
        return false;
    };
}

// Elements alone, with their attributes: self::x or parent::x[self::@*].
Canonicalizer::NodeSet elementsOf(const DOMDocument* document, std::vector<const char*> names) {
    std::vector<const DOMElement*> elements;
    for (const char* name : names) elements.push_back(findElement(document, name));
    return [elements](const DOMNode* node) {
        if (node->getNodeType() == DOMNode::ATTRIBUTE_NODE)
            node = static_cast<const DOMAttr*>(node)->getOwnerElement();
        // Texts are not in the list and there is no climb to ancestors, so an element comes out
        // without its text and without those children that are not named.
        return std::find(elements.begin(), elements.end(), node) != elements.end();
    };
}

// The xml:base fix-up of the C14N 1.1 interoperability vectors, whose
// omitted ancestors carry absolute, absolute-path and ".." bases.
const char kXmlBaseProperties[] =
    "<ietf:c14n11XmlBaseDoc1 xmlns:ietf=\"http://www.ietf.org\" xmlns:w3c=\"http://www.w3.org\" "
    "xml:base=\"http://xmlbase.example.org/xmlbase0/\">\n"
    "   <ietf:e1 xml:base=\"/xmlbase1/\">\n"
    "      <ietf:e11 xml:base=\"/xmlbase11/\">\n"
    "         <ietf:e111 xml:base=\"/xmlbase111/\"/>\n"
    "      </ietf:e11>\n"
    "      <ietf:e12 at=\"2\">\n"
    "         <ietf:e121 xml:base=\"/xmlbase121/\"/>\n"
    "      </ietf:e12>\n"
    "   </ietf:e1>\n"
    "   <ietf:e2 >\n"
    "      <ietf:e21 xml:base=\"/xmlbase21/\"/>\n"
    "   </ietf:e2>\n"
    "   <ietf:e3 xml:base=\"../xmlbase3\">\n"
    "      <ietf:e31 xml:base=\"../xmlbase31\"/>\n"
    "   </ietf:e3>\n"
    "</ietf:c14n11XmlBaseDoc1>";

// Both bindings are in scope at each apex of kXmlBaseProperties. Inclusive canonicalisation writes
// them on an apex even though nothing uses w3c, so the expected strings share this piece.
constexpr char kIetf[] = "xmlns:ietf=\"http://www.ietf.org\" xmlns:w3c=\"http://www.w3.org\"";

TEST(RecommendationSubsets, XmlBaseOfOmittedAncestorsJoinsByRfc3986) {
    struct Row {
        const char* input;
        std::vector<const char*> apexes;
        std::string expected;
    };
    const std::string ns = kIetf;
    const Row rows[] = {
        // Two omitted ancestors, an absolute path on each level.
        {kXmlBaseProperties,
         {"e11"},
         "<ietf:e11 " + ns +
             " xml:base=\"http://xmlbase.example.org/xmlbase11/\">\n"
             "         <ietf:e111 xml:base=\"/xmlbase111/\"></ietf:e111>\n      </ietf:e11>"},
        // Three levels down; an element without xml:base of its own gets
        // the joined one.
        {kXmlBaseProperties,
         {"e111"},
         "<ietf:e111 " + ns + " xml:base=\"http://xmlbase.example.org/xmlbase111/\"></ietf:e111>"},
        {kXmlBaseProperties,
         {"e12"},
         "<ietf:e12 " + ns +
             " at=\"2\" xml:base=\"http://xmlbase.example.org/xmlbase1/\">\n"
             "         <ietf:e121 xml:base=\"/xmlbase121/\"></ietf:e121>\n      </ietf:e12>"},
        {kXmlBaseProperties,
         {"e21"},
         "<ietf:e21 " + ns + " xml:base=\"http://xmlbase.example.org/xmlbase21/\"></ietf:e21>"},
        // ".." against the base's last segment, twice.
        {kXmlBaseProperties,
         {"e3"},
         "<ietf:e3 " + ns +
             " xml:base=\"http://xmlbase.example.org/xmlbase3\">\n"
             "      <ietf:e31 xml:base=\"../xmlbase31\"></ietf:e31>\n   </ietf:e3>"},
        {kXmlBaseProperties,
         {"e31"},
         "<ietf:e31 " + ns + " xml:base=\"http://xmlbase.example.org/xmlbase31\"></ietf:e31>"},
        // Two apexes: each joins its own omitted ancestors.
        {kXmlBaseProperties,
         {"e111", "e21"},
         "<ietf:e111 " + ns +
             " xml:base=\"http://xmlbase.example.org/xmlbase111/\"></ietf:e111>"
             "<ietf:e21 " +
             ns + " xml:base=\"http://xmlbase.example.org/xmlbase21/\"></ietf:e21>"},
        // Empty values: an empty base of an omitted ancestor adds nothing,
        // an element's own empty base stands for its parent's.
        {"<a xml:base=\"http://e.org/p/q\"><b xml:base=\"\"><c xml:base=\"r\"/></b></a>",
         {"c"},
         "<c xml:base=\"http://e.org/p/r\"></c>"},
        {"<a xml:base=\"http://e.org/p/q\"><b><c xml:base=\"\"/></b></a>",
         {"c"},
         "<c xml:base=\"http://e.org/p/q\"></c>"},
    };
    for (const Row& row : rows) {
        auto document = parse(row.input);
        C14nParams params;
        params.method = kIncl11;
        // The node set route: the canonicalizer starts at the document and has to recognise for
        // itself where an apex begins and which ancestors were omitted.
        const std::string ours =
            Canonicalizer(document.get(), subtreesOf(document.get(), row.apexes), params).readAll();
        EXPECT_EQ(ours, row.expected) << row.apexes.front();
        // With one apex the node set equals that element's subtree, so the other entry point has
        // to give the same bytes. Two apexes have no common start node to hand over.
        if (row.apexes.size() == 1) {
            EXPECT_EQ(canonicalize(findElement(document.get(), row.apexes.front()), params), row.expected)
                << "subtree of " << row.apexes.front();
        }
    }
}

// Exclusive canonicalisation writes xmlns="" only where an output ancestor
// has a default namespace rendered; an apex in no namespace has none.
TEST(RecommendationSubsets, ExclusiveApexInNoNamespace) {
    // Here e6 is in no namespace by inheritance, the xmlns="" being on the omitted e5.
    const char below[] =
        "<doc xmlns=\"http://www.ietf.org\" xmlns:a=\"http://www.w3.org\">\n"
        "   <e5 xmlns=\"\">\n      <e6 test=\"../baz\"/>\n   </e5>\n</doc>";
    // Here e6 carries the xmlns="" itself, which must still not be written when no output ancestor
    // has a default namespace.
    const char undeclaring[] =
        "<doc xmlns=\"http://www.ietf.org\" xmlns:a=\"http://www.w3.org\">\n"
        "   <e6 xmlns=\"\" test=\"../baz\"><e7/></e6>\n</doc>";
    struct Row {
        const char* input;
        std::vector<const char*> elements;
        const char* prefixList;
        const char* expected;
    };
    // Naming #default on e6 adds nothing, since no default namespace is in scope there to write.
    // Naming a adds its binding, although e6 does not use it. In the last two rows doc is output
    // with its default namespace, so the unprefixed e6 needs xmlns="" to get out of it.
    const Row rows[] = {
        {below, {"e6"}, nullptr, "<e6 test=\"../baz\"></e6>"},
        {below, {"e6"}, "a", "<e6 xmlns:a=\"http://www.w3.org\" test=\"../baz\"></e6>"},
        {below, {"e6"}, "#default", "<e6 test=\"../baz\"></e6>"},
        {undeclaring, {"e6"}, nullptr, "<e6 test=\"../baz\"></e6>"},
        {undeclaring, {"e6"}, "a", "<e6 xmlns:a=\"http://www.w3.org\" test=\"../baz\"></e6>"},
        {undeclaring, {"e6", "e7"}, nullptr, "<e6 test=\"../baz\"><e7></e7></e6>"},
        // An output ancestor with the default namespace: then it is undone.
        {below,
         {"doc", "e6"},
         nullptr,
         "<doc xmlns=\"http://www.ietf.org\"><e6 xmlns=\"\" test=\"../baz\"></e6></doc>"},
        {undeclaring,
         {"doc", "e6"},
         "a",
         "<doc xmlns=\"http://www.ietf.org\" xmlns:a=\"http://www.w3.org\"><e6 xmlns=\"\" "
         "test=\"../baz\"></e6></doc>"},
    };
    for (const Row& row : rows) {
        auto document = parse(row.input);
        C14nParams params;
        params.method = kExcl;
        if (row.prefixList) params.inclusivePrefixes = parsePrefixList(testing::w(row.prefixList));
        // The last element and the prefix list tell most rows apart in a failure message; the
        // compared strings show the rest.
        const std::string label =
            std::string(row.elements.back()) + " " + (row.prefixList ? row.prefixList : "");
        EXPECT_EQ(Canonicalizer(document.get(), elementsOf(document.get(), row.elements), params).readAll(),
                  row.expected)
            << label;
        // A reference to the apex's Id hands its subtree over whole.
        if (row.input == below ? row.elements.size() == 1 : row.elements.back() == std::string("e7")) {
            // Holds only for rows whose element list is the apex's entire subtree: e6 alone in the
            // first document, e6 with e7 in the second. The remaining rows omit e7 or add doc, so
            // a subtree would give different bytes. The input is compared by address, which works
            // because the rows point at these very arrays.
            EXPECT_EQ(canonicalize(findElement(document.get(), row.elements.front()), params), row.expected)
                << "subtree " << label;
        }
    }
}

TEST(Canonicalizer, ReadsInPiecesAndDeepTreesWithoutRecursion) {
    // One stack frame per level would exhaust an ordinary thread stack well before this depth, so
    // a recursive walk ends in a crash and not in a failed expectation.
    const int depth = 200000;
    // A tree built in code: only a walk by recursion would fail on it.
    auto document = parse("<r/>");
    XERCES_CPP_NAMESPACE::DOMDocument* raw = document.get();
    DOMNode* parent = raw->getDocumentElement();
    for (int i = 0; i < depth; ++i) {
        // No xmlns:q attribute is added to the tree. The declaration expected in the output has to
        // come from the element's own prefix and URI.
        DOMElement* child = raw->createElementNS(u"urn:q", u"q:e");
        parent->appendChild(child);
        parent = child;
    }
    C14nParams params;
    params.method = kExcl;
    // The second argument of read is the total length the string should reach, not the size of the
    // next piece, hence out.size() + 4096 in the loop. It returns false when nothing is left.
    Canonicalizer reader(raw, params);
    std::string out;
    std::size_t pieces = 0;
    while (reader.read(out, out.size() + 4096)) ++pieces;
    // The output is 2,200,023 bytes, so steps of about 4096 make some hundreds of pieces. A reader
    // that wrote everything on the first call would be caught here, though its bytes were right.
    EXPECT_GT(pieces, 10u);
    // The declaration stands on the outermost q:e and the next start tag follows without one: 3
    // bytes for <r>, 21 for the first q:e and 2 of the second.
    EXPECT_EQ(out.substr(0, 26), "<r><q:e xmlns:q=\"urn:q\"><q");
    // One element of 27 bytes with the declaration and depth - 1 elements of 11 without it. A
    // declaration repeated further down would change the total.
    EXPECT_EQ(out.size(), std::string("<r></r>").size() +
                              std::string("<q:e xmlns:q=\"urn:q\"></q:e>").size() +
                              (depth - 1) * std::string("<q:e></q:e>").size());
}

// Every level binds a prefix of its own: the bindings in scope grow with the
// depth, and each element still costs the same.
TEST(Canonicalizer, ManyBindingsInScope) {
    // Looking up or copying the bindings in scope one by one would cost about depth squared over
    // two, some 200 million steps per method, so such a walk shows as a very slow test.
    const int depth = 20000;
    auto document = parse("<r/>");
    XERCES_CPP_NAMESPACE::DOMDocument* raw = document.get();
    DOMNode* parent = raw->getDocumentElement();
    std::size_t expected = std::string("<r></r>").size();
    for (int i = 0; i < depth; ++i) {
        const std::string n = std::to_string(i);
        // Prefix and URI both carry the level's number, so no binding hides or repeats an earlier
        // one.
        DOMElement* child =
            raw->createElementNS(testing::w("urn:" + n).c_str(), testing::w("p" + n + ":e").c_str());
        parent->appendChild(child);
        parent = child;
        // For level 7 this counts <p7:e xmlns:p7="urn:7"></p7:e>, 30 bytes: 26 fixed ones and the
        // number four times.
        expected += ("<p" + n + ":e xmlns:p" + n + "=\"urn:" + n + "\"></p" + n + ":e>").size();
    }
    // The two methods agree in size because each prefix is used exactly where it first comes into
    // scope, so inclusive has nothing extra to write and exclusive nothing to leave out.
    for (C14nMethod method : {kIncl10, kExcl}) {
        C14nParams params;
        params.method = method;
        EXPECT_EQ(canonicalize(raw, params).size(), expected);
    }
}

// --- Differential: generated documents against libxml2 ---------------------

// Small documents with random namespace shapes: default declarations and
// undeclarations, unused and re-declared prefixes, attributes in namespaces,
// comments, processing instructions, CDATA, character references and white
// space. The same seed gives the same document with and without comments.
class DocumentGenerator {
public:
    // The comments flag affects what is written, not what is drawn, so the random sequence depends
    // on the seed alone.
    DocumentGenerator(unsigned seed, bool comments) : random_(seed), comments_(comments) {}

    // Returns the text and reports through elementCount how many elements it has, at least one.
    // Callers use that count as the bound for choosing an element by index. The random state runs
    // on, so a second call on the same object gives another document.
    std::string document(int& elementCount) {
        std::string out;
        elements_ = 0;
        misc(out);
        // The scope starts with the default namespace bound to nothing, as it is at the top of a
        // document.
        element(out, 0, {{"", ""}});
        misc(out);
        elementCount = elements_;
        return out;
    }

private:
    using Scope = std::vector<std::pair<std::string, std::string>>;  // prefix, URI; innermost last

    // A number from 0 to n - 1; n must be at least 1. The standard fixes the output of mt19937 but
    // not that of the distribution, so a seed stands for the same document only within one
    // standard library.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return pick(100) < percent; }

    // Up to two comments or processing instructions, optionally followed by a line feed. It is
    // called outside the document element, where text would not be well formed.
    void misc(std::string& out) {
        for (int n = pick(3); n > 0; --n) {
            if (chance(50)) {
                comment(out);
            } else {
                out += "<?pi" + std::to_string(pick(3)) + (chance(50) ? " data  x" : "") + "?>";
            }
            if (chance(50)) out += "\n";
        }
    }

    void comment(std::string& out) {
        // The comment is drawn either way, so both variants stay alike.
        std::string text = chance(50) ? " c " : "x&y<z>";
        // Neither text contains two hyphens in a row, which XML forbids inside a comment. The &, <
        // and > of the second have to come out as they are, since canonical form does not escape
        // comments.
        if (comments_) out += "<!--" + text + "-->";
    }

    static const char* uri(int i) {
        // Two of the URIs start alike, one being the beginning of another, so sorting attributes
        // by URI also meets the case where one string ends first.
        static const char* const uris[] = {"urn:x", "urn:y", "http://e.org/z", "urn:x:w"};
        return uris[i];
    }

    std::string value() {
        // A raw tab or line feed becomes a space when the attribute is parsed, while the same
        // character given as a reference survives and must be written as a reference again. The
        // values stand in double quotes, so a double quote appears only as &quot;.
        static const char* const parts[] = {"v",    " ",     "&amp;", "&lt;",     "&quot;",    "'",  ">",
                                            "&#9;", "&#xA;", "&#xD;", "\xC3\xA9", "&#x10000;", "\t", "\n"};
        std::string v;
        // The argument of pick has to equal the number of parts, 14 here and 10 in text(); a part
        // added without changing it would not be drawn.
        for (int n = pick(4); n > 0; --n) v += parts[pick(14)];
        return v;
    }

    std::string text() {
        // A > comes only as &gt;, so pieces drawn in a row cannot form the sequence ]]>, which is
        // not allowed in text.
        static const char* const parts[] = {"t",    " ",     "\n", "&amp;",    "&lt;",
                                            "&gt;", "&#xD;", "\"", "\xD0\xB6", "  \n  "};
        std::string v;
        for (int n = 1 + pick(3); n > 0; --n) v += parts[pick(10)];
        return v;
    }

    // Searches from the innermost binding outwards. An empty result covers two cases alike: the
    // prefix is not bound, or the default namespace is undeclared.
    static std::string lookup(const Scope& scope, const std::string& prefix) {
        for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
            if (it->first == prefix) return it->second;
        }
        return "";
    }

    // The scope is taken by value: what this element declares reaches its children through the
    // copy passed on and is gone for its siblings. Declarations are chosen first, since the
    // element's name and attributes may only use prefixes bound here or above.
    void element(std::string& out, int depth, Scope scope) {
        ++elements_;
        std::string declarations;
        static const char* const prefixes[] = {"a", "b", "c"};
        // Declaring one prefix twice on a tag would repeat an attribute and make the document
        // malformed, so a second draw of the same prefix is dropped.
        std::set<std::string> declared;
        for (int n = pick(4); n > 0; --n) {
            const int kind = pick(10);
            if (kind < 3) {
                if (declared.insert("").second) {
                    // Only the default namespace is ever undeclared. Namespaces in XML 1.0 does
                    // not allow xmlns:p="", so prefixes get a URI from the list.
                    const bool undeclare = chance(40);
                    const std::string u = undeclare ? "" : uri(pick(4));
                    declarations += " xmlns=\"" + u + "\"";
                    scope.push_back({"", u});
                }
            } else {
                const std::string p = prefixes[pick(3)];
                if (declared.insert(p).second) {
                    const std::string u = uri(pick(4));
                    declarations += " xmlns:" + p + "=\"" + u + "\"";
                    scope.push_back({p, u});
                }
            }
        }
        // Prefixes bound here or above (the default is always usable).
        std::vector<std::string> usable{""};
        for (const char* p : prefixes) {
            // A prefix without a binding stays out of the list; using it in a name would be a
            // namespace error at parse.
            if (!lookup(scope, p).empty()) usable.push_back(p);
        }
        const std::string prefix = usable[pick(static_cast<int>(usable.size()))];
        const std::string name = (prefix.empty() ? "" : prefix + ":") + "e" + std::to_string(pick(3));
        out += "<" + name + declarations;
        std::set<std::string> expanded;
        static const char* const locals[] = {"k", "id", "z"};
        for (int n = pick(4); n > 0; --n) {
            const std::string p = usable[pick(static_cast<int>(usable.size()))];
            const std::string local = locals[pick(3)];
            // The key is the expanded name, because two prefixes may share a URI. With a and b
            // both bound to urn:x, a:k and b:k give the key urn:x|k, a duplicate attribute that
            // the parser refuses. An attribute without a prefix is in no namespace, whatever the
            // default is, so its key starts empty.
            const std::string key = (p.empty() ? "" : lookup(scope, p)) + "|" + local;
            if (!expanded.insert(key).second) continue;
            out += " " + (p.empty() ? "" : p + ":") + local + "=\"" + value() + "\"";
        }
        // Elements at depth 3 stay empty, which limits a document to four levels; one in five of
        // the others ends here as well.
        if (depth >= 3 || chance(20)) {
            out += "/>";
            return;
        }
        out += ">";
        for (int n = pick(4); n > 0; --n) {
            switch (pick(6)) {
                // Two of the six cases nest an element, so about a third of the children go one
                // level deeper.
                case 0:
                case 1:
                    element(out, depth + 1, scope);
                    break;
                case 2:
                    // In the variant without comments this writes nothing but still draws, which
                    // keeps the children after it the same.
                    comment(out);
                    break;
                case 3:
                    out += "<?p x?>";
                    break;
                case 4:
                    // The section holds markup characters that must come out escaped, as
                    // c&lt;&amp;&gt;, and joined to any text beside it.
                    out += chance(30) ? "<![CDATA[c<&>]]>" : text();
                    break;
                default:
                    out += text();
                    break;
            }
        }
        out += "</" + name + ">";
    }

    std::mt19937 random_;
    bool comments_;
    int elements_ = 0;
};

// Binary mode keeps the bytes as the other tools wrote them; the record lengths and mismatch
// offsets below count bytes.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The document's index-th element in document order.
const DOMNode* nthElement(const DOMDocument* document, int index) {
    const DOMNode* node = document->getDocumentElement();
    int seen = 0;
    while (node != nullptr) {
        // The counter moves on elements alone, since the && stops before it for other nodes. Index
        // 0 is the document element, and an index beyond the last element gives null.
        if (node->getNodeType() == DOMNode::ELEMENT_NODE && seen++ == index) return node;
        if (node->getFirstChild() != nullptr) {
            node = node->getFirstChild();
            continue;
        }
        while (node != nullptr && node->getNextSibling() == nullptr) node = node->getParentNode();
        if (node != nullptr) node = node->getNextSibling();
    }
    return nullptr;
}

// A few thousand documents in CI; ORVO_C14N_CASES asks for more.
TEST(CanonicalizerDifferential, AgreesWithLibxml2) {
    int count = 2000;
    if (const char* env = std::getenv("ORVO_C14N_CASES")) count = std::atoi(env);
    nuvex::orvo::testing::TempDir folder;
    std::vector<int> subtree(count);
    std::vector<std::string> prefixLists(count);
    {
        // The block around this closes the manifest, and so flushes it, before the peer process
        // starts to read it.
        std::ofstream manifest(folder / "manifest.txt");
        for (int i = 0; i < count; ++i) {
            int elements = 0;
            std::ofstream(folder / ("d" + std::to_string(i) + ".xml"), std::ios::binary)
                << DocumentGenerator(i, true).document(elements);
            // Same seed without comments. It has the same number of elements, so writing the count
            // a second time changes nothing.
            std::ofstream(folder / ("n" + std::to_string(i) + ".xml"), std::ios::binary)
                << DocumentGenerator(i, false).document(elements);
            // A generator of its own, so that choosing the element and the prefixes takes no draws
            // from the one that makes the document.
            std::mt19937 random(i + 7);
            // The count is at least 1, as the document element is counted, so the remainder is
            // defined and names an element that exists.
            subtree[i] = static_cast<int>(random() % elements);
            for (const char* p : {"a", "b", "c"}) {
                if (random() % 3 == 0) prefixLists[i] += std::string(prefixLists[i].empty() ? "" : " ") + p;
            }
            // A line such as "12 3 a c": document 12, its element with index 3, prefix list "a c".
            // The list may be empty and comes last because it contains spaces.
            manifest << i << ' ' << subtree[i] << ' ' << prefixLists[i] << '\n';
        }
    }
    // The script finds the documents and the manifest in the folder and leaves its results there,
    // lxml.out and the four files compared at the end.
    const auto peer = nuvex::orvo::testing::runPeer(
        {"/usr/bin/python3", nuvex::orvo::testing::sourcePath("xmldsig/tests/c14n_peer.py").string(),
         folder.path().string(), std::to_string(count)});
    ASSERT_EQ(peer.exitCode, 0) << peer.err;

    const std::string lxml = readFile(folder / "lxml.out");
    std::size_t offset = 0;
    // A record is its length in decimal, a line feed and that many bytes, with the next length
    // right behind. From "7\n<r></r>12\n" at offset 0 the first call takes the 7 bytes after the
    // line feed and moves the offset to 9. Lengths are needed because the canonical forms contain
    // line feeds themselves.
    auto nextRecord = [&]() {
        const std::size_t end = lxml.find('\n', offset);
        const std::size_t size = std::stoul(lxml.substr(offset, end - offset));
        std::string record = lxml.substr(end + 1, size);
        offset = end + 1 + size;
        return record;
    };
    // The order here has to be that of ours[] below and of the records in lxml.out, as the three
    // are matched by position.
    const char* const names[] = {"whole C14N 1.0",
                                 "whole exclusive",
                                 "whole C14N 1.0 with comments",
                                 "whole exclusive with comments",
                                 "subtree C14N 1.0",
                                 "subtree exclusive",
                                 "subtree C14N 1.0 with comments",
                                 "subtree exclusive with comments",
                                 "subtree exclusive with a prefix list"};
    std::string ours10, ours11, oursExclusive, ours11Plain;
    int failures = 0;
    // Five differing forms are enough to look into, so the loop ends after the document in which
    // the fifth turns up.
    for (int i = 0; i < count && failures < 5; ++i) {
        const std::string text = readFile(folder / ("d" + std::to_string(i) + ".xml"));
        auto document = parse(text);
        const DOMNode* element = nthElement(document.get(), subtree[i]);
        auto params = [](C14nMethod method, bool comments, const std::string& prefixes = "") {
            C14nParams p;
            p.method = method;
            p.withComments = comments;
            p.inclusivePrefixes = parsePrefixList(testing::w(prefixes));
            return p;
        };
        const std::string ours[] = {
            canonicalize(document.get(), params(kIncl10, false)),
            canonicalize(document.get(), params(kExcl, false)),
            canonicalize(document.get(), params(kIncl10, true)),
            canonicalize(document.get(), params(kExcl, true)),
            canonicalize(element, params(kIncl10, false)),
            canonicalize(element, params(kExcl, false)),
            canonicalize(element, params(kIncl10, true)),
            canonicalize(element, params(kExcl, true)),
            canonicalize(element, params(kExcl, false, prefixLists[i])),
        };
        // The subtree as a node set, as the reference transforms hand it
        // over, canonicalises as the subtree itself.
        auto inSubtree = [element](const DOMNode* node) {
            if (node->getNodeType() == DOMNode::ATTRIBUTE_NODE)
                node = static_cast<const DOMAttr*>(node)->getOwnerElement();
            for (; node != nullptr; node = node->getParentNode()) {
                if (node == element) return true;
            }
            return false;
        };
        // These are the indexes of the subtree forms in ours[]: odd ones are exclusive, and from 6
        // on comments are kept. So 5 is exclusive without comments and 6 inclusive with them. The
        // form with a prefix list is left out.
        for (int k : {4, 5, 6, 7}) {
            const C14nParams p = params(k % 2 ? kExcl : kIncl10, k >= 6);
            EXPECT_EQ(Canonicalizer(document.get(), inSubtree, p).readAll(), ours[k]) << names[k] << " " << i;
        }
        for (int k = 0; k < 9; ++k) {
            // A record is taken even when an earlier form of this document differed; skipping one
            // would shift the records that follow.
            const std::string expected = nextRecord();
            if (ours[k] != expected) {
                ++failures;
                ADD_FAILURE() << names[k] << " of document " << i << " (element " << subtree[i]
                              << ", prefixes \"" << prefixLists[i] << "\"):\n"
                              << text << "\nours:    " << ours[k] << "\nlibxml2: " << expected;
            }
        }
        // Forms 2 and 3 are the whole document with comments, inclusive and exclusive, strung
        // together in the order of the documents as the tool's output is.
        ours10 += ours[2];
        oursExclusive += ours[3];
        ours11 += canonicalize(document.get(), params(kIncl11, true));
        // These documents contain no comments, so the comparison holds whether or not the tool
        // keeps comments.
        ours11Plain += canonicalize(parse(readFile(folder / ("n" + std::to_string(i) + ".xml"))).get(),
                                    params(kIncl11, false));
    }
    // After failures the loop may have stopped early and the joined strings would be incomplete,
    // so comparing them would report differences that are not there.
    ASSERT_EQ(failures, 0);
    // xmllint writes the canonical forms one after another: compare the
    // whole, and name the first document that differs.
    const std::pair<const char*, const std::string*> tools[] = {{"c14n.out", &ours10},
                                                                {"c14n11.out", &ours11},
                                                                {"exc-c14n.out", &oursExclusive},
                                                                {"c14n11-n.out", &ours11Plain}};
    for (const auto& [file, ours] : tools) {
        const std::string theirs = readFile(folder / file);
        if (theirs == *ours) continue;
        // The form with both ends stops at the shorter string. If one output is the beginning of
        // the other, the offset equals its length, and substr gives an empty string there.
        const auto mismatch = std::mismatch(ours->begin(), ours->end(), theirs.begin(), theirs.end());
        const std::size_t at = mismatch.first - ours->begin();
        ADD_FAILURE() << "xmllint " << file << " differs at byte " << at << ": ours \""
                      << ours->substr(at, 80) << "\", xmllint \"" << theirs.substr(at, 80) << "\"";
    }
}

// --- sets of subtrees ----------------------------------------------------------

// Every node of the document in document order, attributes after their
// element.
std::vector<const DOMNode*> allNodes(const DOMDocument* document) {
    std::vector<const DOMNode*> nodes;
    // An explicit stack in place of recursion. A popped node is listed, then its attributes, then
    // its children are pushed.
    std::vector<const DOMNode*> stack{document};
    while (!stack.empty()) {
        const DOMNode* node = stack.back();
        stack.pop_back();
        nodes.push_back(node);
        // Null for nodes other than elements. Namespace declarations are attributes here too, so
        // they can be drawn as roots of a filter step.
        if (const DOMNamedNodeMap* attributes = node->getAttributes()) {
            for (XMLSize_t i = 0; i < attributes->getLength(); ++i) nodes.push_back(attributes->item(i));
        }
        std::vector<const DOMNode*> children;
        for (const DOMNode* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling())
            children.push_back(c);
        // Pushed in reverse, so that the first child is popped next and its subtree is listed
        // before its siblings.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return nodes;
}

// The set's membership asked node by node of the ancestors, as a node list
// answers it: the meaning the walk of a SubtreeSet must keep.
Canonicalizer::NodeSet listed(const SubtreeSet& set) {
    // The set is copied into the predicate, but the nodes it points to still belong to the
    // document, which has to outlive it.
    return [set](const DOMNode* node) {
        std::vector<const DOMNode*> chain;  // ancestor-or-self, innermost first
        // An attribute goes on to its owner element, so it lies inside any subtree its element
        // lies in, and may itself be a root.
        for (const DOMNode* n = node; n != nullptr;
             n = n->getNodeType() == DOMNode::ATTRIBUTE_NODE
                     ? static_cast<const DOMAttr*>(n)->getOwnerElement()
                     : n->getParentNode())
            chain.push_back(n);
        if (std::find(chain.begin(), chain.end(), set.start) == chain.end()) return false;
        for (const auto& filter : set.filters) {
            bool in = true;
            // Going from the last step back, the first one that settles the matter wins. Take
            // "subtract b, join c": a node in c is in by the join, whatever came before; another
            // node in b is not settled by the join and is out by the subtraction; a node outside
            // both meets no deciding step and is in, since a filter starts from the whole
            // document.
            for (auto step = filter.rbegin(); step != filter.rend(); ++step) {
                const bool inside = std::any_of(chain.begin(), chain.end(), [&](const DOMNode* n) {
                    return std::find(step->roots.begin(), step->roots.end(), n) != step->roots.end();
                });
                if (inside && step->operation == SubtreeSet::Operation::Union) break;
                if (inside && step->operation == SubtreeSet::Operation::Subtract) {
                    in = false;
                    break;
                }
                // Lying inside an intersected subtree settles nothing, as the node must also have
                // been in the set before, so the earlier steps are asked.
                if (!inside && step->operation == SubtreeSet::Operation::Intersect) {
                    in = false;
                    break;
                }
            }
            // The filters are applied one upon the other, so a node has to pass each of them.
            if (!in) return false;
        }
        return true;
    };
}

// Random starts (the document or an element) and filters of random steps
// whose roots are any nodes (elements, attributes, texts, comments):
// walked as subtrees, each set gives the bytes of the same set listed.
TEST(SubtreeSets, CanonicaliseAsTheSameSetListed) {
    int failures = 0;
    for (int i = 0; i < 1500 && failures < 5; ++i) {
        int elements = 0;
        // Seeds apart from those of the other tests, with comments in every second document.
        const std::string text = DocumentGenerator(5000 + i, i % 2 == 0).document(elements);
        auto document = parse(text);
        const std::vector<const DOMNode*> nodes = allNodes(document.get());
        std::mt19937 random(i);
        auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        SubtreeSet set;
        set.start = pick(3) == 0 ? static_cast<const DOMNode*>(document.get())
                                 : nthElement(document.get(), static_cast<int>(pick(elements)));
        // Up to two filters. With none the set is the whole subtree of the start.
        for (std::size_t f = pick(3); f > 0; --f) {
            SubtreeSet::Filter filter;
            for (std::size_t k = 1 + pick(3); k > 0; --k) {
                SubtreeSet::Step step;
                // The cast relies on the enumeration's three operations having the values 0, 1 and
                // 2.
                step.operation = static_cast<SubtreeSet::Operation>(pick(3));
                for (std::size_t r = 1 + pick(3); r > 0; --r) step.roots.push_back(nodes[pick(nodes.size())]);
                // Roots are drawn with repetition. std::unique drops only neighbouring duplicates,
                // so the sort, here by address, has to come first.
                std::sort(step.roots.begin(), step.roots.end());
                step.roots.erase(std::unique(step.roots.begin(), step.roots.end()), step.roots.end());
                filter.push_back(std::move(step));
            }
            set.filters.push_back(std::move(filter));
        }
        for (C14nMethod method : {kIncl10, kIncl11, kExcl}) {
            for (bool comments : {false, true}) {
                C14nParams params;
                params.method = method;
                params.withComments = comments;
                const std::string expected = Canonicalizer(document.get(), listed(set), params).readAll();
                Canonicalizer walked(set, params);
                std::string ours;
                // Five bytes at a time makes the walk stop and resume inside tags and between the
                // nodes of a subtree, where state lost between calls would show.
                while (walked.read(ours, ours.size() + 5)) {
                }
                if (ours != expected) {
                    ++failures;
                    ADD_FAILURE() << "document " << i << " method " << static_cast<int>(method)
                                  << " comments " << comments << ":\n"
                                  << text << "\nsubtrees: " << ours << "\nlisted:   " << expected;
                }
            }
        }
    }
}

// The xml: attributes an output element takes over from omitted ancestors,
// when a subtree is taken out and a part of it joined back, and a start
// inside a subtree taken out, which leaves nothing.
TEST(SubtreeSets, OmittedAncestorsAndAStartTakenOut) {
    auto document = parse(
        "<a xml:lang=\"en\" xml:base=\"http://e.org/x/\"><b xml:base=\"y/\" xml:space=\"preserve\">"
        "<c xml:base=\"z\">t</c><d/></b><e/></a>");
    const DOMElement* b = findElement(document.get(), "b");
    const DOMElement* c = findElement(document.get(), "c");
    SubtreeSet set;
    set.start = document.get();
    // Leaves a, e and c: b goes with its child d, and c is joined back below the omitted b.
    set.filters.push_back({{SubtreeSet::Operation::Subtract, {b}}, {SubtreeSet::Operation::Union, {c}}});
    for (C14nMethod method : {kIncl10, kIncl11, kExcl}) {
        C14nParams params;
        params.method = method;
        EXPECT_EQ(Canonicalizer(set, params).readAll(),
                  Canonicalizer(document.get(), listed(set), params).readAll());
    }
    // C14N 1.1 joins the bases of the omitted ancestors only: a's own base
    // is in the output around c.
    C14nParams params;
    params.method = kIncl11;
    // The base of c is y/ from b joined with its own z, while xml:space comes from b. xml:lang is
    // expected on c again even though a, which carries it, is in the output: unlike bases, the
    // nearest value is taken over as it is.
    EXPECT_EQ(Canonicalizer(set, params).readAll(),
              "<a xml:base=\"http://e.org/x/\" xml:lang=\"en\"><c xml:base=\"y/z\" xml:lang=\"en\" "
              "xml:space=\"preserve\">t</c><e></e></a>");

    SubtreeSet inside;
    // The start lies below the subtracted b, so membership is already lost above it. A walk that
    // looked only at roots from the start downwards would write c.
    inside.start = c;
    inside.filters.push_back({{SubtreeSet::Operation::Subtract, {b}}});
    EXPECT_EQ(Canonicalizer(inside, params).readAll(), "");
}

// --- whole documents given as bytes ------------------------------------------

std::string domForm(const std::string& text, const C14nParams& params) {
    // The reference side of the tests below: parsed by the document layer and canonicalised from
    // the tree. The document lives until the string has been made.
    const xml::Document document(text.data(), text.size());
    return canonicalize(document.dom(), params);
}

// Parameters for the byte stream tests, which all use the exclusive method.
C14nParams exclusive(bool comments, const std::string& prefixes = "") {
    C14nParams p;
    p.method = kExcl;
    p.withComments = comments;
    p.inclusivePrefixes = parsePrefixList(testing::w(prefixes));
    return p;
}

// The stream read in small steps gives the whole.
std::string readInSteps(const std::string& text, const C14nParams& params) {
    ByteStreamCanonicalizer stream(text, params);
    std::string out;
    // Seven more bytes per call, so that pieces end in the middle of names, references and
    // multi-byte characters.
    while (stream.read(out, out.size() + 7)) {
    }
    return out;
}

TEST(ByteStreamCanonicalizer, AgreesWithTheDomWalkOnGeneratedDocuments) {
    int compared = 0;
    for (int i = 0; i < 600; ++i) {
        int elements = 0;
        const std::string text = DocumentGenerator(1000 + i, i % 3 != 0).document(elements);
        std::mt19937 random(i);
        std::string prefixes;
        // Each name goes in with a chance of one in three, including prefixes that the document
        // may not bind; naming those must change nothing.
        for (const char* p : {"a", "b", "c", "#default"})
            if (random() % 3 == 0) prefixes += std::string(prefixes.empty() ? "" : " ") + p;
        for (bool comments : {false, true}) {
            for (const std::string& list : {std::string(), prefixes}) {
                const C14nParams params = exclusive(comments, list);
                const std::string expected = domForm(text, params);
                // Stops at the first difference, with the document in the message.
                ASSERT_EQ(ByteStreamCanonicalizer(text, params).readAll(), expected)
                    << text << "\ncomments " << comments << ", prefixes \"" << list << "\"";
                ++compared;
            }
        }
        // Twelve of the 600 documents are read in small steps as well; the rest are read whole.
        if (i % 50 == 0) {
            EXPECT_EQ(readInSteps(text, exclusive(true)), domForm(text, exclusive(true)));
        }
    }
    // 600 documents, twice for comments and twice for the prefix list.
    EXPECT_EQ(compared, 2400);
}

TEST(ByteStreamCanonicalizer, AgreesWithTheDomWalkOnCasesThatMatter) {
    // In the second case the prefixes run against their URIs: b is bound to urn:a and a to urn:b.
    // The order is therefore z, b:a, b:y, a:x, and sorting by prefix would put a:x too early.
    const char* const cases[] = {
        // White space, comments and processing instructions around the
        // document element.
        "<?xml version=\"1.0\"?>\n<?a b?>\n<!--c-->\n  <r>x</r>\n<!--d-->\n<?e?>\n",
        // Attributes ordered by namespace URI, then local name.
        "<r xmlns:b=\"urn:a\" xmlns:a=\"urn:b\" a:x=\"1\" b:y=\"2\" z=\"3\" b:a=\"4\"/>",
        // Only the namespaces an element or its attributes use, once.
        "<a:r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xmlns:c=\"urn:c\"><b:s c:t=\"1\"><a:u/></b:s></a:r>",
        // The default namespace, redeclared and taken back.
        "<r xmlns=\"urn:d\"><s xmlns=\"\"><t xmlns=\"urn:d\"/></s><u xmlns=\"urn:e\"/></r>",
        // A prefix bound again to another URI below.
        "<a:r xmlns:a=\"urn:1\"><a:s xmlns:a=\"urn:2\"/><a:t/></a:r>",
        // Escapes in texts, attribute values and CDATA, and characters
        // beyond the BMP.
        "<r a=\"&#9;&#xA;&#xD;&quot;&lt;&amp;'>\">&#xD;&amp;&lt;&gt;\"<![CDATA[<&>]]>&#x10000;\xD0\xB6</r>",
        // xml: attributes and the xml prefix.
        "<r xml:lang=\"ru\" xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"><s "
        "xml:space=\"preserve\"/></r>",
    };
    for (const char* text : cases) {
        for (bool comments : {false, true}) {
            for (const char* prefixes : {"", "a b #default"}) {
                const C14nParams params = exclusive(comments, prefixes);
                EXPECT_EQ(ByteStreamCanonicalizer(text, params).readAll(), domForm(text, params)) << text;
                // canonicalizeBytes is the entry that chooses between stream and tree, so it is
                // held to the same bytes.
                EXPECT_EQ(canonicalizeBytes(text, params), domForm(text, params)) << text;
            }
        }
    }
}

// Defaults and entities of a document type come from the DOM.
TEST(ByteStreamCanonicalizer, DocumentTypesGoToTheDom) {
    const std::string text = "<!DOCTYPE r [<!ATTLIST r d CDATA \"dv\"><!ENTITY e \"E\">]><r>&e;</r>";
    // begin() declines a text with a document type by returning false, not by an error, which
    // leaves the caller free to take the other way.
    EXPECT_FALSE(ByteStreamCanonicalizer(text, exclusive(false)).begin());
    EXPECT_EQ(canonicalizeBytes(text, exclusive(false)), "<r d=\"dv\">E</r>");
}

// What the document layer's parse refuses, the stream refuses with the same
// error, the bound on depth included.
TEST(ByteStreamCanonicalizer, RefusesWhatTheParseRefuses) {
    std::string deep;
    // With <= the nesting is one level more than allowed: for a limit of 3 it would be 4 elements.
    for (std::size_t i = 0; i <= xml::maxElementDepth(); ++i) deep += "<a>";
    for (std::size_t i = 0; i <= xml::maxElementDepth(); ++i) deep += "</a>";
    for (const std::string& text :
         {std::string(), std::string("text"), std::string("<r>"), std::string("<r></s>"),
          std::string("<r/><s/>"), std::string("<p:r/>"), std::string("<r a='1' a='2'/>"),
          std::string("<r>&undefined;</r>"), std::string("<?xml version='1.5'?><r/>"),
          std::string("<?xml version=\"1.0@\"?><r/>"), deep}) {
        // First that the parse refuses the text at all; otherwise the comparison with the stream
        // would rest on a wrong case.
        EXPECT_THROW(domForm(text, exclusive(false)), Exception) << text;
        try {
            // Read to the end, since the fault may come after bytes that are fine, as with the
            // second root element of <r/><s/>.
            ByteStreamCanonicalizer(text, exclusive(false)).readAll();
            ADD_FAILURE() << "no error: " << text;
        } catch (const Exception& e) {
            // The type alone would not do: callers that tell a malformed document by its code must
            // get the same code from both routes.
            EXPECT_EQ(e.code(), make_error_code(xml::Error::ParseFailed)) << text;
        }
    }
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig

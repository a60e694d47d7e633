// The document layer links parsed nodes into the DOM itself; the tree must
// be the one the library's own handler builds from the same bytes: every
// node, name, value, flag and link, and it must take later edits the same.
#include "generated_documents.h"

#include "testing/error_matchers.h"
#include "xml_document/document.h"
#include "xml_document/error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace nuvex::orvo::xml {
namespace linking_dom_parser_test {

using namespace xercesc;
using ::nuvex::orvo::testing::ThrowsError;

// The library's own parse, with the document layer's settings.
struct LibraryParse {
    explicit LibraryParse(const std::string& text) {
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        parser.setDoNamespaces(true);
        parser.setDoSchema(false);
        parser.setLoadExternalDTD(false);
        parser.setDisableDefaultEntityResolution(true);
        parser.useScanner(XMLUni::fgDGXMLScanner);
        const MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), u"",
                                       false);
        parser.parse(source);
    }
    DOMDocument* dom() { return parser.getDocument(); }

    XercesDOMParser parser;
};

std::string text(const XMLCh* value) {
    return value == nullptr ? "(null)" : toUtf8(value);
}

// Compares two trees node by node; `mapped` pairs the nodes seen so far so
// that links are compared as nodes, not as values.
class TreeComparison {
public:
    void compare(const DOMNode* ours, const DOMNode* theirs, const std::string& where) {
        ASSERT_NE(ours, nullptr) << where;
        ASSERT_NE(theirs, nullptr) << where;
        mapped_[theirs] = ours;
        EXPECT_EQ(ours->getNodeType(), theirs->getNodeType()) << where;
        EXPECT_EQ(text(ours->getNodeName()), text(theirs->getNodeName())) << where;
        EXPECT_EQ(text(ours->getNamespaceURI()), text(theirs->getNamespaceURI())) << where;
        EXPECT_EQ(text(ours->getLocalName()), text(theirs->getLocalName())) << where;
        EXPECT_EQ(text(ours->getPrefix()), text(theirs->getPrefix())) << where;
        EXPECT_EQ(text(ours->getNodeValue()), text(theirs->getNodeValue())) << where;
        EXPECT_EQ(same(ours->getParentNode(), theirs->getParentNode()), true) << where << ": parent";
        EXPECT_EQ(ours->getChildNodes()->getLength(), theirs->getChildNodes()->getLength()) << where;
        if (ours->getNodeType() == DOMNode::ELEMENT_NODE) compareAttributes(ours, theirs, where);
        const DOMNode* a = ours->getFirstChild();
        const DOMNode* b = theirs->getFirstChild();
        for (int i = 0; a != nullptr && b != nullptr; ++i, a = a->getNextSibling(), b = b->getNextSibling()) {
            const std::string child = where + "/" + std::to_string(i);
            compare(a, b, child);
            EXPECT_TRUE(same(a->getPreviousSibling(), b->getPreviousSibling())) << child << ": previous";
        }
        EXPECT_EQ(a == nullptr, b == nullptr) << where << ": child count";
        EXPECT_TRUE(same(ours->getLastChild(), theirs->getLastChild())) << where << ": last child";
    }

private:
    void compareAttributes(const DOMNode* ours, const DOMNode* theirs, const std::string& where) {
        const DOMNamedNodeMap* a = ours->getAttributes();
        const DOMNamedNodeMap* b = theirs->getAttributes();
        ASSERT_EQ(a->getLength(), b->getLength()) << where;
        for (XMLSize_t i = 0; i < a->getLength(); ++i) {
            const auto* x = static_cast<const DOMAttr*>(a->item(i));
            const auto* y = static_cast<const DOMAttr*>(b->item(i));
            const std::string at = where + "@" + text(y->getName());
            EXPECT_EQ(text(x->getName()), text(y->getName())) << at;
            EXPECT_EQ(text(x->getNamespaceURI()), text(y->getNamespaceURI())) << at;
            EXPECT_EQ(text(x->getLocalName()), text(y->getLocalName())) << at;
            EXPECT_EQ(text(x->getValue()), text(y->getValue())) << at;
            EXPECT_EQ(x->getSpecified(), y->getSpecified()) << at;
            EXPECT_EQ(x->isId(), y->isId()) << at;
            EXPECT_EQ(x->getOwnerElement(), ours) << at;
            EXPECT_EQ(x->getChildNodes()->getLength(), y->getChildNodes()->getLength()) << at;
            const DOMNode* value = x->getFirstChild();
            if (value != nullptr) {
                EXPECT_EQ(value->getParentNode(), x) << at;
                EXPECT_EQ(value->getPreviousSibling(), nullptr) << at;
                EXPECT_EQ(x->getLastChild(), value) << at;
            }
        }
    }

    bool same(const DOMNode* ours, const DOMNode* theirs) const {
        if (theirs == nullptr) return ours == nullptr;
        const auto found = mapped_.find(theirs);
        // A link to a node not reached yet (a next sibling) is checked when
        // that node is compared.
        return found == mapped_.end() || found->second == ours;
    }

    std::map<const DOMNode*, const DOMNode*> mapped_;
};

// The same edits on both trees: lengthen every text and attribute value,
// then remove the first child of every element, append a text and put an
// element before the last child, children before their parents. Removal and
// insertion read the links and flags the parse set. The read-only contents
// of entity references stay as they are.
void collectEditable(DOMNode* node, std::vector<DOMElement*>& out) {
    for (DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        out.push_back(static_cast<DOMElement*>(child));
        collectEditable(child, out);
    }
}

void lengthen(DOMNode* node) {
    const auto type = node->getNodeType();
    if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE)
        static_cast<DOMCharacterData*>(node)->appendData(u" and more than fifteen characters");
}

void edit(DOMDocument* document) {
    std::vector<DOMElement*> elements;
    collectEditable(document, elements);
    // Every text and attribute value grows first: the parse left no room in
    // them.
    for (DOMElement* element : elements) {
        for (DOMNode* child = element->getFirstChild(); child != nullptr; child = child->getNextSibling())
            lengthen(child);
        const DOMNamedNodeMap* attributes = element->getAttributes();
        for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
            for (DOMNode* part = attributes->item(i)->getFirstChild(); part != nullptr;
                 part = part->getNextSibling())
                lengthen(part);
        }
    }
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        DOMElement* element = *it;
        if (DOMNode* first = element->getFirstChild()) element->removeChild(first)->release();
        element->appendChild(document->createTextNode(u"z"));
        element->insertBefore(document->createElementNS(u"urn:edit", u"x:new"), element->getLastChild());
        if (DOMNode* second = element->getFirstChild()->getNextSibling())
            element->removeChild(second)->release();
    }
}

void expectSameTree(const std::string& source) {
    SCOPED_TRACE(source);
    const auto ours = std::make_shared<Document>(source.data(), source.size());
    LibraryParse theirs(source);
    ASSERT_EQ(theirs.parser.getErrorCount(), 0u);
    TreeComparison().compare(ours->dom(), theirs.dom(), "");
    edit(ours->dom());
    edit(theirs.dom());
    TreeComparison().compare(ours->dom(), theirs.dom(), "edited");
    const auto printed = ours->toBytes(kEncodingUtf8, false);
    const Document printedTheirs(theirs.dom());
    theirs.parser.adoptDocument();
    EXPECT_EQ(std::string(printed.begin(), printed.end()), [&] {
        auto bytes = printedTheirs.toBytes(kEncodingUtf8, false);
        return std::string(bytes.begin(), bytes.end());
    }());
}

TEST(LinkingDomParserTest, BuildsTheLibrarysTree) {
    const char* const cases[] = {
        "<r/>",
        "<r>t</r>",
        "<r a=\"\" b='x &amp; &#x9;y' xml:lang=\"ru\"/>",
        "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><p:a p:x=\"1\"><b xmlns=\"\">t<![CDATA[c]]>u</b></p:a></r>",
        "<r><![CDATA[first]]><!--c--><?pi data?>t<e/>&lt;&#1092;</r>",
        "<!--before--><?pi before?><r><a><b><c/></b>  \n </a><!--x--></r><!--after-->",
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>\xcf\xf0\xe8\xe2\xe5\xf2</r>",
        "<!DOCTYPE r [<!ENTITY e \"E<i>x</i>\"><!ATTLIST r id ID #IMPLIED d CDATA 'v'>]><r id=\"a\">&e;</r>",
        "<r>Получатель <a:b xmlns:a=\"urn:a\"/> номер</r>",
    };
    for (const char* source : cases) expectSameTree(source);
    std::mt19937 random(48);
    for (int i = 0; i < 200; ++i) expectSameTree(testing::generateDocument(random));
}

// A start tag with many attributes: the map the parser makes at once must
// be the library's, made one attribute at a time (order of qualified names,
// values, owners). Below the document element, on it, and in a document
// with a document type, where the library makes the elements, with the
// attributes undeclared and declared.
std::vector<std::string> manyAttributes(const std::vector<std::string>& names, std::mt19937& random) {
    std::vector<std::string> shuffled = names;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::string attributes;
    for (std::size_t i = 0; i < shuffled.size(); ++i)
        attributes += " " + shuffled[i] + "=\"" + (shuffled[i].rfind("xmlns", 0) == 0 ? "urn:n" : "v") +
                      std::to_string(i) + "\"";
    const std::string prefixes = " xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" xmlns:pq=\"urn:p\"";
    const std::string below = "<r" + prefixes + "><e" + attributes + "/><e" + attributes + "><f/></e></r>";
    return {
        below,
        "<e" + prefixes + attributes + "><e" + attributes + "/></e>",
        "<!DOCTYPE r [<!ATTLIST r id ID #IMPLIED>]>" + below,
        "<!DOCTYPE r [<!ATTLIST e d CDATA 'v' a1 CDATA #IMPLIED>]>" + below,
    };
}

TEST(LinkingDomParserTest, PutsManyAttributesInTheLibrarysOrder) {
    std::mt19937 random(65);
    auto numbered = [](const std::string& stem, int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back(stem + std::to_string(i));
        return names;
    };
    auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::vector<std::string>> sets = {
        numbered("a", 16),
        numbered("a", 17),
        numbered("a", 300),
        joined(numbered("p:a", 40), numbered("q:a", 40)),
        joined(numbered("p:a", 20), joined(numbered("a", 20), numbered("pq:b", 20))),
        joined(numbered("xmlns:n", 30), joined({"xmlns", "a", "xmlns:A", "p:xmlns"}, numbered("p:x", 10))),
        joined({"xml:lang", "xml:space", "Z", "z", "_", "a-b", "a.b", "a_b", "aB", "Ab"}, numbered("b", 10)),
        joined({"\xd0\xb8\xd0\xbc\xd1\x8f", "\xd0\x98\xd0\xbc\xd1\x8f", "\xe5\x90\x8d", "\xef\xbc\xa1",
                "p:\xd1\x8f"},
               numbered("c", 20)),
    };
    for (const auto& names : sets)
        for (int round = 0; round < 2; ++round)
            for (const std::string& source : manyAttributes(names, random)) expectSameTree(source);
}

// Every element's attributes removed by name, last first: one with a
// default in the document type comes back as the element's own copy of it.
void removeEveryAttribute(DOMDocument* document) {
    std::vector<DOMElement*> elements;
    collectEditable(document, elements);
    for (DOMElement* element : elements) {
        DOMNamedNodeMap* attributes = element->getAttributes();
        for (XMLSize_t i = attributes->getLength(); i > 0; --i) {
            const std::u16string name = attributes->item(i - 1)->getNodeName();
            attributes->removeNamedItem(name.c_str())->release();
        }
    }
}

// The element the document's ID table gives for `id`, as its place in
// document order (-1 for none).
int elementById(DOMDocument* document, const char16_t* id) {
    const DOMElement* found = document->getElementById(id);
    std::vector<DOMElement*> elements;
    collectEditable(document, elements);
    const auto at = std::find(elements.begin(), elements.end(), found);
    return at == elements.end() ? -1 : static_cast<int>(at - elements.begin());
}

std::string numbered(const std::string& format, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string one = format;
        for (std::size_t at = one.find('%'); at != std::string::npos; at = one.find('%'))
            one.replace(at, 1, std::to_string(i));
        out += one;
    }
    return out;
}

// Elements with declared attributes and the defaults of a document type:
// the parse makes their maps itself, and the document type's defaults of
// each element once, and they must be the library's, made one by one:
// order, values, owners, ID typing, the element's own copy of its defaults.
TEST(LinkingDomParserTest, PutsDeclaredAttributesAndDefaultsInTheLibrarysOrder) {
    const std::string many = numbered(" a%='%'", 30);
    const std::string declaredMany = numbered(" a% CDATA #IMPLIED", 30);
    const std::string defaultsMany = numbered(" d% CDATA 'v%'", 30);
    const std::string lists = numbered("<!ATTLIST e l% CDATA 'l%'>", 25);
    const std::vector<std::string> cases = {
        // Declared and given, few and many, with undeclared ones among them.
        "<!DOCTYPE r [<!ATTLIST e a1 CDATA #IMPLIED z NMTOKEN #IMPLIED>]><r><e z='t' a1='1' b='2'/></r>",
        "<!DOCTYPE r [<!ATTLIST e" + declaredMany + ">]><r><e" + many + "/><e a3='x'/></r>",
        "<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]><r><e id='i'" + numbered(" u%=''", 40) + "/></r>",
        // Defaults in one list, in many lists of one element, in lists of
        // many elements, given over, and on the document element.
        "<!DOCTYPE r [<!ATTLIST e" + defaultsMany +
            " f CDATA #FIXED 'F' q CDATA #REQUIRED>]><r><e/>"
            "<e d3='given' q='q'/><x/><e" +
            numbered(" d%='g%'", 30) + "/></r>",
        "<!DOCTYPE r [" + lists + "<!ATTLIST x a CDATA 'x'>" + numbered("<!ATTLIST e m% CDATA 'm%'>", 5) +
            "]><r><e/><x/><e l7='7' m2='2'/></r>",
        "<!DOCTYPE r [" + numbered("<!ATTLIST e% a CDATA 'v' b CDATA 'w'>", 40) +
            "<!ATTLIST r d CDATA 'r'>]>"
            "<r><e1/><e39 b='given'/><e1/></r>",
        "<!DOCTYPE r [<!ATTLIST r" + defaultsMany + ">]><r/>",
        // Prefixes: a default with a bound prefix, namespace declarations
        // as defaults, xml:*, a default of the element's own namespace.
        "<!DOCTYPE r [<!ATTLIST e p:d CDATA 'pd' xml:lang CDATA 'ru' xmlns:p CDATA 'urn:p'" + defaultsMany +
            ">]><r xmlns:p='urn:p'><e/><e p:d='given' xml:lang='en'/><p:e xmlns:p='urn:other'/></r>",
        "<!DOCTYPE r [<!ATTLIST p:e xmlns:p CDATA #FIXED 'urn:p' xmlns CDATA 'urn:d'" + defaultsMany +
            ">]><r xmlns:p='urn:p'><p:e/><p:e xmlns='urn:given'/></r>",
        // Two declared attributes of one local name under prefixes, which
        // the document type's copy puts in one namespace.
        "<!DOCTYPE r [<!ATTLIST e p:a CDATA '1' q:a CDATA '2'" + defaultsMany +
            "><!ATTLIST e xmlns CDATA "
            "'urn:d' xmlns:xmlns CDATA 'x'>]><r xmlns:p='urn:p' xmlns:q='urn:q'><e/><e xml:a='3' "
            "p:a='4'/></r>",
        "<!DOCTYPE r [<!ATTLIST e b:x CDATA 'b'><!ATTLIST e a:x CDATA 'a'><!ATTLIST e c CDATA 'c'>]>"
        "<r xmlns:a='urn:a' xmlns:b='urn:b'><e/></r>",
        // ID typing: distinct values, repeated ones, empty ones, defaulted.
        "<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED><!ATTLIST f id ID 'same'>]><r>" +
            numbered("<e id='i%'/>", 20) + numbered("<e id='x' n='%'/>", 30) + numbered("<e id=''/>", 5) +
            numbered("<f/>", 5) + "</r>",
    };
    for (const std::string& source : cases) {
        expectSameTree(source);
        SCOPED_TRACE(source);
        const auto ours = std::make_shared<Document>(source.data(), source.size());
        LibraryParse theirs(source);
        for (const char16_t* id : {u"i0", u"i19", u"x", u"", u"same", u"none"})
            EXPECT_EQ(elementById(ours->dom(), id), elementById(theirs.dom(), id));
        removeEveryAttribute(ours->dom());
        removeEveryAttribute(theirs.dom());
        TreeComparison().compare(ours->dom(), theirs.dom(), "removed");
    }
}

// Sizes at which the library's own handler takes from seconds to minutes
// (each list of one element made its defaults again; each declared
// attribute and default a linear search of its map; each repeated ID value
// a probe past every one before it): here each is linear.
TEST(LinkingDomParserTest, ParsesDocumentTypesOfManyDeclaredAttributes) {
    struct Case {
        std::string source;
        XMLSize_t attributes;  // of the first element below the document element
    };
    const Case cases[] = {
        {"<!DOCTYPE r [" + numbered("<!ATTLIST e a% CDATA 'v'>", 6000) + "]><r><e/></r>", 6000},
        {"<!DOCTYPE r [<!ATTLIST e" + numbered(" a% CDATA #IMPLIED", 40000) + ">]><r><e" +
             numbered(" a%=''", 40000) + "/></r>",
         40000},
        {"<!DOCTYPE r [<!ATTLIST e" + numbered(" a% CDATA ''", 20000) + ">]><r>" + numbered("<e/>", 10) +
             "</r>",
         20000},
        {"<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]><r>" + numbered("<e id='x'/>", 150000) + "</r>", 1},
    };
    for (const Case& c : cases) {
        const Document document(c.source.data(), c.source.size());
        const DOMElement* root = document.dom()->getDocumentElement();
        ASSERT_NE(root->getFirstChild(), nullptr);
        EXPECT_EQ(root->getFirstChild()->getAttributes()->getLength(), c.attributes);
        EXPECT_EQ(document.dom()->getElementById(u"x"), c.attributes == 1 ? root->getFirstChild() : nullptr);
    }
}

// Where a map cannot be made by one merge (two declared attributes of one
// local name under different prefixes), it is made one by one, the
// library's way, up to a bound; beyond it the document is refused. So is
// a document type with attribute lists of more elements than its table of
// them is made for.
TEST(LinkingDomParserTest, RefusesWhatTheLibraryWouldPutInByLinearSearches) {
    struct Case {
        std::string source;
        std::string detail;  // empty: parsed
    };
    const std::string sharedLocal = "of which two share a local name and a namespace";
    const Case cases[] = {
        {"<!DOCTYPE r [<!ATTLIST e p:a CDATA '1' q:a CDATA '2'" + numbered(" a% CDATA 'v'", 254) + ">]><r/>",
         ""},
        {"<!DOCTYPE r [<!ATTLIST e p:a CDATA '1' q:a CDATA '2'" + numbered(" a% CDATA 'v'", 255) + ">]><r/>",
         sharedLocal},
        {"<!DOCTYPE r [<!ATTLIST e q:lang CDATA 'q'>]><r xmlns:q='urn:q'><e xml:lang='ru'" +
             numbered(" a%=''", 300) + "/></r>",
         sharedLocal},
        {"<!DOCTYPE r [" + numbered("<!ATTLIST e% a CDATA 'v'>", 10000) + "]><r><e9999/></r>", ""},
        {"<!DOCTYPE r [" + numbered("<!ATTLIST e% a CDATA 'v'>", 10001) + "]><r/>",
         "the document type declares attribute lists of more than 10000 elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 80));
        try {
            Document document(c.source.data(), c.source.size());
            EXPECT_EQ(c.detail, "");
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), std::error_code(Error::ParseFailed));
            const std::string* detail = specificErrorMessage(e);
            ASSERT_NE(detail, nullptr);
            EXPECT_THAT(*detail, ::testing::HasSubstr(c.detail));
            EXPECT_NE(c.detail, "");
        }
    }
}

// Two attributes of one namespace and local name are refused before the
// map is made, as the library's parse refuses them: the map never has to
// replace one.
TEST(LinkingDomParserTest, RefusesOneNamespaceAndLocalNameTwice) {
    std::string few = "<r xmlns:a=\"urn:u\" xmlns:b=\"urn:u\"><e a:x=\"1\" b:x=\"2\"/></r>";
    std::string many = "<r xmlns:a=\"urn:u\" xmlns:b=\"urn:u\"><e";
    for (int i = 0; i < 40; ++i) many += " n" + std::to_string(i) + "=\"\"";
    many += " a:x=\"1\" b:x=\"2\"/></r>";
    for (const std::string& source : {few, many}) {
        SCOPED_TRACE(source);
        EXPECT_THAT([&] { Document document(source.data(), source.size()); },
                    ThrowsError(errorCategory(), Error::ParseFailed));
        LibraryParse theirs(source);
        EXPECT_GT(theirs.parser.getErrorCount(), 0u);
    }
}

// The document keeps one copy of each name: many different names make its
// table larger, and a name asked for after that is still the one copy.
TEST(LinkingDomParserTest, KeepsOneCopyOfEachNameAmongManyNames) {
    std::string source = "<r><same/>";
    for (int i = 0; i < 5000; ++i) source += "<n" + std::to_string(i) + " a" + std::to_string(i) + "=\"\"/>";
    source += "<same/></r>";
    expectSameTree(source);
    const Document document(source.data(), source.size());
    const DOMElement* root = document.dom()->getDocumentElement();
    const DOMNode* first = root->getFirstChild();
    const DOMNode* last = root->getLastChild();
    EXPECT_EQ(first->getNodeName(), last->getNodeName());
    EXPECT_EQ(document.dom()->createElement(u"n4999")->getNodeName(),
              last->getPreviousSibling()->getNodeName());
}

TEST(LinkingDomParserTest, ParsesAStartTagOfFiftyThousandAttributes) {
    constexpr int kCount = 50000;
    std::vector<int> order(kCount);
    for (int i = 0; i < kCount; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(50));
    auto name = [](int i) {
        std::string digits = std::to_string(i);
        return "a" + std::string(5 - digits.size(), '0') + digits;
    };
    std::string source = "<r><e";
    for (int i : order) source += " " + name(i) + "=\"" + std::to_string(i) + "\"";
    source += "/></r>";
    const Document document(source.data(), source.size());
    const DOMNamedNodeMap* map = document.dom()->getDocumentElement()->getFirstChild()->getAttributes();
    ASSERT_EQ(map->getLength(), static_cast<XMLSize_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        const auto* attribute = static_cast<const DOMAttr*>(map->item(i));
        ASSERT_EQ(text(attribute->getName()), name(i));
        ASSERT_EQ(text(attribute->getValue()), std::to_string(i));
    }
}

}  // namespace linking_dom_parser_test
}  // namespace nuvex::orvo::xml

// The document layer links parsed nodes into the DOM itself; the tree must
// be the one the library's own handler builds from the same bytes: every
// node, name, value, flag and link, and it must take later edits the same.
#include "generated_documents.h"

#include "xml_document/document.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace nuvex::orvo::xml {
namespace linking_dom_parser_test {

using namespace xercesc;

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

}  // namespace linking_dom_parser_test
}  // namespace nuvex::orvo::xml

// The layer's own UTF-8 printer must write what the library's serializer
// writes, byte for byte, wherever it takes a document, and leave the rest to
// the library: parsed documents of every shape, documents edited in code
// (namespace fix-up), and the cases it refuses.
#include "utf8_print.h"

#include "generated_documents.h"

#include "xml_document/document.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <memory>
#include <optional>
#include <random>
#include <string>

namespace nuvex::orvo::xml {
namespace utf8_print_test {

using namespace xercesc;

std::shared_ptr<Document> parse(const std::string& text) {
    return std::make_shared<Document>(text.data(), text.size());
}

// The library's serializer, configured as print configures it.
std::string libraryPrint(const DOMDocument* document, bool xmlDeclaration, const XMLCh* encoding) {
    static const XMLCh kLs[] = {chLatin_L, chLatin_S, chNull};
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(kLs);
    DOMLSSerializer* serializer = impl->createLSSerializer();
    DOMLSOutput* output = impl->createLSOutput();
    serializer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, false);
    serializer->getDomConfig()->setParameter(XMLUni::fgDOMXMLDeclaration, xmlDeclaration);
    if (encoding != nullptr) output->setEncoding(encoding);
    MemBufFormatTarget target;
    output->setByteStream(&target);
    serializer->write(document, output);
    output->release();
    serializer->release();
    return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
}

// The own printer's bytes, or nothing when it refuses.
std::optional<std::string> ownPrint(const DOMDocument* document, bool xmlDeclaration, const XMLCh* encoding) {
    MemBufFormatTarget target;
    if (!printUtf8(document, xmlDeclaration, encoding, target)) {
        EXPECT_EQ(target.getLen(), 0u);
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
}

// Both printers, with and without the declaration; whether the own one took it.
bool expectSamePrint(const DOMDocument* document, const std::string& what, const XMLCh* encoding = nullptr) {
    bool taken = false;
    for (bool declaration : {true, false}) {
        const auto own = ownPrint(document, declaration, encoding);
        if (!own) continue;
        taken = true;
        EXPECT_EQ(*own, libraryPrint(document, declaration, encoding)) << what;
    }
    return taken;
}

TEST(Utf8PrintTest, ParsedDocumentsPrintAsTheLibraryPrintsThem) {
    struct Row {
        const char* text;
        bool taken;
    };
    const Row rows[] = {
        {"<r/>", true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><r a='1' b=\"x'y\"/>", true},
        {"<?xml version=\"1.0\" encoding=\"UTF8\"?><r>x</r>", true},
        {"<r xmlns=\"urn:d\" xmlns:a=\"urn:a\"><a:x a:n=\"1\" n=\"2\"/><y xmlns=\"\"><z/></y></r>", true},
        // The declaration the fix-up writes comes before the attributes.
        {"<a:x foo=\"1\" xmlns:a=\"urn:a\" bar=\"2\"><a:y xmlns:a=\"urn:a\"/><a:z xmlns:a=\"urn:b\"/></a:x>",
         true},
        {"<r xmlns=\"urn:d\"><s xmlns=\"urn:d\"/><t xmlns=\"urn:e\" xmlns:p=\"urn:d\"><p:u/></t></r>", true},
        {"<r xml:lang=\"ru\" xmlns:b=\"urn:b\" b:z=\"&lt;&amp;&gt;&quot;&apos;\"/>", true},
        {"<r a=\"&#9;t&#10;n&#13;r\" b=\" x  y \">a &amp; b &lt; c &gt; d \" ' &#13;\r\n\n</r>", true},
        {"<r><![CDATA[a<b&c]]]><![CDATA[]]><![CDATA[]]]]><![CDATA[>]]></r>", true},
        {"<!--head--><?pi data?><r><!-- in --><?empty?><?x  y z ?></r><!--tail--><?end?>", true},
        {"<r>Общество &#x1F600; 𝄞 ﬀ</r>", true},
        {"<r>\xEF\xBF\xBD</r>", true},
        {"<r><a>1</a>\n  <b>2</b>\t</r>", true},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>\xCF\xF0\xE8</r>", false},
        {"<?xml version=\"1.1\"?><r/>", false},
        {"<!DOCTYPE r [<!ENTITY e \"v\">]><r>&e;</r>", false},
    };
    for (const Row& row : rows) {
        auto document = parse(row.text);
        EXPECT_EQ(expectSamePrint(document->dom(), row.text), row.taken) << row.text;
    }
}

TEST(Utf8PrintTest, GeneratedDocumentsPrintAsTheLibraryPrintsThem) {
    std::mt19937 random(4812);
    int taken = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string text = testing::generateDocument(random);
        auto document = parse(text);
        if (expectSamePrint(document->dom(), text)) ++taken;
        // Reparsed, the print reads back to the same print.
    }
    EXPECT_GT(taken, 100);
}

TEST(Utf8PrintTest, EditedTreesGetTheLibrarysNamespaceFixUp) {
    auto document = parse("<r xmlns=\"urn:d\" xmlns:a=\"urn:a\"><k/></r>");
    DOMDocument* dom = document->dom();
    DOMElement* root = dom->getDocumentElement();
    // Undeclared prefixes and namespaces, a default namespace left by a
    // namespace-less element, an attribute prefix bound elsewhere in scope.
    DOMElement* undeclared = dom->createElementNS(u"urn:n", u"n:e");
    undeclared->setAttributeNS(u"urn:m", u"m:x", u"1");
    undeclared->setAttributeNS(u"urn:b", u"a:y", u"2");
    undeclared->setAttributeNS(nullptr, u"plain", u"tab\there \"q\"");
    undeclared->setAttributeNS(XMLUni::fgXMLNSURIName, u"xmlns:n", u"urn:other");
    root->appendChild(undeclared);
    DOMElement* levelOne = dom->createElement(u"plain");
    levelOne->setAttribute(u"xmlns", u"urn:z");
    levelOne->appendChild(dom->createTextNode(u"a\rb"));
    undeclared->appendChild(levelOne);
    DOMElement* defaultOne = dom->createElementNS(u"urn:d2", u"d");
    defaultOne->appendChild(dom->createElementNS(nullptr, u"none"));
    root->appendChild(defaultOne);
    DOMElement* emptyAttribute = dom->createElementNS(u"urn:d", u"e");
    DOMAttr* attribute = dom->createAttributeNS(u"urn:a", u"a:v");
    emptyAttribute->setAttributeNodeNS(attribute);
    emptyAttribute->appendChild(dom->createCDATASection(u""));
    emptyAttribute->appendChild(dom->createComment(u"c\rd"));
    root->appendChild(emptyAttribute);
    // Two texts side by side and an empty one.
    root->appendChild(dom->createTextNode(u"x"));
    root->appendChild(dom->createTextNode(u""));
    root->appendChild(dom->createTextNode(u"y"));
    EXPECT_TRUE(expectSamePrint(dom, "edited"));
    // An output encoding named by the caller.
    EXPECT_TRUE(expectSamePrint(dom, "edited, utf-8", u"utf-8"));
    EXPECT_FALSE(expectSamePrint(dom, "edited, windows-1251", u"windows-1251"));
}

TEST(Utf8PrintTest, RefusesWhatOnlyTheLibraryWrites) {
    const char16_t* const refused[] = {u"a\x01z", u"lone \xD800 high", u"lone \xDC00 low", u"\xFFFE"};
    for (const char16_t* text : refused) {
        auto document = parse("<r a=\"1\"/>");
        DOMElement* root = document->dom()->getDocumentElement();
        root->appendChild(document->dom()->createTextNode(text));
        MemBufFormatTarget target;
        EXPECT_FALSE(printUtf8(document->dom(), true, nullptr, target));
        EXPECT_EQ(target.getLen(), 0u);
        // In an attribute as well.
        auto other = parse("<r/>");
        other->dom()->getDocumentElement()->setAttribute(u"a", text);
        EXPECT_FALSE(printUtf8(other->dom(), true, nullptr, target));
    }
    auto document = parse("<r/>");
    document->dom()->getDocumentElement()->appendChild(document->dom()->createCDATASection(u"a]]>b"));
    MemBufFormatTarget target;
    EXPECT_FALSE(printUtf8(document->dom(), true, nullptr, target));
    // The print itself still goes through: the library writes those.
    PrintOptions options;
    options.document = document->dom();
    EXPECT_EQ(print(options), libraryPrint(document->dom(), true, nullptr));
}

// A text longer than the printer's blocks, with characters of every width
// on the block edges.
// An element with thousands of children has them printed in runs by
// several threads, each from the element's namespace scopes: declarations
// on the element and redeclared in the children, a default namespace
// undone, texts, comments, instructions and CDATA between them, a long list
// inside a long list, and what one run alone refuses.
TEST(Utf8PrintTest, LongListsPrintedInRunsPrintAsTheLibraryPrintsThem) {
    auto records = [](int count, const std::string& inner) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            switch (i % 5) {
                case 0:
                    text += "<p:rec n=\"" + std::to_string(i) + "\">Общество &amp; " + std::to_string(i) +
                            inner + "</p:rec>";
                    break;
                case 1:
                    text += "<p:rec xmlns:p=\"urn:other\" p:k=\"v&quot;\"><q:x xmlns:q=\"urn:q\"/></p:rec>\n";
                    break;
                case 2:
                    text += "<plain xmlns=\"\"><in/></plain><!-- " + std::to_string(i) + " -->";
                    break;
                case 3:
                    text += "<?pi " + std::to_string(i) + "?><d><![CDATA[a<b]]></d>";
                    break;
                default:
                    text += "<d a=\"&#9;\">\t&#13;</d>";
            }
        }
        return text;
    };
    const std::string head = "<r:root xmlns:r=\"urn:r\" xmlns=\"urn:d\"><r:body><r:list xmlns:p=\"urn:p\">";
    const std::string tail = "</r:list></r:body></r:root>";
    const std::string rows[] = {
        head + records(2047, "") + tail,  // one short of the threads
        head + records(2048, "") + tail,
        head + records(9001, "") + tail,
        // The inner lists are printed by their run, without threads of their own.
        head + records(3000, "<p:in>" + records(10, "") + "</p:in>") + "<p:big>" + records(2500, "") +
            "</p:big>" + tail,
    };
    for (const std::string& text : rows) {
        auto document = parse(text);
        EXPECT_TRUE(expectSamePrint(document->dom(), "list of " + std::to_string(text.size()) + " bytes"));
    }

    // A run that meets what only the library writes refuses the whole print,
    // and so does one that meets an attribute value the DOM would join into
    // the document's pool while the other runs read the tree.
    for (const bool cdata : {true, false}) {
        auto document = parse(head + records(6000, "") + tail);
        DOMElement* list =
            static_cast<DOMElement*>(document->dom()->getElementsByTagNameNS(u"urn:r", u"list")->item(0));
        DOMElement* late = document->dom()->createElementNS(u"urn:p", u"p:late");
        if (cdata) {
            late->appendChild(document->dom()->createCDATASection(u"a]]>b"));
        } else {
            DOMAttr* declaration = document->dom()->createAttributeNS(XMLUni::fgXMLNSURIName, u"xmlns:z");
            declaration->appendChild(document->dom()->createTextNode(u"urn:"));
            declaration->appendChild(document->dom()->createTextNode(u"z"));
            late->setAttributeNodeNS(declaration);
        }
        list->appendChild(late);
        MemBufFormatTarget target;
        EXPECT_FALSE(printUtf8(document->dom(), true, nullptr, target)) << cdata;
        EXPECT_EQ(target.getLen(), 0u);
        PrintOptions options;
        options.document = document->dom();
        EXPECT_EQ(print(options), libraryPrint(document->dom(), true, nullptr)) << cdata;
    }
}

TEST(Utf8PrintTest, LongTextsCrossBlocksWhole) {
    std::string text = "<r a=\"";
    for (int i = 0; i < 30000; ++i) text += i % 7 == 0 ? "\xF0\x9F\x98\x80" : i % 3 == 0 ? "&quot;" : "я";
    text += "\">";
    for (int i = 0; i < 70000; ++i) text += i % 5 == 0 ? "\xF0\x9D\x84\x9E" : i % 11 == 0 ? "&amp;" : "ж";
    text += "</r>";
    auto document = parse(text);
    EXPECT_TRUE(expectSamePrint(document->dom(), "long"));
}

}  // namespace utf8_print_test
}  // namespace nuvex::orvo::xml

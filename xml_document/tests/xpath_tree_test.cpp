// The document layer's XPath answers against Xalan's own wrapper of the
// same Xerces DOM, on generated documents: the same nodes in the same order,
// the same texts, the same failures (except the document type node, which
// that wrapper hands out and XPath does not know).
#include "generated_documents.h"
#include "hostile_documents.h"

#include "testing/error_matchers.h"
#include "utils/exception.h"
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/xml_string.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xalanc/DOMSupport/XalanDocumentPrefixResolver.hpp>
#include <xalanc/XPath/NodeRefListBase.hpp>
#include <xalanc/XPath/XObject.hpp>
#include <xalanc/XPath/XPathEvaluator.hpp>
#include <xalanc/XercesParserLiaison/XercesDOMSupport.hpp>
#include <xalanc/XercesParserLiaison/XercesDocumentWrapper.hpp>
#include <xalanc/XercesParserLiaison/XercesParserLiaison.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace nuvex::orvo::xml {
namespace {

using ::nuvex::orvo::testing::ThrowsError;

// What one expression gives: the texts of Document::evaluate and the nodes
// of Document::selectNodes, or that it failed.
struct Answer {
    std::optional<std::vector<std::string>> texts;
    std::optional<std::vector<const xercesc::DOMNode*>> nodes;
    bool operator==(const Answer&) const = default;
};

std::string utf8(const xalanc::XalanDOMString& text) {
    std::string out;
    for (XMLCh c : std::u16string_view(text.c_str(), text.length())) {
        // The generated documents are ASCII.
        out += static_cast<char>(c);
    }
    return out;
}

std::string utf8(const XMLCh* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

Answer ours(Document& document, const xercesc::DOMElement* context, const std::string& expression) {
    Answer answer;
    std::optional<Element> element;
    if (context != nullptr)
        element.emplace(const_cast<xercesc::DOMElement*>(context), document.shared_from_this());
    try {
        answer.texts = document.evaluate(element ? &*element : nullptr, expression);
    } catch (...) {
    }
    try {
        std::vector<const xercesc::DOMNode*> nodes;
        for (auto* node : document.selectNodes(element ? &*element : nullptr, expression))
            nodes.push_back(node);
        answer.nodes = nodes;
    } catch (...) {
    }
    return answer;
}

// The same with Xalan's wrapper, built the library's usual way.
struct Reference {
    explicit Reference(const xercesc::DOMDocument* dom)
        : support(liaison),
          wrapper(xalanc::XalanMemMgrs::getDefaultXercesMemMgr(), dom, false, true, true),
          resolver(&wrapper) {}

    Answer answer(const xercesc::DOMElement* context, const std::string& expression);

    xalanc::XercesParserLiaison liaison;
    xalanc::XercesDOMSupport support;
    xalanc::XercesDocumentWrapper wrapper;
    xalanc::XalanDocumentPrefixResolver resolver;
    xalanc::XPathEvaluator evaluator;
};

Answer Reference::answer(const xercesc::DOMElement* context, const std::string& expression) {
    const std::u16string text(expression.begin(), expression.end());
    xalanc::XalanNode* start = context != nullptr ? static_cast<xalanc::XalanNode*>(wrapper.mapNode(context))
                                                  : static_cast<xalanc::XalanNode*>(&wrapper);
    Answer answer;
    try {
        const xalanc::XObjectPtr result = evaluator.evaluate(support, start, text.c_str(), resolver);
        const auto type = result->getType();
        if (type == xalanc::XObject::eTypeNodeSet) {
            const xalanc::NodeRefListBase& list = result->nodeset();
            std::vector<std::string> texts;
            std::vector<const xercesc::DOMNode*> nodes;
            for (xalanc::NodeRefListBase::size_type i = 0; i < list.getLength(); ++i) {
                const xercesc::DOMNode* node = wrapper.mapNode(list.item(i));
                // Xalan's wrapper hands out the document type as a child of
                // the document; XPath's data model has no such node.
                if (node->getNodeType() == xercesc::DOMNode::DOCUMENT_TYPE_NODE) continue;
                texts.push_back(utf8(node->getNodeValue()));
                const auto kind = node->getNodeType();
                if (kind == xercesc::DOMNode::ELEMENT_NODE || kind == xercesc::DOMNode::TEXT_NODE)
                    nodes.push_back(node);
            }
            answer.texts = texts;
            answer.nodes = nodes;
        } else if (type == xalanc::XObject::eTypeNumber) {
            // evaluate refuses numbers; selecting fails on any non-node set.
        } else {
            answer.texts = std::vector<std::string>{utf8(result->str())};
        }
    } catch (...) {
    }
    return answer;
}

const char* const kExpressions[] = {
    "/",
    "/node()",
    "//node()",
    "//*",
    "//@*",
    "//text()",
    "//comment()",
    "//processing-instruction()",
    "//processing-instruction('p1')",
    "//a:e1",
    "//b:*",
    "//a:e1/@a:n",
    "//*[@id]",
    "//*[@id='i3']/..",
    "//*[@m][2]",
    "//*[last()]",
    "//*[position() mod 2 = 0]/text()",
    "//text()[normalize-space()]/..",
    "//*[local-name()='e2']",
    "//*[namespace-uri()='urn:d']",
    "//*[namespace-uri()='']",
    "//*[name()='c:e3']",
    "//@* | //text() | //comment()",
    "(//a:e1 | //b:e2)/ancestor::*",
    "//e1/following-sibling::node()",
    "//*[3]/preceding::node()",
    "//*[2]/following::*",
    "//*[1]/descendant-or-self::node()",
    "//@id/..",
    "//@*/parent::*",
    "//*/self::node()[not(*)]",
    "id('i1 i4')",
    "id(//@id)",
    "string(//*[@id][3])",
    "string(/)",
    "name(//*[4])",
    "local-name(//@a:n)",
    "namespace-uri(//b:*)",
    "boolean(//comment())",
    "concat(//e2, '|', //text()[2])",
    "//*[starts-with(., 't')]",
    "//*[contains(@m, '3')]",
    "//*[@a:n > 2]",
    "count(//*)",
    "e1/text()",
    "..",
    "../*",
    "@*",
    "following::text()",
    "ancestor-or-self::*",
    "namespace::*",
    "//*[namespace::b]",
    "//*[count(namespace::*) > 3]",
};

// How the tree that answers a document's queries is made: walked from the
// finished DOM; made by the DOM's parse, as for a document read for XPath
// whose first use is a selection of nodes; read from the bytes of a document
// read for XPath that has no DOM yet, which answers every query without a
// context element until something needs the DOM.
enum class TreeMade { kWalked, kByTheDomParse, kFromBytes };

std::shared_ptr<Document> parsed(const std::string& text, TreeMade made) {
    if (made == TreeMade::kWalked) return std::make_shared<Document>(text.data(), text.size());
    auto document = std::make_shared<Document>(text.data(), text.size(), ParseOptions{.forXpath = true});
    // Selects only the document node, which is handed out as nothing.
    if (made == TreeMade::kByTheDomParse) {
        EXPECT_TRUE(document->selectNodes(nullptr, "/").empty());
    }
    return document;
}

class XpathTreeBuilt : public ::testing::TestWithParam<TreeMade> {};

TEST_P(XpathTreeBuilt, AnswersAsXalansOwnWrapperOnGeneratedDocuments) {
    std::mt19937 random(20261217);
    int compared = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string text = testing::generateDocument(random);
        std::shared_ptr<Document> document;
        try {
            document = parsed(text, GetParam());
        } catch (...) {
            ADD_FAILURE() << "does not parse: " << text;
            continue;
        }
        // Before the DOM is made for the reference and the context elements.
        std::vector<std::optional<std::vector<std::string>>> firstTexts;
        for (const char* expression : kExpressions) {
            try {
                firstTexts.push_back(document->evaluate(expression));
            } catch (...) {
                firstTexts.emplace_back();
            }
        }
        Reference reference(document->dom());
        for (std::size_t k = 0; k < std::size(kExpressions); ++k) {
            EXPECT_EQ(firstTexts[k], reference.answer(nullptr, kExpressions[k]).texts)
                << kExpressions[k] << " on " << text;
        }
        std::vector<const xercesc::DOMElement*> contexts{nullptr, document->dom()->getDocumentElement()};
        const auto elements = document->selectNodes(nullptr, "//*");
        if (!elements.empty())
            contexts.push_back(static_cast<const xercesc::DOMElement*>(elements[elements.size() / 2]));
        for (const xercesc::DOMElement* context : contexts) {
            for (const char* expression : kExpressions) {
                const Answer expected = reference.answer(context, expression);
                const Answer got = ours(*document, context, expression);
                EXPECT_TRUE(got == expected) << expression << " on " << text;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 25000);
}

// The context follows the DOM whoever changes it: a child added or removed
// and an attribute value set through the DOM itself are seen by the next
// query without resetXpathContext, the first query included when the parse
// made the tree, and after a first query answered from the bytes.
TEST_P(XpathTreeBuilt, DirectDomChangesAreSeen) {
    const std::string text = "<r><a id='1'>x</a><a id='2'>y</a></r>";
    auto document = parsed(text, GetParam());
    EXPECT_EQ(document->evaluate("//a/text()"), (std::vector<std::string>{"x", "y"}));
    xercesc::DOMElement* root = document->dom()->getDocumentElement();
    xercesc::DOMNode* first = root->getFirstChild();
    root->removeChild(first)->release();
    EXPECT_EQ(document->evaluate("//a/text()"), (std::vector<std::string>{"y"}));
    root->appendChild(document->dom()->createElement(u"b"));
    EXPECT_EQ(document->evaluate("name(/r/*[2])"), (std::vector<std::string>{"b"}));
    static_cast<xercesc::DOMElement*>(root->getFirstChild())->setAttribute(u"id", u"7");
    EXPECT_EQ(document->evaluate("string(//a/@id)"), (std::vector<std::string>{"7"}));
    static_cast<xercesc::DOMElement*>(root->getLastChild())->setAttribute(u"k", u"v");
    EXPECT_EQ(document->evaluate("string(//b/@k)"), (std::vector<std::string>{"v"}));

    // Changed before its first query, a parsed document is not queried
    // through the tree its parse made.
    auto edited = parsed(text, GetParam());
    edited->dom()->getDocumentElement()->appendChild(edited->dom()->createElement(u"c"));
    EXPECT_EQ(edited->evaluate("name(/r/*[3])"), (std::vector<std::string>{"c"}));
    static_cast<xercesc::DOMElement*>(edited->dom()->getDocumentElement()->getFirstChild())
        ->setAttribute(u"id", u"9");
    EXPECT_EQ(edited->evaluate("string(//a/@id)"), (std::vector<std::string>{"9"}));
}

INSTANTIATE_TEST_SUITE_P(ParsedOrWalked, XpathTreeBuilt,
                         ::testing::Values(TreeMade::kWalked, TreeMade::kByTheDomParse,
                                           TreeMade::kFromBytes));

// What evaluateBytes gives: the texts, or the error's code and detail.
struct BytesAnswer {
    std::optional<std::vector<std::string>> texts;
    std::error_code code;
    std::string detail;
    bool operator==(const BytesAnswer&) const = default;
};

void PrintTo(const BytesAnswer& answer, std::ostream* out) {
    if (answer.texts) {
        *out << answer.texts->size() << " texts:";
        for (const std::string& text : *answer.texts) *out << " [" << text << "]";
    } else {
        *out << "error " << answer.code << " " << answer.detail;
    }
}

template <class F>
BytesAnswer answerOf(F&& evaluate) {
    BytesAnswer answer;
    try {
        answer.texts = evaluate();
    } catch (const Exception& e) {
        answer.code = e.code();
        if (const std::string* detail = specificErrorMessage(e)) answer.detail = *detail;
    } catch (const std::exception& e) {
        answer.detail = e.what();
    }
    return answer;
}

BytesAnswer fromDom(const std::string& text, const std::string& expression) {
    return answerOf(
        [&] { return std::make_shared<Document>(text.data(), text.size())->evaluate(expression); });
}

BytesAnswer fromBytes(const std::string& text, const std::string& expression) {
    return answerOf([&] { return evaluateBytes(text.data(), text.size(), expression); });
}

// The tree read from bytes answers every expression as the DOM does; the
// documents with a document type take the DOM's path.
TEST(XpathTreeTest, BytesAnswerAsTheDomOnGeneratedDocuments) {
    std::mt19937 random(20261217);
    int compared = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string text = testing::generateDocument(random);
        const auto document = std::make_shared<Document>(text.data(), text.size());
        for (const char* expression : kExpressions) {
            EXPECT_EQ(fromBytes(text, expression), answerOf([&] { return document->evaluate(expression); }))
                << expression << " on " << text;
            ++compared;
        }
    }
    EXPECT_GT(compared, 10000);
}

// Text split only by markup, white space and comments around the document
// element, the declaration's attributes, encodings, and the failures: parse
// errors and bounds (error 1 with the same detail), bad expressions (error 3).
TEST(XpathTreeTest, BytesEdgeCasesAnswerAsTheDom) {
    const std::pair<std::string, const char*> cases[] = {
        {"<r>a&amp;b&#x41;<![CDATA[c]]><![CDATA[d]]>e<!--k-->f</r>", "//text()"},
        {"<r>a&amp;b&#x41;<![CDATA[c]]>e<x/>f</r>", "count(//node())"},
        {"\n<?p d?>\n<!--c-->\n<r> <a/> </r>\n<!--e-->\n", "/node()"},
        {"<?xml version='1.0' encoding='windows-1251'?><r a='\xcf'>\xd0</r>", "concat(/r/@a, /r)"},
        {"<r xmlns='urn:d' xmlns:p='urn:p' p:a='1' b='2'><p:x xmlns=''/></r>", "//@*"},
        {"<r xmlns='urn:d' xmlns:p='urn:p' p:a='1'><p:x xmlns=''/></r>",
         "concat(namespace-uri(//@*[1]), '|', name(//@*[3]), '|', namespace-uri(//*[2]), '|', "
         "local-name(//@*[3]))"},
        {"<r><?t?><?t d?></r>",
         "concat(name(//processing-instruction()), '|', string(//processing-instruction()[2]))"},
        {"<r a=' x\ty '/>", "string(/r/@a)"},
        {"<r id='a'/>", "count(id('a'))"},
        {"<r><a></r>", "/"},
        {"not xml", "/"},
        {"<r/><s/>", "/"},
        {"<?xml version='1.1'?><r/>", "/"},
        {"<?xml version='1.0@'?><r/>", "/"},
        {"<?xml version='1.5'?><r/>", "/"},
        {"<r/>", "//p:x"},
        {"<r/>", "//["},
        {"<r/>", "/r/@x"},
        {testing::nested(kDefaultMaxElementDepth), "count(//a)"},
        {testing::nested(kDefaultMaxElementDepth + 1), "count(//a)"},
        {"<!DOCTYPE r [<!ENTITY e 'x<i>y</i>'><!ATTLIST r id ID #IMPLIED>]><r id='k'>&e;</r>",
         "concat(count(id('k')), string(/r), count(//node()))"},
        {"<!DOCTYPE r SYSTEM 'r.dtd'><r/>", "/"},
    };
    for (const auto& [text, expression] : cases) {
        const BytesAnswer expected = fromDom(text, expression);
        EXPECT_EQ(fromBytes(text, expression), expected) << expression << " on " << text;
    }
    EXPECT_EQ(fromBytes("<r><a>x</a>y<a>z</a></r>", "//a/text()").texts,
              (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(fromBytes("<r><a></r>", "/").code, std::error_code(Error::ParseFailed));
    EXPECT_EQ(fromBytes("<r/>", "//[").code, std::error_code(Error::XpathFailed));
    EXPECT_EQ(fromBytes(testing::nested(kDefaultMaxElementDepth + 1), "/").code,
              std::error_code(Error::ParseFailed));
    EXPECT_THAT([] { evaluateBytes(nullptr, 0, "/"); }, ThrowsError(errorCategory(), Error::ParseFailed));
}

// The trees a parse makes (the DOM's parse, or the parse of a document read
// for XPath that has no DOM) answer every expression as the one walked from
// the finished DOM, on the shapes whose nodes the parse makes in different
// ways: text split by references and CDATA, comments and processing
// instructions around the document element, empty elements, namespaced
// attributes, the declaration's attributes, and documents whose tree the
// parse leaves to the walk (a document type, entity references).
TEST(XpathTreeTest, ParseMadeTreeAnswersAsTheWalkedOne) {
    const char* const cases[] = {
        "<r>a&amp;b&#x41;<![CDATA[c]]><![CDATA[d]]>e<!--k-->f</r>",
        "<r>a&amp;b&#x41;<![CDATA[c]]>e<x/>f</r>",
        "\n<?p d?>\n<!--c-->\n<r> <a/> </r>\n<!--e-->\n<?q?>",
        "<?xml version='1.0' encoding='windows-1251'?><r a='\xcf'>\xd0</r>",
        "<r xmlns='urn:d' xmlns:p='urn:p' p:a='1' b='2'><p:x xmlns=''/><y p:z='3' a='4'/></r>",
        "<r><?t?><?t d?><e/><e></e><e>t</e></r>",
        "<r/>",
        "<r><a><b><c/></b></a><d/></r>",
        "<!--only--><r id='a' m='2'>x<!--y-->z</r>",
        "<!DOCTYPE r [<!ENTITY e 'x<i>y</i>'><!ATTLIST r id ID #IMPLIED>]><r id='k'>&e;<i>j</i></r>",
        "<!--c--><!DOCTYPE r><r><a/></r>",
    };
    for (const std::string text : cases) {
        const auto walked = std::make_shared<Document>(text.data(), text.size());
        for (const char* expression : kExpressions) {
            for (const TreeMade made : {TreeMade::kByTheDomParse, TreeMade::kFromBytes}) {
                const auto document = parsed(text, made);
                EXPECT_EQ(answerOf([&] { return document->evaluate(expression); }),
                          answerOf([&] { return walked->evaluate(expression); }))
                    << expression << " on " << text;
            }
        }
    }
}

// What one use of a document gives: its text, or the error's code and
// detail.
using Use = std::function<std::string(Document&)>;

std::string outcomeOf(const Use& use, Document& document) {
    try {
        return use(document);
    } catch (const Exception& e) {
        const std::string* detail = specificErrorMessage(e);
        return "error " + std::to_string(e.code().value()) + " " + (detail != nullptr ? *detail : "");
    } catch (const std::exception& e) {
        return std::string("failure ") + e.what();
    }
}

std::string printed(const std::vector<char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A document read for XPath makes its DOM from the bytes it kept when a use
// needs one, after queries answered from the bytes: each use gives what it
// gives on the document parsed without the option, and from then on the
// document has one DOM, the one its elements hold.
TEST(XpathTreeTest, ReadForXpathMakesItsDomWhenAUseNeedsIt) {
    const auto other = std::make_shared<Document>(std::string_view("<o/>").data(), 4);
    const std::pair<const char*, Use> uses[] = {
        {"print", [](Document& d) { return printed(std::as_const(d).toBytes(kEncodingUtf8, false)); }},
        {"pretty print in windows-1251",
         [](Document& d) { return printed(d.toBytes(kEncodingWindows1251, true)); }},
        {"select elements",
         [](Document& d) {
             std::string out;
             for (const Element& e : d.selectElements("//a | //r"))
                 out += e.path() + "=" + e.textContent() + ";";
             return out;
         }},
        {"select nodes",
         [](Document& d) {
             std::string out;
             for (const xercesc::DOMNode* node : d.selectNodes(nullptr, "//text() | //@*"))
                 out += toUtf8(node->getNodeValue()) + ";";
             return out;
         }},
        {"select element pointers",
         [](Document& d) { return d.selectElementPtrs(nullptr, "/r/a[2]").at(0)->getAttribute("id"); }},
        {"root", [](Document& d) { return d.root()->tagName() + d.root()->getAttribute("p:k"); }},
        {"elements by tag name",
         [](Document& d) { return std::to_string(d.root()->getElementsByTagName("a").size()); }},
        {"edit, then query",
         [](Document& d) {
             d.root()->setAttribute("n", "2");
             return d.evaluate("string(/r/@n)").at(0) + printed(d.toBytes(kEncodingUtf8, false));
         }},
        {"an element made and appended",
         [](Document& d) {
             Element made = d.createElementNS("urn:p", "p:b");
             d.root()->appendChild(made);
             return d.evaluate("name(/r/*[last()])").at(0) + printed(d.toBytes(kEncodingUtf8, false));
         }},
        {"a query from an element",
         [](Document& d) {
             const Element a = d.selectElements("//a").at(1);
             return d.evaluate(&a, "concat(string(.), @id)").at(0);
         }},
        {"the DOM itself", [](Document& d) { return toUtf8(d.dom()->getDocumentElement()->getTagName()); }},
        {"a reset, then a query",
         [](Document& d) {
             d.resetXpathContext();
             return d.evaluate("string(count(//a))").at(0);
         }},
        {"an element of another document as the context",
         [&](Document& d) {
             const auto root = other->root();
             return d.evaluate(root.get(), "string(.)").at(0);
         }},
        {"a number", [](Document& d) { return d.evaluate("count(//a)").at(0); }},
        {"a bad expression", [](Document& d) { return d.evaluate("//[").at(0); }},
    };
    const std::string texts[] = {
        "<?xml version='1.0'?><!--c--><r xmlns:p='urn:p' p:k='1'><a id='1'>x</a><a "
        "id='2'>y<![CDATA[z]]></a></r>",
        "<!DOCTYPE r [<!ENTITY e 'y'><!ATTLIST a id ID #IMPLIED>]><r xmlns:p='urn:p' p:k='1'><a id='1'>x</a>"
        "<a id='2'>&e;</a></r>",
    };
    for (const std::string& text : texts) {
        for (const auto& [name, use] : uses) {
            SCOPED_TRACE(std::string(name) + " on " + text);
            const auto plain = std::make_shared<Document>(text.data(), text.size());
            const auto read =
                std::make_shared<Document>(text.data(), text.size(), ParseOptions{.forXpath = true});
            EXPECT_EQ(read->evaluate("//@* | //text()"), plain->evaluate("//@* | //text()"));
            EXPECT_EQ(outcomeOf(use, *read), outcomeOf(use, *plain));
            xercesc::DOMDocument* dom = read->dom();
            const auto root = read->root();
            EXPECT_EQ(read->evaluate("string(id('2'))"), plain->evaluate("string(id('2'))"));
            EXPECT_EQ(read->dom(), dom);
            EXPECT_EQ(root->domElement(), dom->getDocumentElement());
            EXPECT_EQ(read->selectElements("/r").at(0).domElement(), root->domElement());
        }
    }
}

// A tree of several blocks of its arena, links between them included: the
// three trees answer alike. Read from bytes, an element whose attributes do
// not fit one block, and a text longer than a block.
TEST(XpathTreeTest, LargeTreesAnswerAlike) {
    std::string many = "<r>";
    for (int i = 0; i < 12000; ++i)
        many += "<i n='" + std::to_string(i) + "'>" + std::to_string(i % 7) + "</i>";
    many += "</r>";
    const auto walked = std::make_shared<Document>(many.data(), many.size());
    const auto byTheDomParse = parsed(many, TreeMade::kByTheDomParse);
    for (const char* expression :
         {"//i[@n='11999']/preceding-sibling::i[11999]/@n", "string(/r/i[last()])", "//i[@n mod 2999 = 0]/@n",
          "string(/r/i[6000]/following-sibling::i[1]/@n)", "string(//i[@n='123']/parent::r/i[2]/@n)",
          "//i[. = 6][@n > 11980]/text()"}) {
        const BytesAnswer expected = answerOf([&] { return walked->evaluate(expression); });
        ASSERT_TRUE(expected.texts && !expected.texts->empty()) << expression;
        EXPECT_EQ(answerOf([&] { return byTheDomParse->evaluate(expression); }), expected) << expression;
        EXPECT_EQ(fromBytes(many, expression), expected) << expression;
    }

    // The DOM parse of one element of many attributes takes long (each is
    // placed among the ones before it): these are read from bytes only.
    std::string wide = "<r><e";
    for (int i = 0; i < 22000; ++i) wide += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    wide += ">" + std::string(1u << 21, 'x') + "y</e><f/></r>";
    EXPECT_EQ(fromBytes(wide, "string(//@a21999)").texts, (std::vector<std::string>{"21999"}));
    // In the DOM's order of qualified names.
    EXPECT_EQ(fromBytes(wide, "concat(name(//e/@*[1]), name(//e/@*[last()]))").texts,
              (std::vector<std::string>{"a0a9999"}));
    EXPECT_EQ(fromBytes(wide, "name(//e/@*[22000]/../following-sibling::*[1])").texts,
              (std::vector<std::string>{"f"}));
    EXPECT_EQ(fromBytes(wide, "substring(//e, 2097151, 5)").texts, (std::vector<std::string>{"xxy"}));
}

}  // namespace
}  // namespace nuvex::orvo::xml

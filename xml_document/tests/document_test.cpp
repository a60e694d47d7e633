/*
 * Checks the document layer from outside: text is parsed to a tree, walked and edited through
 * Element, and printed by toBytes. Where the printed form matters, the output is compared as text
 * or parsed again and read back, so parser and printer are held against each other. Failures are
 * checked by category and code, since callers tell a refused parse, a refused print and a bad
 * argument apart by these. The descendant lists get the closest look: they are compared with
 * expected tags, after edits, and with the DOM's own lists over generated documents.
 */
#include "xml_document/document.h"

#include "generated_documents.h"

#include "testing/error_matchers.h"
#include "utils/text.h"
#include "xml_document/error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/dom/DOMText.hpp>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::xml {
namespace {

using ::nuvex::orvo::testing::ThrowsError;
using ::testing::ElementsAre;

// The document is made in a shared pointer because root() throws std::bad_weak_ptr on one that is
// not. The length goes along with the pointer, so the text needs no terminating null and may be
// empty.
std::shared_ptr<Document> parse(std::string_view text) {
    return std::make_shared<Document>(text.data(), text.size());
}

std::string bytesOf(const std::vector<char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Keeps the order of the list, so an ElementsAre on the tags also checks document order.
std::vector<std::string> tagsOf(const std::vector<Element>& elements) {
    std::vector<std::string> tags;
    for (const Element& e : elements) tags.push_back(e.tagName());
    return tags;
}

TEST(XmlErrorTest, EveryCodeHasItsText) {
    const std::error_category& category = errorCategory();
    EXPECT_STREQ(category.name(), "xml");
    EXPECT_EQ(category.message(1), "Возникла ошибка при разборе содержимого XML: данные не являются XML");
    EXPECT_EQ(category.message(5),
              "Возникла внутренняя ошибка при создании таблицы стилей для XSLT-преобразования");
    EXPECT_EQ(category.message(9), "XML не соответствует XML-схеме");
    // The fallback text must not show up for a code in use: a code in this range without a text of
    // its own fails here.
    for (int code = 1; code <= 9; ++code)
        EXPECT_EQ(category.message(code).find("Неизвестная ошибка"), std::string::npos) << code;
    // The first code past the range gets the fallback, with the number in it.
    EXPECT_EQ(category.message(10), "Неизвестная ошибка с кодом 10");
}

TEST(DocumentTest, BadInputIsErrorOne) {
    // In turn: no input, no markup, a wrong end tag, a declaration with no element after it, and a
    // second document element.
    const char* const cases[] = {"", "not xml", "<r><a></r>", "<?xml version=\"1.0\"?>", "<r/><s/>"};
    for (const char* text : cases) {
        EXPECT_THAT([&] { parse(text); }, ThrowsError(errorCategory(), Error::ParseFailed)) << text;
    }
    // A null pointer with a length that claims five bytes must be refused before anything is read
    // through it.
    EXPECT_THAT([] { Document(nullptr, 5); }, ThrowsError(errorCategory(), Error::ParseFailed));
}

TEST(DocumentTest, CreatedDocumentPrintsDeclarationAndRoot) {
    auto document = Document::create("root");
    // Compared whole, so a line break or space added between the declaration and the root fails
    // too.
    EXPECT_EQ(bytesOf(document->toBytes(kEncodingUtf8, false)),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?><root/>");
}

TEST(DocumentTest, Windows1251OutputIsRealCodePage) {
    auto document = Document::create("r");
    document->root()->setTextContent("Привет");
    const std::string out = bytesOf(document->toBytes(kEncodingWindows1251, false));
    EXPECT_NE(out.find("encoding=\"windows-1251\""), std::string::npos) << out;
    EXPECT_NE(out.find(utf8ToCodePage(kCodePage1251, "<r>Привет</r>")), std::string::npos);
    // The UTF-8 bytes of the word must be absent: a printer that only changed the encoding name in
    // the declaration would leave them in.
    EXPECT_EQ(out.find("Привет"), std::string::npos);
    // And the bytes read back as the same text.
    auto back = parse(out);
    EXPECT_EQ(back->root()->textContent(), "Привет");
    // This overload takes UTF-16 and replaces the text read from the file; textContent still
    // answers in UTF-8.
    back->root()->setTextContent(u"Ёж");
    EXPECT_EQ(back->root()->textContent(), "Ёж");
}

// Text that XML 1.0 cannot hold (a control character set through the DOM)
// is refused by every print, the layer's own printer handing it to the
// library's serializer: never bytes that do not read back as the document.
TEST(DocumentTest, TextXmlCannotHoldIsRefusedNotCutOff) {
    // Each literal is split after the escape because a hex escape takes every hex digit that
    // follows: "\x01after" would read as \x01af and then "ter", not as the control character 1
    // before "after".
    for (const char* text : {"before\x01"
                             "after",
                             "before\x0b"
                             "after"}) {
        for (const bool pretty : {false, true}) {
            for (const int encoding : {kEncodingUtf8, kEncodingWindows1251}) {
                // A new document for each combination, so a refused print cannot affect the next
                // one.
                auto document = Document::create("r");
                document->root()->setTextContent(std::string(text));
                EXPECT_THAT([&] { document->toBytes(encoding, pretty); },
                            ThrowsError(errorCategory(), Error::PrintFailed))
                    << pretty << " " << encoding;
            }
        }
    }
}

TEST(DocumentTest, UnknownEncodingCodeIsRefused) {
    auto document = Document::create("r");
    // The code is a bad argument, not a failed print, so the error is in the generic category and
    // not in the layer's own.
    EXPECT_THAT([&] { document->toBytes(7, false); },
                ThrowsError(std::generic_category(), std::errc::invalid_argument));
}

TEST(DocumentTest, RoundTripKeepsUtf8Text) {
    auto document = parse("<r a=\"знач\">текст<b/></r>");
    EXPECT_EQ(document->root()->getAttribute("a"), "знач");
    auto again = parse(bytesOf(document->toBytes(kEncodingUtf8, false)));
    EXPECT_EQ(again->root()->textContent(), "текст");
    EXPECT_EQ(again->root()->getAttribute("a"), "знач");
    // Pretty printing indents element content.
    const std::string pretty = bytesOf(document->toBytes(kEncodingUtf8, true));
    // The source has no line break, so one found here was put in by the printer.
    EXPECT_NE(pretty.find("\n"), std::string::npos);
}

TEST(DocumentTest, DocumentOutsideSharedPointerCannotHandOutElements) {
    const std::string text = "<r/>";
    Document document(text.data(), text.size());
    // Elements share ownership of their document, which a document on the stack cannot give.
    EXPECT_THROW(document.root(), std::bad_weak_ptr);
}

TEST(ElementTest, AttributesAbsentAndEmptyReadEmpty) {
    // The pointer parse returns is gone after this statement; the element alone keeps the document
    // for the lines below.
    auto root = parse("<r e=\"\"/>")->root();
    EXPECT_EQ(root->getAttribute("missing"), "");
    EXPECT_EQ(root->getAttribute("e"), "");
    // getAttribute gives the same empty string for both attributes, so only hasAttribute tells an
    // empty one from a missing one.
    EXPECT_TRUE(root->hasAttribute("e"));
    EXPECT_FALSE(root->hasAttribute("missing"));
}

// Attributes the internal subset declares as ID or NMTOKENS lose leading,
// trailing and repeated spaces, never the characters written as references.
TEST(ElementTest, TokenisedAttributesKeepCharacterReferences) {
    auto document = parse(
        "<!DOCTYPE r [<!ATTLIST r id ID #IMPLIED names NMTOKENS #IMPLIED plain CDATA #IMPLIED>]>"
        "<r id=\" &apos;   &#x20;&#13;&#xa;&#9;   &apos; \" names=\"  A  &#9; B \" plain=\" a\tb &#9;\"/>");
    auto root = document->root();
    // The outer spaces go, and the three literal spaces with the one from &#x20; become a single
    // space. The carriage return, line feed and tab written as references stay, then the last
    // three spaces become one.
    EXPECT_EQ(root->getAttribute("id"), "' \r\n\t '");
    EXPECT_EQ(root->getAttribute("names"), "A \t B");
    // A CDATA attribute is not trimmed: the leading space stays, the literal tab turns into a
    // space, and the tab written as a reference stays a tab.
    EXPECT_EQ(root->getAttribute("plain"), " a b \t");
}

TEST(ElementTest, TreeNavigation) {
    auto document = parse("<r xmlns:x=\"urn:x\"><a i=\"1\"/><x:a/><b><a i=\"2\"/></b><a i=\"3\"/></r>");
    auto root = document->root();
    EXPECT_FALSE(root->parent().has_value());
    EXPECT_EQ(root->path(), "r");
    EXPECT_THAT(tagsOf(root->children()), ElementsAre("a", "x:a", "b", "a"));
    // The name is compared with its prefix, so x:a is not an "a", and the "a" inside b is no child
    // of the root.
    EXPECT_THAT(tagsOf(root->childrenByTagName("a")), ElementsAre("a", "a"));
    EXPECT_THAT(tagsOf(root->childrenIf("x:a")), ElementsAre("x:a"));
    const auto all = root->getElementsByTagName("*");
    EXPECT_THAT(tagsOf(all), ElementsAre("a", "x:a", "b", "a", "a"));
    // An element is not among its own descendants, even when its name matches.
    EXPECT_EQ(root->getElementsByTagName("r").size(), 0u);
    EXPECT_THAT(tagsOf(root->getElementsByTagNameNS("urn:x", "a")), ElementsAre("x:a"));
    const auto nested = root->getElementsByTagName("a");
    ASSERT_EQ(nested.size(), 3u);
    // Document order puts the "a" inside b second, between the two that are children of the root.
    EXPECT_EQ(nested[1].getAttribute("i"), "2");
    EXPECT_EQ(nested[1].path(), "r/b/a");
    EXPECT_EQ(nested[1].parent()->tagName(), "b");
    EXPECT_EQ(root->firstChildElement()->nextSiblingElement()->tagName(), "x:a");
    EXPECT_FALSE(nested[2].nextSiblingElement().has_value());
}

// Below the document element the parse's count of names answers for a
// name no element or one element has; the lists still follow the tree as
// it is after edits, and a document element of the name is not its own
// descendant.
TEST(ElementTest, DescendantListsFollowEditsAfterTheParse) {
    auto document = parse("<r xmlns:a=\"urn:a\"><a:p/><q><a:t/><r/></q><s/></r>");
    auto root = document->root();
    ASSERT_EQ(root->getElementsByTagNameNS("urn:a", "t").size(), 1u);
    EXPECT_EQ(root->getElementsByTagNameNS("urn:a", "t").front().path(), "r/q/a:t");
    EXPECT_EQ(root->getElementsByTagName("a:p").size(), 1u);
    // The document has two elements named r, but the document element is left out, which leaves
    // the one inside q.
    EXPECT_EQ(root->getElementsByTagName("r").size(), 1u);
    // An empty namespace URI asks for elements in no namespace.
    EXPECT_EQ(root->getElementsByTagNameNS("", "r").front().path(), "r/q/r");
    EXPECT_TRUE(root->getElementsByTagName("n").empty());
    EXPECT_TRUE(root->getElementsByTagNameNS("urn:b", "t").empty());

    auto t = root->getElementsByTagNameNS("urn:a", "t").front();
    // Removed through the DOM itself, not through Element, so the list must notice a change the
    // layer's own methods did not make.
    t.domElement()->getParentNode()->removeChild(t.domElement());
    EXPECT_TRUE(root->getElementsByTagNameNS("urn:a", "t").empty());
    // No element had this name at the parse; an answer resting on that count alone would still be
    // empty.
    root->appendChild(document->createElement("n"));
    EXPECT_EQ(root->getElementsByTagName("n").size(), 1u);
    // One element had this name at the parse, so a search that stopped at the first match would
    // miss the new one.
    root->appendChild(document->createElement("s"));
    EXPECT_EQ(root->getElementsByTagName("s").size(), 2u);

    // More distinct names than are counted: walked.
    std::string many = "<r>";
    // Gives e0 to e299 once each; the e7 added at the end makes that name the only repeated one.
    for (int i = 0; i < 300; ++i) many += "<e" + std::to_string(i) + "/>";
    auto wide = parse(many + "<e7/></r>");
    EXPECT_EQ(wide->root()->getElementsByTagName("e7").size(), 2u);
    EXPECT_EQ(wide->root()->getElementsByTagName("e299").size(), 1u);
}

// The descendant lists are walked by the document layer itself: they list
// what the DOM's own lists do, below every element of documents with
// namespaces, a default namespace undone, entity references and
// wildcards.
TEST(ElementTest, DescendantListsAreTheDomsOwn) {
    auto same = [](const std::vector<Element>& ours, xercesc::DOMNodeList* theirs) {
        // Nodes are compared by address and position, so a missing, extra or misplaced element
        // fails, and so does a lookalike.
        if (ours.size() != theirs->getLength()) return false;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            if (ours[i].domElement() != theirs->item(i)) return false;
        }
        return true;
    };
    // The name "i" occurs only in the generated entity's content, so it checks that the walk goes
    // into entity references.
    const char* const names[] = {"*", "e1", "a:e1", "e2", "r", "i"};
    const std::pair<const char*, const char*> qualified[] = {
        {"urn:a", "e1"}, {"", "e2"}, {"*", "e1"}, {"urn:d", "*"}, {"*", "*"}, {"urn:c1", "e3"}, {"", "*"}};
    // A fixed seed, so a failure comes back on the next run.
    std::mt19937 random(48);
    std::size_t listed = 0;
    for (int i = 0; i < 120; ++i) {
        const std::string text = testing::generateDocument(random);
        auto document = parse(text);
        // The elements to start from come from the DOM's list, not from the code under test.
        auto* all = document->dom()->getElementsByTagName(u"*");
        std::vector<Element> elements{*document->root()};
        for (XMLSize_t k = 0; k < all->getLength(); ++k) elements.emplace_back(all->item(k), document);
        for (const Element& element : elements) {
            for (const char* name : names) {
                const auto ours = element.getElementsByTagName(name);
                listed += ours.size();
                // The converted name is a temporary that lives to the end of the full expression,
                // long enough for the call.
                EXPECT_TRUE(same(ours, element.domElement()->getElementsByTagName(fromUtf8(name).c_str())))
                    << name << " below " << element.path() << " in " << text;
            }
            for (const auto& [uri, local] : qualified) {
                EXPECT_TRUE(same(element.getElementsByTagNameNS(uri, local),
                                 element.domElement()->getElementsByTagNameNS(fromUtf8(uri).c_str(),
                                                                              fromUtf8(local).c_str())))
                    << "{" << uri << "}" << local << " below " << element.path() << " in " << text;
            }
        }
    }
    // Two empty lists are equal as well; this makes sure that enough elements were really
    // compared.
    EXPECT_GT(listed, 1000u);
}

TEST(ElementTest, ElementKeepsItsDocumentAlive) {
    std::optional<Element> kept;
    {
        auto document = parse("<r><a>x</a></r>");
        kept = document->root()->children().front();
    }
    EXPECT_EQ(kept->textContent(), "x");
    EXPECT_EQ(kept->path(), "r/a");
}

TEST(ElementTest, InsertAfter) {
    auto document = parse("<r><a/><b/></r>");
    auto root = document->root();
    // A list taken before the edits: children[1] is still b after x has been put in front of it.
    const auto children = root->children();
    root->insertAfter(document->createElement("x"), children[0]);
    root->insertAfter(document->createElement("y"), children[1]);
    // With no reference element, the new one goes to the end.
    root->insertAfter(document->createElement("z"));
    EXPECT_THAT(tagsOf(root->children()), ElementsAre("a", "x", "b", "y", "z"));
    // A reference that is not a child is the DOM's own error.
    auto other = document->createElement("w");
    EXPECT_THROW(root->insertAfter(document->createElement("v"), other), xercesc::DOMException);
}

TEST(ElementTest, ImportCopiesFromAnotherDocumentOnly) {
    auto target = parse("<r><a/></r>");
    auto source = parse("<s><c k=\"v\"><d/></c></s>");
    auto root = target->root();
    root->import(source->root()->children().front());
    // The declaration is 55 characters long, so the rest is the root: c came over with its
    // attribute and its child.
    EXPECT_EQ(bytesOf(target->toBytes(kEncodingUtf8, false)).substr(55), "<r><a/><c k=\"v\"><d/></c></r>");
    EXPECT_THAT([&] { root->import(root->children().front()); },
                ThrowsError(std::generic_category(), std::errc::invalid_argument));
    // The refused import added nothing: only a and the imported c are there.
    EXPECT_EQ(root->children().size(), 2u);
}

TEST(ElementTest, AttributesInNamespaces) {
    auto document = Document::create("r");
    auto root = document->root();
    root->setAttribute("plain", "1");
    root->setAttributeNS("urn:a", "a:one", "2");
    root->setPrefixedAttributeNS("urn:b", "b", "two", "3");
    root->setPrefixedAttributeNS("urn:c", "", "three", "4");
    const std::string out = bytesOf(document->toBytes(kEncodingUtf8, false));
    EXPECT_NE(out.find("plain=\"1\""), std::string::npos) << out;
    EXPECT_NE(out.find("a:one=\"2\""), std::string::npos) << out;
    EXPECT_NE(out.find("xmlns:b=\"urn:b\""), std::string::npos) << out;
    EXPECT_NE(out.find("b:two=\"3\""), std::string::npos) << out;
    // Parsing the whole output also checks that every attribute set above was printed in a form
    // that can be read.
    auto back = parse(out);
    // local-name() finds the attribute without a prefix having to be bound for the query.
    EXPECT_EQ(back->evaluate("string(/r/@*[local-name()='two'])"), std::vector<std::string>{"3"});
}

TEST(ElementTest, CreateElementNsKeepsPrefix) {
    auto document = Document::create("r");
    auto root = document->root();
    auto child = document->createElementNS("urn:ds", "ds:Signature");
    root->appendChild(child);
    EXPECT_EQ(child.tagName(), "ds:Signature");
    const std::string out = bytesOf(document->toBytes(kEncodingUtf8, false));
    // The test sets no xmlns:ds itself, yet the output must declare the prefix it uses.
    EXPECT_NE(out.find("<ds:Signature xmlns:ds=\"urn:ds\"/>"), std::string::npos) << out;
}

}  // namespace
}  // namespace nuvex::orvo::xml

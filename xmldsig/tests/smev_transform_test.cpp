/*
 * Runs the SMEV transform inside XML-Security-C transformer chains and holds its output against
 * SmevCanonicalization walked over a DOM. A fixture keeps one small message and a library
 * environment, and the first tests feed the transform bytes, a node, or the output of exclusive
 * canonicalisation. For broader comparisons, outcome() turns the bytes or the failure of a reading
 * into one string, so that two paths can be compared even where both refuse. SmevDocumentGenerator
 * supplies the documents for these by seed. The predicate formIsCanonicalBytesForm is tested both
 * ways: the two forms must agree where it allows the direct walk, and it must refuse a list of
 * awkward trees.
 */
#include "smev_transform.h"

#include "c14n_transform.h"
#include "canonical_bytes_form.h"
#include "gost_handler.h"
#include "smev_canonicalization.h"
#include "test_support.h"

#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/exception.h"
#include "xml_document/xml_string.h"
#include "xmldsig/error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xsec/framework/XSECEnv.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/transformers/TXFMChain.hpp>
#include <xsec/transformers/TXFMDocObject.hpp>
#include <xsec/transformers/TXFMSB.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

#include <fstream>
#include <functional>
#include <random>
#include <set>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

using orvo::testing::ThrowsError;
using xmldsig::testing::parse;
using xmldsig::testing::serialize;

// Reads from the last transformer, which pulls its input through the ones before it. Reading uses
// the chain up: a second call on the same chain gives an empty string.
std::string readChain(TXFMChain& chain) {
    std::string out;
    readAllBytes(*chain.getLastTxfm(), [&](const char* p, std::size_t n) { out.append(p, n); });
    return out;
}

// Holds what the form drops (declaration, comments, a processing instruction, white space between
// elements) next to what it keeps, so a path that skips one of these rules shows in the
// comparison.
const char kMessage[] =
    "<?xml version=\"1.0\"?>\n"
    "<!-- head -->\n"
    "<env:Envelope xmlns:env=\"urn:E\" xmlns:x=\"urn:X\">\n"
    "  <env:Body x:Id=\"body\"><x:Data a=\"1\"><!-- c -->text<?pi?></x:Data>\n"
    "    <x:Empty/></env:Body>\n"
    "</env:Envelope>";

class SmevTransform : public ::testing::Test {
protected:
    // The prefix set here is the one the blank Transform element is expected to carry. env_ is
    // built from document_, so document_ has to stay declared first.
    SmevTransform() : document_(parse(kMessage)), env_(document_.get()) { env_.setDSIGNSPrefix(u"ds"); }

    // The reference result: the form walked directly over the fixture's tree from the given node,
    // with no chain involved.
    std::string expectedFor(DOMNode* start) {
        SmevCanonicalization canon(document_.get(), start);
        return canon.readAll();
    }

    xmldsig::testing::DocumentPtr document_;
    XSECEnv env_;
};

TEST_F(SmevTransform, BlankElementNamesTheTransform) {
    DsigTransformSmev transform(&env_);
    DOMElement* element = transform.createBlankTransform(document_.get());
    EXPECT_EQ(serialize(element),
              "<ds:Transform xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
              "Algorithm=\"urn://smev-gov-ru/xmldsig/transform\"/>");
    // The element was never inserted into the tree, so it is released by hand; Xerces refuses to
    // release a node that still has a parent.
    element->release();
}

TEST_F(SmevTransform, BytesAreParsedAnewAndCanonicalised) {
    safeBuffer bytes;
    bytes.sbStrcpyIn(kMessage);
    // Allocated with new and not deleted here, because the chain takes ownership of its
    // transformers and deletes them.
    auto* source = new TXFMSB(document_.get());
    // sizeof counts the terminating NUL of the literal, which is not part of the document; hence
    // the minus one.
    source->setInput(bytes, sizeof kMessage - 1);
    TXFMChain chain(source);
    DsigTransformSmev transform(&env_, document_->getDocumentElement());
    transform.appendTransformer(&chain);
    EXPECT_EQ(readChain(chain), expectedFor(document_.get()));
    // The end of the output must be lasting: asking again after it gives nothing, not the document
    // a second time.
    EXPECT_EQ(readChain(chain), "");
}

TEST_F(SmevTransform, AfterExclusiveCanonicalisationOfAFragment) {
    DOMElement* body = static_cast<DOMElement*>(
        document_->getDocumentElement()->getElementsByTagNameNS(u"urn:E", u"Body")->item(0));
    const std::string expected =
        // The declaration made for the attribute serves the descendants.
        "<ns1:Body xmlns:ns1=\"urn:E\" xmlns:ns2=\"urn:X\" ns2:Id=\"body\"><ns2:Data a=\"1\">text</ns2:Data>"
        "<ns2:Empty></ns2:Empty></ns1:Body>";
    // The chain through canonical bytes and the direct walk are each held against the same
    // literal, so they cannot agree on a common mistake.
    EXPECT_EQ(xmldsig::testing::smevFormOfCanonicalBytes(document_.get(), body), expected);
    EXPECT_EQ(expectedFor(body), expected);
}

TEST_F(SmevTransform, FirstTransformTakesTheNodeItself) {
    // The first child of Envelope is the line feed with two spaces, so the Body is its next
    // sibling.
    DOMNode* body = document_->getDocumentElement()->getFirstChild()->getNextSibling();
    auto* object = new TXFMDocObject(document_.get());
    object->setInput(document_.get(), body);
    TXFMChain chain(object);
    DsigTransformSmev transform(&env_, body);
    transform.appendTransformer(&chain);
    EXPECT_EQ(readChain(chain), expectedFor(body));
}

TEST_F(SmevTransform, BadBytesAndEntityBombsFail) {
    // The transform's error for bytes, or "" when they were read.
    const auto failureOf = [this](const std::string& text) -> std::string {
        // The text goes in by length, not as a C string, so the size given to the source is
        // exactly that of the input.
        safeBuffer bytes;
        bytes.sbMemcpyIn(text.data(), text.size());
        auto* source = new TXFMSB(document_.get());
        source->setInput(bytes, static_cast<unsigned>(text.size()));
        TXFMChain chain(source);
        DsigTransformSmev transform(&env_, document_->getDocumentElement());
        // Both steps stand inside the try, because a failure may come while the transform is being
        // appended or only once bytes are read.
        try {
            transform.appendTransformer(&chain);
            readChain(chain);
            return "";
        } catch (const XSECException& e) {
            // The prefix keeps a failure with an empty message apart from the empty string that
            // means success.
            return "failed: " + xml::toUtf8(e.getMsg());
        }
    };
    // A few hundred bytes that grow by nesting: one &d; leads to 10 references to c, 100 to b and
    // 1000 to a, which makes 10000 characters.
    const std::string bomb =
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<r xmlns=\"urn:A\">&d;</r>";
    // Broken bytes fail as they are read, a document type at once.
    for (const std::string& text : {std::string("<a xmlns=\"urn:A\"><b></a>"), bomb})
        EXPECT_THAT(failureOf(text), ::testing::StartsWith("failed: ")) << text;
    // A document type gets the document layer's bounds: an attribute of 2000
    // references to 20000 characters (40 million once expanded) is refused
    // at its seventh reference, a parameter entity where it is declared.
    std::string refs;
    // Three bytes a reference, 6000 in all. The input stays small while its expansion would not,
    // so a bound on input size alone would not catch it.
    for (int i = 0; i < 2000; ++i) refs += "&e;";
    EXPECT_THAT(failureOf("<!DOCTYPE r [<!ENTITY e \"" + std::string(20000, 'x') +
                          "\">]><r xmlns=\"urn:A\" a=\"" + refs + "\"/>"),
                ::testing::HasSubstr("entity references expand"));
    EXPECT_THAT(failureOf("<!DOCTYPE r [<!ENTITY % p \"\">]><r xmlns=\"urn:A\"/>"),
                ::testing::HasSubstr("parameter entity 'p' refused"));
}

// --- The stream against the DOM ------------------------------------------

// What a reading gave: the bytes, or which failure.
std::string outcome(const std::function<std::string()>& read) {
    // Parse failures are reported without their message, since two parsing paths may word or time
    // the same fault differently. Errors of the form itself keep code and detail, as in "error 5:
    // element: c", and must match exactly. Other exception types pass through and fail the test.
    try {
        return "bytes:" + read();
    } catch (const XSECException&) {
        return "parse failure";
    } catch (const Exception& e) {
        const std::string* detail = specificErrorMessage(e);
        return "error " + std::to_string(e.code().value()) + ": " + (detail ? *detail : "");
    }
}

// The form computed the way the transform did before it read bytes as a
// stream: the whole input parsed into a DOM, then walked.
std::string formThroughDom(const std::string& bytes) {
    return outcome([&] {
        XercesDOMParser parser;
        parser.setDoNamespaces(true);
        parser.setLoadExternalDTD(false);
        parser.setValidationScheme(XercesDOMParser::Val_Never);
        parser.setValidationSchemaFullChecking(false);
        parser.setDisableDefaultEntityResolution(true);
        // The parser does not take ownership of the manager, so it must live until parse has
        // returned. Expansion stops at 1000 entity references.
        SecurityManager security;
        security.setEntityExpansionLimit(1000);
        parser.setSecurityManager(&security);
        // The source reads the caller's bytes in place without copying them, so they must outlive
        // the parse.
        MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), u"");
        // No error handler is set, so malformed input does not throw here but shows in the error
        // count. The check after it turns that into the exception that outcome reports as "parse
        // failure".
        parser.parse(source);
        if (parser.getErrorCount() != 0 || parser.getDocument() == nullptr)
            throw XSECException(XSECException::TransformInputOutputFail, "does not parse");
        // The document belongs to the parser, so the whole form has to be read out before this
        // function object returns.
        return SmevCanonicalization(parser.getDocument()).readAll();
    });
}

// The transform over the bytes, read in pieces of `piece` bytes.
std::string formThroughTransform(DOMDocument* owner, XSECEnv* env, const std::string& bytes,
                                 unsigned piece = 4096) {
    // The content comes from bytes alone; owner and env are there for the constructors. Building
    // the chain inside outcome means failures while appending are reported the same way as
    // failures while reading.
    return outcome([&] {
        safeBuffer buffer;
        buffer.sbMemcpyIn(bytes.data(), bytes.size());
        auto* source = new TXFMSB(owner);
        source->setInput(buffer, static_cast<unsigned>(bytes.size()));
        TXFMChain chain(source);
        DsigTransformSmev transform(env, owner->getDocumentElement());
        transform.appendTransformer(&chain);
        std::string out;
        std::vector<XMLByte> chunk(piece);
        // Small pieces make a tag, an escape or a multi-byte character straddle two calls. The
        // loop ends on a return of 0, so piece must be at least 1.
        while (unsigned n = chain.getLastTxfm()->readBytes(chunk.data(), piece))
            out.append(reinterpret_cast<const char*>(chunk.data()), n);
        return out;
    });
}

// Documents of random namespace shapes for the SMEV form: prefixes and
// defaults declared, re-declared and left unused, the same namespace under
// several prefixes, attributes in namespaces (the XML one too), text cut by
// comments, processing instructions and CDATA sections, the positional ">"
// cases, character references, surrogate pairs and white space. A few
// elements fall out of every namespace.
class SmevDocumentGenerator {
public:
    // The seed fixes the whole document, so a failing seed can be run again. The sequence may
    // differ between standard libraries, because the standard does not prescribe how
    // uniform_int_distribution computes its values.
    explicit SmevDocumentGenerator(unsigned seed) : random_(seed) {}

    // An XML declaration is allowed only at the very start, so it is written before the random
    // comments. The scope begins with one default namespace, which the root element then declares.
    std::string document() {
        std::string out;
        if (chance(20)) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        misc(out);
        element(out, 0, {{"", uri(pick(4))}}, true);
        misc(out);
        return out;
    }

private:
    using Scope = std::vector<std::pair<std::string, std::string>>;

    // Gives 0 to n - 1 and needs n of at least 1. chance(20) is true for the draws 0 to 19.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return pick(100) < percent; }

    // The values are already escaped for use inside a quoted attribute. "urn:x" is the beginning
    // of "urn:x:w", so ordering by URI also meets the case where one name is a prefix of the
    // other.
    static const char* uri(int i) {
        static const char* const uris[] = {"urn:x", "urn:y", "http://e.org/z?a=1&amp;b=&quot;2&quot;",
                                           "urn:x:w"};
        return uris[i];
    }

    void misc(std::string& out) {
        for (int n = pick(3); n > 0; --n) {
            out += chance(50) ? "<!-- c -->" : "<?pi data?>";
            if (chance(50)) out += "\n";
        }
    }

    // Up to four parts, possibly none. A double quote occurs only as a reference, because the
    // values are written between double quotes. The bound in pick must equal the number of parts.
    std::string value() {
        static const char* const parts[] = {"v",  " ",    "&amp;", "&lt;",  "&quot;",   "'",
                                            ">",  "&#9;", "&#xA;", "&#xD;", "\xC3\xA9", "&#x10000;",
                                            "\t", "\n",   "]]>",   "&gt;"};
        std::string v;
        for (int n = pick(5); n > 0; --n) v += parts[pick(16)];
        return v;
    }

    // Never empty, as at least one part is drawn. ">" occurs only escaped: two "]" parts followed
    // by a bare ">" would form "]]>", which XML forbids in text. The long variant starts with 511
    // or 512 letters, so the escaped ">" after them has position 511 or 512 when the text begins a
    // run.
    std::string text() {
        static const char* const parts[] = {
            "t",          " ",      "\n", "&amp;", "&lt;",     "&gt;",   "&#xD;",
            "]",          "]]&gt;", "\"", "'",     "\xD0\xB6", "  \n  ", "\xF0\x9F\x98\x80",
            "abcdefghijk"};
        std::string v;
        for (int n = 1 + pick(6); n > 0; --n) v += parts[pick(15)];
        // Now and then a long text, so that ">" lands on position 512.
        if (chance(5)) v = std::string(512 - pick(2), 'x') + "&gt;]&gt;" + v;
        return v;
    }

    // Searches from the newest entry, so an inner declaration hides an outer one of the same
    // prefix. An unknown prefix and a default switched off both give "", and the callers treat the
    // two alike.
    static std::string lookup(const Scope& scope, const std::string& prefix) {
        for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
            if (it->first == prefix) return it->second;
        }
        return "";
    }

    // Takes scope by value, so declarations made here reach the children but vanish for the
    // siblings. The output must be well formed and valid for namespaces, since the tests count a
    // document that does not parse as a failure.
    void element(std::string& out, int depth, Scope scope, bool root) {
        std::string declarations;
        static const char* const prefixes[] = {"a", "b", "c"};
        // Prefixes already declared on this element. Declaring one twice would repeat an
        // attribute, so such a draw is dropped at the insert below.
        std::set<std::string> declared;
        if (root) declarations += std::string(" xmlns=\"") + scope.back().second + "\"";
        if (root) declared.insert("");
        for (int n = pick(4); n > 0; --n) {
            const int kind = pick(10);
            const std::string p = kind < 3 ? "" : prefixes[pick(3)];
            if (!declared.insert(p).second) continue;
            // An undeclared default puts unprefixed elements out of every
            // namespace, which the form refuses: rarely.
            const std::string u = p.empty() && chance(8) ? "" : uri(pick(4));
            // Only the default can have an empty URI here; Namespaces in XML 1.0 does not allow a
            // named prefix to be undeclared.
            declarations += p.empty() ? " xmlns=\"" + u + "\"" : " xmlns:" + p + "=\"" + u + "\"";
            scope.push_back({p, u});
        }
        // Prefixes that may be written at this point. The empty one is also let in three times out
        // of ten when no default namespace is in force, which yields the elements the form
        // refuses.
        std::vector<std::string> usable;
        if (!lookup(scope, "").empty() || chance(30)) usable.push_back("");
        for (const char* p : prefixes) {
            if (!lookup(scope, p).empty()) usable.push_back(p);
        }
        // pick needs a range of at least one, so the empty prefix stands in when nothing else is
        // bound.
        if (usable.empty()) usable.push_back("");
        const std::string prefix = usable[pick(static_cast<int>(usable.size()))];
        const std::string name = (prefix.empty() ? "" : prefix + ":") + "e" + std::to_string(pick(3));
        out += "<" + name + declarations;
        // Attribute names already used, keyed by namespace and local name. If a and b both stand
        // for urn:x, then a:k and b:k share the key "urn:x|k", and writing both would be an error.
        // Unprefixed attributes get the key "|k", as the default namespace does not apply to them.
        std::set<std::string> expanded;
        // "xmlnsy" is an ordinary name that merely starts like a declaration; code that tests only
        // the first letters would wrongly drop it.
        static const char* const locals[] = {"k", "id", "z", "xmlnsy"};
        for (int n = pick(5); n > 0; --n) {
            std::string p = chance(40) ? "" : usable[pick(static_cast<int>(usable.size()))];
            // The xml prefix is bound by the standard itself and so needs no declaration in scope.
            if (chance(10)) p = "xml";
            const std::string local = p == "xml" ? "lang" : locals[pick(4)];
            const std::string key = (p.empty() ? "" : p == "xml" ? "xml" : lookup(scope, p)) + "|" + local;
            if (!expanded.insert(key).second) continue;
            out += " " + (p.empty() ? "" : p + ":") + local + "=\"" + value() + "\"";
        }
        // Elements at depth 4 are closed at once, which ends the recursion after five levels.
        if (depth >= 4 || chance(15)) {
            out += "/>";
            return;
        }
        out += ">";
        for (int n = pick(6); n > 0; --n) {
            switch (pick(8)) {
                case 0:
                case 1:
                case 2:
                    element(out, depth + 1, scope, false);
                    break;
                case 3:
                    out += "<!--x-->";
                    break;
                case 4:
                    out += "<?p x?>";
                    break;
                case 5:
                    // "]]>" cannot stand inside one section, so the first holds "c<&>]]" and the
                    // second ">". The other choice is a section with no content.
                    out += chance(50) ? "<![CDATA[c<&>]]]]><![CDATA[>]]>" : "<![CDATA[]]>";
                    break;
                default:
                    out += text();
                    break;
            }
        }
        out += "</" + name + ">";
    }

    std::mt19937 random_;
};

TEST_F(SmevTransform, StreamGivesWhatTheDomGivesOverGeneratedDocuments) {
    int refused = 0;
    for (unsigned seed = 0; seed < 400; ++seed) {
        const std::string xml = SmevDocumentGenerator(seed).document();
        SCOPED_TRACE(xml);
        const std::string expected = formThroughDom(xml);
        // Without this check, a generator that wrote broken documents would pass: both sides would
        // report the same parse failure.
        ASSERT_NE(expected, "parse failure");
        if (expected.rfind("error 5", 0) == 0) ++refused;
        // Odd seeds are read in pieces of 4096 bytes, even ones in pieces of 7.
        EXPECT_EQ(formThroughTransform(document_.get(), &env_, xml, seed % 2 ? 4096 : 7), expected);
    }
    // Both kinds of outcome were met.
    EXPECT_GT(refused, 0);
    // Fewer than half of the 400 documents may be refused, so that the comparison does not rest
    // mainly on error texts.
    EXPECT_LT(refused, 200);
}

// The chain of a signed reference: exclusive canonicalisation of an element
// of the document, then the SMEV transform; against the form of a DOM
// parsed from the canonical bytes.
TEST_F(SmevTransform, AfterExclusiveCanonicalisationOverGeneratedDocuments) {
    for (unsigned seed = 1000; seed < 1300; ++seed) {
        auto document = parse(SmevDocumentGenerator(seed).document());
        std::vector<DOMNode*> elements;
        // Walks the tree in document order without recursion: down to the first child, otherwise
        // to the next sibling, otherwise up to the nearest ancestor that has one. Climbing past
        // the document node gives null and ends the loop.
        for (DOMNode* n = document->getDocumentElement(); n != nullptr;) {
            if (n->getNodeType() == DOMNode::ELEMENT_NODE) elements.push_back(n);
            if (n->getFirstChild() != nullptr) {
                n = n->getFirstChild();
                continue;
            }
            while (n != nullptr && n->getNextSibling() == nullptr) n = n->getParentNode();
            if (n != nullptr) n = n->getNextSibling();
        }
        // The root is in the list, so the remainder is taken by at least 1. Varying seeds reach
        // inner elements too, whose prefixes may be declared on ancestors.
        DOMNode* start = elements[seed % elements.size()];
        C14nParams exclusive;
        exclusive.method = C14nMethod::Exclusive;
        const std::string canonical = canonicalize(start, exclusive);
        SCOPED_TRACE(canonical);
        const std::string actual = outcome([&] {
            auto* object = new TXFMDocObject(document.get());
            object->setInput(document.get(), start);
            TXFMChain chain(object);
            // Order matters: the canonicalisation has to be appended before the SMEV transform,
            // which then reads its bytes and not the node.
            chain.appendTxfm(new TransformerC14n(document.get(), exclusive));
            DsigTransformSmev transform(&env_, start);
            transform.appendTransformer(&chain);
            return readChain(chain);
        });
        EXPECT_EQ(actual, formThroughDom(canonical));
    }
}

// The elements of a document in document order.
std::vector<DOMElement*> elementsOf(DOMDocument* document) {
    // The node list of Xerces is live, so the elements are copied out before the caller works with
    // them.
    std::vector<DOMElement*> elements;
    DOMNodeList* all = document->getElementsByTagName(u"*");
    for (XMLSize_t i = 0; i < all->getLength(); ++i)
        elements.push_back(static_cast<DOMElement*>(all->item(i)));
    return elements;
}

// What a reference with both transforms computes over the bytes, against
// the form walked straight over the element.
std::string formAfterCanonicalBytes(DOMDocument* document, DOMElement* start) {
    return outcome([&] { return xmldsig::testing::smevFormOfCanonicalBytes(document, start); });
}

std::string formOfElement(DOMDocument* document, DOMElement* start) {
    return outcome([&] { return SmevCanonicalization(document, start).readAll(); });
}

// Signing and checking walk the element itself wherever the predicate
// allows it: there the two forms must be one, on parsed documents and on
// the same documents edited in code.
TEST_F(SmevTransform, ElementFormIsTheCanonicalBytesFormWhereverAllowed) {
    int allowed = 0, refused = 0;
    for (unsigned seed = 2000; seed < 2300; ++seed) {
        auto document = parse(SmevDocumentGenerator(seed).document());
        // Applies to 100 of the 300 seeds. The prefixes q and r are not among those the generator
        // declares, so the edit cannot clash with an existing binding.
        if (seed % 3 == 0) {
            // Edits that keep the tree sound: a namespaced element and
            // attribute without declarations, a text appended.
            DOMElement* root = document->getDocumentElement();
            DOMElement* added = document->createElementNS(u"urn:added", u"q:added");
            added->setAttributeNS(u"urn:attr", u"r:at", u"v");
            root->appendChild(added);
            added->appendChild(document->createTextNode(u"t"));
        }
        // Collected after the edit, so the added element is checked on its own as well as inside
        // its ancestors.
        for (DOMElement* element : elementsOf(document.get())) {
            if (!SmevCanonicalization::formIsCanonicalBytesForm(element)) {
                ++refused;
                continue;
            }
            ++allowed;
            SCOPED_TRACE(serialize(element));
            EXPECT_EQ(formOfElement(document.get(), element),
                      formAfterCanonicalBytes(document.get(), element));
        }
    }
    // Both branches must be met often; a predicate that always gave one answer would otherwise
    // pass unnoticed.
    EXPECT_GT(allowed, 500);
    EXPECT_GT(refused, 500);
}

// Trees where the two forms part, or could: each is refused.
TEST_F(SmevTransform, ElementFormIsRefusedWhereTheBytesWouldChangeIt) {
    // edit is null where the parser can already produce the shape. The others need a change in
    // code, such as two adjacent text nodes, which one parse of plain text would deliver as a
    // single node.
    struct Case {
        const char* name;
        const char* xml;
        std::function<void(DOMDocument*, DOMElement*)> edit;
    };
    // In "texts side by side" a walk sees "x" and then a node of mere white space, which it could
    // drop, while written bytes join them into "x  ". The last two rows hold characters that
    // cannot be written as XML at all.
    const Case cases[] = {
        {"comment between texts", "<a:r xmlns:a=\"urn:a\"> <!--c--> x</a:r>", nullptr},
        {"CDATA section", "<a:r xmlns:a=\"urn:a\"><![CDATA[x]]></a:r>", nullptr},
        {"processing instruction", "<a:r xmlns:a=\"urn:a\"><?p d?></a:r>", nullptr},
        {"texts side by side", "<a:r xmlns:a=\"urn:a\">x</a:r>",
         [](DOMDocument* d, DOMElement* r) { r->appendChild(d->createTextNode(u"  ")); }},
        {"empty text", "<a:r xmlns:a=\"urn:a\"/>",
         [](DOMDocument* d, DOMElement* r) { r->appendChild(d->createTextNode(u"")); }},
        {"name without namespace awareness", "<a:r xmlns:a=\"urn:a\"/>",
         [](DOMDocument* d, DOMElement* r) { r->appendChild(d->createElement(u"plain")); }},
        {"namespaced attribute without prefix", "<a:r xmlns:a=\"urn:a\"/>",
         [](DOMDocument*, DOMElement* r) { r->setAttributeNS(u"urn:b", u"at", u"v"); }},
        {"prefix declared for another namespace", "<a:r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"/>",
         [](DOMDocument* d, DOMElement* r) { r->appendChild(d->createElementNS(u"urn:c", u"b:e")); }},
        {"default declared on an ancestor", "<o xmlns=\"urn:o\"><a:r xmlns:a=\"urn:a\"/></o>",
         [](DOMDocument* d, DOMElement* r) { r->appendChild(d->createElementNS(nullptr, u"e")); }},
        {"character XML does not allow", "<a:r xmlns:a=\"urn:a\"/>",
         [](DOMDocument* d, DOMElement* r) { r->appendChild(d->createTextNode(u"\x01")); }},
        {"lone surrogate in a value", "<a:r xmlns:a=\"urn:a\"/>",
         [](DOMDocument*, DOMElement* r) { r->setAttribute(u"v", u"\xD800"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = parse(c.xml);
        // Looked up by name because r is not always the root: in the ancestor case it sits inside
        // o.
        DOMElement* start =
            static_cast<DOMElement*>(document->getElementsByTagNameNS(u"urn:a", u"r")->item(0));
        ASSERT_NE(start, nullptr);
        if (c.edit) c.edit(document.get(), start);
        EXPECT_FALSE(SmevCanonicalization::formIsCanonicalBytesForm(start));
    }
    // And the same shapes without the fault are allowed.
    auto sound = parse("<o xmlns=\"urn:o\"><a:r xmlns:a=\"urn:a\" a:k=\"1\">x<e>y</e>z</a:r></o>");
    // Here e is unprefixed under the same outer default, but it was parsed and so belongs to
    // urn:o. In the refused case above, e was created with no namespace at all.
    EXPECT_TRUE(SmevCanonicalization::formIsCanonicalBytesForm(
        static_cast<DOMElement*>(sound->getElementsByTagNameNS(u"urn:a", u"r")->item(0))));
}

TEST_F(SmevTransform, DocumentTypeGoesThroughTheDom) {
    const std::string xml =
        "<!DOCTYPE r [<!ENTITY e \"in <x:i xmlns:x='urn:X'>side</x:i>\"><!ATTLIST r d CDATA 'dv'>]>"
        "<r xmlns=\"urn:A\">a&e;b<c/>&e;</r>";
    // Checked against a literal first, so that the comparisons after it do not merely show two
    // paths agreeing. The entity is used twice and its element gets a new prefix each time, ns2
    // and then ns3. The attribute d comes from the default in the ATTLIST.
    const std::string expected = formThroughDom(xml);
    EXPECT_EQ(expected,
              "bytes:<ns1:r xmlns:ns1=\"urn:A\" d=\"dv\">ain <ns2:i xmlns:ns2=\"urn:X\">side</ns2:i>b"
              "<ns1:c></ns1:c>in <ns3:i xmlns:ns3=\"urn:X\">side</ns3:i></ns1:r>");
    EXPECT_EQ(formThroughTransform(document_.get(), &env_, xml), expected);
    EXPECT_EQ(formThroughTransform(document_.get(), &env_, xml, 5), expected);
}

TEST_F(SmevTransform, ParseFailuresComeBeforeAnElementWithoutNamespace) {
    const std::string refused = "<r xmlns=\"urn:A\"><c xmlns=\"\"/>text</r>";
    EXPECT_EQ(formThroughTransform(document_.get(), &env_, refused), "error 5: element: c");
    EXPECT_EQ(formThroughDom(refused), "error 5: element: c");
    // The element c is met before the wrong end tag, yet the parse failure must win. A reader
    // working as a stream therefore has to hold back its refusal of c until the rest of the input
    // has been parsed.
    const std::string broken = "<r xmlns=\"urn:A\"><c xmlns=\"\"/>text</q>";
    EXPECT_EQ(formThroughTransform(document_.get(), &env_, broken), "parse failure");
    EXPECT_EQ(formThroughDom(broken), "parse failure");
}

TEST_F(SmevTransform, StreamAndDomAgreeOnOddInputs) {
    // Byte order mark of little-endian UTF-16; below, each kept ASCII character is followed by a
    // zero byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<r xmlns=\"urn:A\">\xD0\x96</r>")) {
        // The two UTF-8 bytes of the Cyrillic letter are left out, since widening them singly
        // would give other characters. The root is therefore empty in the expected result.
        if (static_cast<unsigned char>(c) >= 0x80) continue;
        utf16 += c;
        utf16 += '\0';
    }
    // Most are faulty: no root, content after the root, an unbound prefix, repeated attributes, an
    // unknown entity. p:a and q:a clash only once their prefixes are resolved to the same URI.
    const std::string inputs[] = {
        "",
        "  \n",
        "<?xml version=\"1.0\"?>",
        utf16,
        "<r xmlns=\"urn:A\"/>trailing",
        "<r xmlns=\"urn:A\"/><second/>",
        "<r xmlns=\"urn:A\"><p:c/></r>",
        "<r xmlns=\"urn:A\" a=\"1\" a=\"2\"/>",
        "<r xmlns=\"urn:A\" xmlns:p=\"urn:P\" xmlns:q=\"urn:P\" p:a=\"1\" q:a=\"2\"/>",
        "<?xml version=\"1.1\"?><r xmlns=\"urn:A\">&#x1;</r>",
        "<r xmlns=\"urn:A\">&unknown;</r>",
        "<r xmlns=\"urn:A\"><![CDATA[a]]>b<![CDATA[]]>c</r>",
    };
    for (const std::string& xml : inputs) {
        SCOPED_TRACE(xml);
        EXPECT_EQ(formThroughTransform(document_.get(), &env_, xml), formThroughDom(xml));
    }
    // Agreement alone would also hold if both paths failed on UTF-16, so this one result is
    // pinned.
    EXPECT_EQ(formThroughTransform(document_.get(), &env_, utf16),
              "bytes:<ns1:r xmlns:ns1=\"urn:A\"></ns1:r>");
}

TEST_F(SmevTransform, ExternalEntitiesAreNotRead) {
    nuvex::orvo::testing::TempDir folder;
    const auto secret = folder / "secret.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the parse. As it exists, the failure cannot be put down to a missing file.
    std::ofstream(secret) << "secret";
    const std::string xml =
        "<!DOCTYPE r [<!ENTITY s SYSTEM \"file://" + secret.string() + "\">]><r xmlns=\"urn:A\">&s;</r>";
    // Expects the whole reading to fail: neither the file's text in the output nor a form with the
    // reference silently left out would do.
    EXPECT_EQ(formThroughTransform(document_.get(), &env_, xml), "parse failure");
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig

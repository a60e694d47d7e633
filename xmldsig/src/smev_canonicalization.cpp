/*
 * Writes XML in the SMEV form, either from a DOM or from a stream of bytes, with SmevFormWriter
 * doing the output for both. The writer numbers its own prefixes, sorts attributes, drops text of
 * white space alone and applies fixed escapes; its startTag() and endTag() calls must come in
 * pairs, as they push and pop shared scopes. SmevCanonicalization walks a tree one node a step,
 * while SmevStreamCanonicalization turns parser events into the same calls as its reader asks for
 * bytes. formIsCanonicalBytesForm() tells whether an element can be walked directly instead of
 * being canonicalised and parsed again. A change to how one route splits text or picks attributes
 * has to be made in the other too.
 */
#include "smev_canonicalization.h"

#include "xerces_text.h"

#include "utils/exception.h"
#include "utils/text.h"
#include "xml_document/xml_string.h"
#include "xmldsig/error.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax2/LexicalHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/transformers/TXFMBase.hpp>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

// UTF-8 of UTF-16 units; a surrogate out of its pair is written as the
// unit it is. Written through a pointer into room made once: appending
// byte by byte was a third of the form's time.
void appendUtf8(std::string& out, const XMLCh* text, std::size_t length) {
    const std::size_t start = out.size();
    // Three bytes a unit at most: a pair's four bytes come from two units.
    out.resize(start + 3 * length);
    // Taken after the resize, which may move the buffer.
    char* p = out.data() + start;
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            continue;
        }
        // Joins a pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, written as F0 9F 98 80. A surrogate without its partner goes on to the
        // three-byte branch, so a lone D800 becomes ED A0 80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    // Cuts off the room that was not needed: 20AC fills its three bytes (E2 82 AC), while an ASCII
    // letter leaves two.
    out.resize(static_cast<std::size_t>(p - out.data()));
}

void appendUtf8(std::string& out, std::u16string_view text) {
    appendUtf8(out, text.data(), text.size());
}

// Attribute and declaration values: the escapes of Xerces' attribute
// formatter, nothing more (">" and apostrophes stay as they are).
void appendAttributeValue(std::string& out, std::u16string_view value) {
    // Start of the characters not yet written. They go out in one piece before each escape, so
    // "a<b" is written as "a", "&lt;", "b".
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char* escape = nullptr;
        switch (value[i]) {
            case u'&':
                escape = "&amp;";
                break;
            case u'<':
                escape = "&lt;";
                break;
            case u'"':
                escape = "&quot;";
                break;
            // Line feed, carriage return and tab are written as references because a parser turns
            // the bare characters in an attribute value into spaces.
            case u'\n':
                escape = "&#xA;";
                break;
            case u'\r':
                escape = "&#xD;";
                break;
            case u'\t':
                escape = "&#x9;";
                break;
            default:
                // Goes on with the for loop, past the flush below, so a plain character just
                // lengthens the run.
                continue;
        }
        appendUtf8(out, value.data() + start, i - start);
        out += escape;
        start = i + 1;
    }
    appendUtf8(out, value.data() + start, value.size() - start);
}

bool whiteSpaceOnly(std::u16string_view text) {
    // Carriage returns count as content: the character escapes have made a
    // reference of them before the test.
    for (const char16_t c : text) {
        // An empty text passes as white space too. A no-break space (U+00A0) is not in the list
        // and counts as content.
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\v' && c != u'\f') return false;
    }
    return true;
}

// The digits come out last first and are then written backwards: 12 is stored as '2', '1'. The do
// loop runs at least once, so 0 gives "0".
void appendNumber(std::string& out, unsigned number) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (n > 0) out += digits[--n];
}

}  // namespace

// --- the form ----------------------------------------------------------

bool SmevFormWriter::isDeclaration(std::u16string_view qualifiedName) {
    // Looks at the beginning only, so that both "xmlns" and "xmlns:p" match. substr() simply
    // answers less for a shorter name.
    return qualifiedName.substr(0, 5) == u"xmlns";
}

// Answers 0 for a namespace that is not declared. startTag() increments the counter before it uses
// it, which keeps 0 free for this meaning.
unsigned SmevFormWriter::find(std::u16string_view uri) const {
    // A namespace is declared at most once among the open scopes (a second
    // need finds the first), so the innermost match is the only one.
    for (auto it = declarations_.rbegin(); it != declarations_.rend(); ++it) {
        if (it->uri == uri) return it->number;
    }
    return 0;
}

// Finds or makes a numbered prefix for each namespace the tag needs, then writes the name, the new
// declarations, the qualified attributes and the plain ones. With the counter at 0, an element a
// of urn:a with an attribute z of urn:p and a plain attribute b becomes <ns1:a xmlns:ns1="urn:a"
// xmlns:ns2="urn:p" ns2:z="..." b="...">. The caller's attribute vector is only read; sorting is
// done on the two member vectors.
void SmevFormWriter::startTag(std::string& out, std::u16string_view namespaceUri,
                              std::u16string_view localName, std::vector<SmevAttribute>& attributes) {
    qualified_.clear();
    plain_.clear();
    for (const SmevAttribute& attribute : attributes) {
        (attribute.namespaceUri ? qualified_ : plain_).push_back(attribute);
    }

    // Declarations from this index on belong to this tag; those before it come from open ancestors
    // and are not written again.
    const std::size_t firstDeclaration = declarations_.size();
    unsigned elementPrefix = find(namespaceUri);
    if (elementPrefix == 0) {
        elementPrefix = ++prefixCounter_;
        // The URI is copied because the declaration lasts until the end tag, while the argument is
        // only a view of the caller's memory.
        declarations_.push_back({elementPrefix, std::u16string(namespaceUri)});
    }

    // Texts compare by UTF-16 code units, a beginning first; ties keep the
    // input's order.
    std::stable_sort(qualified_.begin(), qualified_.end(),
                     [](const SmevAttribute& a, const SmevAttribute& b) {
                         // The order goes by namespace URI, not by prefix, as the new prefixes are
                         // not known yet.
                         if (*a.namespaceUri != *b.namespaceUri) return *a.namespaceUri < *b.namespaceUri;
                         return a.localName < b.localName;
                     });
    std::stable_sort(plain_.begin(), plain_.end(), [](const SmevAttribute& a, const SmevAttribute& b) {
        return a.localName < b.localName;
    });

    // Numbers are given in sorted order, so the order of the attributes in the input has no
    // influence on them: with urn:b before urn:a in the input and both new, urn:a still gets the
    // lower number. prefixes_[i] belongs to qualified_[i].
    prefixes_.clear();
    for (const SmevAttribute& attribute : qualified_) {
        unsigned prefix = find(*attribute.namespaceUri);
        if (prefix == 0) {
            prefix = ++prefixCounter_;
            declarations_.push_back({prefix, std::u16string(*attribute.namespaceUri)});
        }
        prefixes_.push_back(prefix);
    }

    // names_ is a stack of the open elements' names in one string. With ns1:a and ns2:b open it
    // holds "ns1:ans2:b", with the starts 0 and 5.
    const std::size_t nameStart = names_.size();
    names_ += "ns";
    appendNumber(names_, elementPrefix);
    names_ += ':';
    appendUtf8(names_, localName);
    scopes_.push_back({nameStart, declarations_.size() - firstDeclaration});

    out += '<';
    out.append(names_, nameStart, std::string::npos);
    for (std::size_t i = firstDeclaration; i < declarations_.size(); ++i) {
        out += " xmlns:ns";
        appendNumber(out, declarations_[i].number);
        out += "=\"";
        appendAttributeValue(out, declarations_[i].uri);
        out += '"';
    }
    for (std::size_t i = 0; i < qualified_.size(); ++i) {
        out += " ns";
        appendNumber(out, prefixes_[i]);
        out += ':';
        appendUtf8(out, qualified_[i].localName);
        out += "=\"";
        appendAttributeValue(out, qualified_[i].value);
        out += '"';
    }
    // These attributes have no namespace and so need no new prefix; they keep the name they had in
    // the input.
    for (const SmevAttribute& attribute : plain_) {
        out += ' ';
        appendUtf8(out, attribute.qualifiedName);
        out += "=\"";
        appendAttributeValue(out, attribute.value);
        out += '"';
    }
    // There is no short form for an empty element: the end tag is written by a call of its own.
    out += '>';
}

// Needs an open element, as back() on an empty stack is undefined. The name is copied out of
// names_ before it is cut off.
void SmevFormWriter::endTag(std::string& out) {
    const Scope scope = scopes_.back();
    scopes_.pop_back();
    out += "</";
    out.append(names_, scope.nameStart, std::string::npos);
    out += '>';
    names_.resize(scope.nameStart);
    // Forgets the declarations of this element but leaves prefixCounter_ alone. Two siblings that
    // each declare the same namespace therefore get different numbers, such as ns2 and then ns3.
    declarations_.resize(declarations_.size() - scope.declarationCount);
}

// Answers whether anything was written, which the DOM walk uses to decide whether it is done with
// the node. It has to be given the whole text at once, since both the white space test and the
// escapes depend on its length and positions.
bool SmevFormWriter::text(std::string& out, std::u16string_view text) {
    if (text.empty() || whiteSpaceOnly(text)) return false;
    // Which ">" become "&gt;" depends on what was written just before it and
    // on its position: peers escape this way, so the rule is kept exactly.
    enum class Previous { None, Lt, Gt, Amp, Bracket, Other };
    Previous previous = Previous::None;
    // Counted in UTF-16 units before escaping, so a character outside the basic plane counts as
    // two.
    const bool shortText = text.size() <= 12;
    std::size_t run = 0;  // start of the characters not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* escape = nullptr;
        switch (text[i]) {
            case u'>':
                // A ">" is escaped at positions 0, 512, 1024 and so on, wherever it stands in the
                // sequence. Elsewhere a text of up to 12 units escapes it only after "]", a longer
                // one also after "<", "&" or an escaped ">". So the short "a]>b" gives "a]&gt;b";
                // in a long text "x&>>" gives "x&amp;&gt;&gt;", while "x>>" stays, because an
                // unescaped ">" counts as an ordinary character.
                if (i % 512 == 0 || (shortText && previous == Previous::Bracket) ||
                    (!shortText && previous != Previous::None && previous != Previous::Other)) {
                    escape = "&gt;";
                    previous = Previous::Gt;
                } else {
                    previous = Previous::Other;
                }
                break;
            case u'<':
                escape = "&lt;";
                previous = Previous::Lt;
                break;
            case u'&':
                escape = "&amp;";
                previous = Previous::Amp;
                break;
            case u'\r':
                // Lower-case "d" here, upper-case in attribute values: the two must not be made
                // alike, since the bytes are hashed.
                escape = "&#xd;";
                previous = Previous::Other;
                break;
            case u']':
                previous = Previous::Bracket;
                break;
            default:
                previous = Previous::Other;
                // A high surrogate is written together with the unit after
                // it, whatever that is, and that unit is not looked at.
                if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) {
                    // The run so far goes out first, then both units in one call, which lets
                    // appendUtf8() join a valid pair. The run starts again behind the second unit.
                    appendUtf8(out, text.data() + run, i - run);
                    appendUtf8(out, text.data() + i, 2);
                    ++i;
                    run = i + 1;
                }
                break;
        }
        if (escape != nullptr) {
            appendUtf8(out, text.data() + run, i - run);
            out += escape;
            run = i + 1;
        }
    }
    appendUtf8(out, text.data() + run, text.size() - run);
    return true;
}

// Nothing is escaped and nothing is dropped: an empty section or one of white space is written as
// well, unlike in text().
void SmevFormWriter::cdata(std::string& out, std::u16string_view value) {
    out += "<![CDATA[";
    appendUtf8(out, value);
    out += "]]>";
}

// --- the DOM walk ------------------------------------------------------

namespace {

constexpr std::u16string_view kXmlnsUri = u"http://www.w3.org/2000/xmlns/";
constexpr std::u16string_view kXmlUri = u"http://www.w3.org/XML/1998/namespace";

// Characters XML 1.0 allows, surrogates only in pairs: what a parse of the
// canonical bytes reads back.
bool onlyXmlCharacters(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Besides lone surrogates this leaves out most control characters and the units FFFE and
        // FFFF.
        if ((c >= 0x20 && c < 0xD800) || c == 0x9 || c == 0xA || c == 0xD || (c >= 0xE000 && c <= 0xFFFD))
            continue;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

// The namespace declarations of the open elements, innermost last.
class DeclaredPrefixes {
public:
    std::size_t size() const { return declared_.size(); }
    // Used with size() as a stack: the size is noted before an element declares its prefixes, and
    // cutting back to it closes the element.
    void truncate(std::size_t size) { declared_.resize(size); }

    void declareFrom(const DOMElement* element) {
        const DOMNamedNodeMap* attributes = element->getAttributes();
        for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
            const DOMNode* a = attributes->item(i);
            if (view(a->getNamespaceURI()) != kXmlnsUri) continue;
            // xmlns="..." declares the default, xmlns:p="..." the prefix p.
            const std::u16string_view prefix = view(a->getPrefix()).empty() ? u"" : view(a->getLocalName());
            // The entries are views, so the strings of the DOM have to stay in place for as long
            // as this object is used.
            declared_.emplace_back(prefix, attributeValue(a));
        }
    }

    // True when the innermost declaration of `prefix`, if any, binds `uri`.
    bool agrees(std::u16string_view prefix, std::u16string_view uri) const {
        // Searched from the back, so an inner declaration hides an outer one: with p bound to
        // urn:1 outside and urn:2 inside, p agrees only with urn:2 there.
        for (auto it = declared_.rbegin(); it != declared_.rend(); ++it) {
            if (it->first == prefix) return it->second == uri;
        }
        return true;
    }

private:
    std::vector<std::pair<std::u16string_view, std::u16string_view>> declared_;
};

bool nameReadsBack(const DOMNode* node, const DeclaredPrefixes& declared, bool attribute) {
    // A node made without namespace support has no local name, and the form is written from local
    // names.
    if (node->getLocalName() == nullptr) return false;
    const std::u16string_view prefix = view(node->getPrefix());
    const std::u16string_view uri = view(node->getNamespaceURI());
    // This prefix is bound by the XML standard itself and needs no declaration, so the list is not
    // asked.
    if (prefix == u"xml") return uri == kXmlUri;
    // An attribute without prefix is in no namespace once written out.
    if (attribute && prefix.empty()) return uri.empty();
    return declared.agrees(prefix, uri);
}

bool elementReadsBack(const DOMElement* element, const DeclaredPrefixes& declared) {
    if (!nameReadsBack(element, declared, false)) return false;
    const DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        const DOMNode* a = attributes->item(i);
        // Checked before declarations are skipped, so the URI in a declaration has to consist of
        // allowed characters as well.
        if (!onlyXmlCharacters(attributeValue(a))) return false;
        if (view(a->getNamespaceURI()) == kXmlnsUri) continue;
        if (!nameReadsBack(a, declared, true)) return false;
    }
    return true;
}

}  // namespace

// Walks the element's subtree without recursion and stops at the first thing that a trip through
// canonical bytes might change. False is the cautious answer: it sends referenceDigest() over the
// full chain and does not mean that the element is faulty.
bool SmevCanonicalization::formIsCanonicalBytesForm(const DOMElement* element) {
    DeclaredPrefixes declared;
    std::vector<const DOMElement*> ancestors;
    for (const DOMNode* n = element->getParentNode();
         n != nullptr && n->getNodeType() == DOMNode::ELEMENT_NODE; n = n->getParentNode())
        ancestors.push_back(static_cast<const DOMElement*>(n));
    // The ancestors were collected from the inside out. They are declared in reverse, outermost
    // first, because agrees() takes the last entry as the innermost.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) declared.declareFrom(*it);

    // The open elements of the walk with the size of the declarations
    // before each.
    std::vector<std::pair<const DOMElement*, std::size_t>> open;
    const DOMNode* node = element;
    bool afterText = false;
    for (;;) {
        if (node != nullptr) {
            switch (node->getNodeType()) {
                case DOMNode::ELEMENT_NODE: {
                    const auto* e = static_cast<const DOMElement*>(node);
                    // The size is noted before the element's own declarations are added, so that
                    // closing it removes them too.
                    open.emplace_back(e, declared.size());
                    declared.declareFrom(e);
                    if (!elementReadsBack(e, declared)) return false;
                    afterText = false;
                    node = e->getFirstChild();
                    continue;
                }
                case DOMNode::TEXT_NODE: {
                    const std::u16string_view text = view(node->getNodeValue());
                    // Neighbouring text nodes would be read back as one. As two nodes, "a" and " "
                    // give "a", because the second is dropped as white space; read back as "a "
                    // the space stays. An empty node would not come back at all.
                    if (afterText || text.empty() || !onlyXmlCharacters(text)) return false;
                    afterText = true;
                    break;
                }
                default:
                    // Comments vanish from the canonical bytes and join the texts around them, and
                    // a CDATA section comes back as ordinary text, while the direct walk would
                    // write it as CDATA. These and all other kinds therefore do not qualify.
                    return false;
            }
            node = node->getNextSibling();
            continue;
        }
        // The children of the innermost open element are done.
        const auto [closed, size] = open.back();
        open.pop_back();
        declared.truncate(size);
        // Tested before the next sibling is taken, which keeps the walk from leaving the element
        // it was asked about.
        if (closed == element) return true;
        afterText = false;
        node = closed->getNextSibling();
    }
}

SmevCanonicalization::SmevCanonicalization(DOMDocument* document) : XSECCanon(document) {}

SmevCanonicalization::SmevCanonicalization(DOMDocument* document, DOMNode* start)
    : XSECCanon(document, start) {}

SmevCanonicalization::~SmevCanonicalization() = default;

std::string SmevCanonicalization::readAll() {
    std::string all;
    unsigned char buffer[4096];
    for (;;) {
        XMLSize_t n = outputBuffer(buffer, sizeof buffer);
        if (n == 0) break;
        all.append(reinterpret_cast<const char*>(buffer), n);
    }
    return all;
}

// Does one step of the walk and leaves its bytes in the library's buffer. An element is met twice:
// with nodeDone_ false on the way down, for its start tag, and with nodeDone_ true on the way
// back, for its end tag. A length of 0 also comes from steps that write nothing, such as a
// comment; the end is marked by m_allNodesDone.
XMLSize_t SmevCanonicalization::processNextNode() {
    output_.clear();
    if (m_allNodesDone || mp_nextNode == nullptr) {
        m_allNodesDone = true;
        m_bufferLength = m_bufferPoint = 0;
        return 0;
    }
    DOMNode* node = mp_nextNode;
    switch (node->getNodeType()) {
        case DOMNode::ELEMENT_NODE:
            if (nodeDone_) {
                writer_.endTag(output_);
            } else {
                const XMLCh* ns = node->getNamespaceURI();
                // The form gives each element a numbered prefix, which takes a namespace to
                // declare, so an element without one is an error.
                if (ns == nullptr) {
                    ORVO_THROW(Exception(Error::ElementWithoutNamespace)
                               << SpecificErrorMessage("element: " + xml::toUtf8(node->getNodeName())));
                }
                attributes_.clear();
                if (const DOMNamedNodeMap* attributes = node->getAttributes()) {
                    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
                        const DOMNode* a = attributes->item(i);
                        const std::u16string_view name = view(a->getNodeName());
                        // The input's declarations are dropped; the writer makes its own for the
                        // namespaces in use.
                        if (SmevFormWriter::isDeclaration(name)) continue;
                        SmevAttribute attribute{std::nullopt, view(a->getLocalName()), name,
                                                attributeValue(a)};
                        // Without a namespace the optional stays empty, and that sorts the
                        // attribute among the plain ones in startTag().
                        if (const XMLCh* uri = a->getNamespaceURI()) attribute.namespaceUri = view(uri);
                        attributes_.push_back(attribute);
                    }
                }
                writer_.startTag(output_, view(ns), view(node->getLocalName()), attributes_);
            }
            break;
        case DOMNode::TEXT_NODE:
            // White space alone leaves the node as it was: the walk passes
            // over it in two empty steps.
            if (writer_.text(output_, view(node->getNodeValue()))) nodeDone_ = true;
            break;
        case DOMNode::CDATA_SECTION_NODE:
            writer_.cdata(output_, view(node->getNodeValue()));
            nodeDone_ = true;
            break;
        case DOMNode::PROCESSING_INSTRUCTION_NODE:
        case DOMNode::COMMENT_NODE:
        case DOMNode::DOCUMENT_TYPE_NODE:
            // Nothing is written, and setting this keeps moveOn() from entering the children of
            // such a node.
            nodeDone_ = true;
            break;
        case DOMNode::DOCUMENT_NODE:
            // The document is not put on parents_. moveOn() returns to it through getParentNode
            // with nodeDone_ still true, and this second visit ends the walk.
            if (nodeDone_) {
                m_allNodesDone = true;
            } else {
                mp_nextNode = node->getFirstChild();
                if (mp_nextNode == nullptr) m_allNodesDone = true;
            }
            m_bufferLength = m_bufferPoint = 0;
            return 0;
        default:
            // Entity references, entities, fragments, notations: no text of
            // their own; an entity reference's replacement is walked.
            break;
    }
    moveOn(node);
    m_buffer.sbMemcpyIn(output_.data(), output_.size());
    // The length and the read position are set together with the buffer, so that outputBuffer()
    // hands the new bytes out from their start.
    m_bufferLength = output_.size();
    m_bufferPoint = 0;
    return m_bufferLength;
}

// Chooses the next step from nodeDone_. For <a><b></b></a> started at a: a is pushed and b
// entered; b has no child, so it is marked done and met again for its end tag; b has no sibling,
// so a is popped with nodeDone_ still true and gets its end tag; a is the start node, which ends
// the walk.
void SmevCanonicalization::moveOn(DOMNode* node) {
    if (!nodeDone_) {
        if (DOMNode* child = node->getFirstChild()) {
            parents_.push_back(node);
            mp_nextNode = child;
        } else {
            nodeDone_ = true;
        }
        return;
    }
    // Comes before the look for a sibling, or the walk would run on into what follows the start
    // node.
    if (node == mp_startNode) {
        m_allNodesDone = true;
        return;
    }
    if (DOMNode* sibling = node->getNextSibling()) {
        mp_nextNode = sibling;
        // A sibling is new to the walk, so it begins undone. Going back to a parent leaves the
        // flag true, as the parent's start tag is already written.
        nodeDone_ = false;
    } else if (!parents_.empty()) {
        // The parents entered on the way down, rather than getParentNode,
        // which the DOM answers through a dynamic_cast.
        mp_nextNode = parents_.back();
        parents_.pop_back();
    } else {
        // Above the first node entered: the document's own children.
        mp_nextNode = node->getParentNode();
        if (mp_nextNode == nullptr) m_allNodesDone = true;
    }
}

// --- the stream --------------------------------------------------------

namespace {

// The bytes of a transformer as the parser's input; a copy is kept while
// the recording is on.
class TransformerStream : public BinInputStream {
public:
    // The recording target is a reference to the owner's pointer, so that recording can be
    // switched off after the parser has made this stream.
    TransformerStream(TXFMBase* input, std::string*& record) : input_(input), record_(record) {}

    XMLFilePos curPos() const override { return position_; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        // The transformer takes an unsigned int, so a larger request is cut to 1 GiB. A short read
        // is allowed; only 0 means the end.
        const unsigned int n =
            input_->readBytes(toFill, static_cast<unsigned int>(std::min<XMLSize_t>(maxToRead, 1u << 30)));
        if (record_ != nullptr) record_->append(reinterpret_cast<const char*>(toFill), n);
        position_ += n;
        return n;
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    TXFMBase* input_;
    std::string*& record_;
    XMLFilePos position_ = 0;
};

class TransformerSource : public InputSource {
public:
    TransformerSource(TXFMBase* input, std::string*& record) : input_(input), record_(record) {
        setSystemId(u"");
    }
    // The parser owns the stream it gets. Each stream would read from the same transformer, so the
    // source is good for a single parse.
    BinInputStream* makeStream() const override { return new TransformerStream(input_, record_); }

private:
    TXFMBase* input_;
    std::string*& record_;
};

}  // namespace

// Mirrors what the DOM parser makes of the same events (its element, text
// and CDATA nodes, and where it starts a new text node) and writes those
// nodes at once, in document order, as the walk over the DOM would.
struct SmevStreamCanonicalization::Impl : public XMLDocumentHandler, public LexicalHandler {
    explicit Impl(TXFMBase* input) : source(input, record) {
        // A document that goes beyond 1000 entity expansions fails to parse instead of growing
        // further.
        security.setEntityExpansionLimit(1000);
        reader.reset(XMLReaderFactory::createXMLReader());
        reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
        reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(XMLUni::fgXercesDynamic, false);
        reader->setFeature(XMLUni::fgXercesSchema, false);
        reader->setFeature(XMLUni::fgXercesSchemaFullChecking, false);
        // Together with the entity resolution feature below, this keeps the parser from opening
        // external DTDs or entities by their system identifiers.
        reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
        reader->setProperty(XMLUni::fgXercesSecurityManager, &security);
        reader->setLexicalHandler(this);
        // These lower-level events carry what the output needs: whether characters come from a
        // CDATA section, and the namespace of each name as an id.
        reader->installAdvDocHandler(this);
    }

    // No error handler is set on the reader, so the error count has to be asked after each parse
    // step, before its output is handed on.
    void failIfBroken() const {
        if (reader->getErrorCount() != 0)
            throw XSECException(XSECException::TransformInputOutputFail,
                                "SMEV transform: the canonical bytes do not parse");
    }

    // The parser may deliver one text in pieces, so they are gathered and written as one. Written
    // piece by piece, "ab" followed by " " would lose its space as white space only. After a
    // failure the text is dropped but still cleared.
    void flushText() {
        if (pendingText.empty()) return;
        if (!failed) writer.text(output, pendingText);
        pendingText.clear();
    }

    // XMLDocumentHandler
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override {
        // Characters outside the root element are not part of the form.
        if (depth == 0) return;
        if (cdataSection) {
            // Every piece is a CDATA node of its own, as in the DOM.
            flushText();
            if (!failed) writer.cdata(output, std::u16string_view(chars, length));
        } else {
            pendingText.append(chars, length);
        }
    }
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool) override {
        // Kept with the other characters: alone it is dropped by text(), beside other text it
        // counts.
        if (depth != 0) pendingText.append(chars, length);
    }
    // A comment ends a text node in the DOM, so the texts on its two sides are judged apart: in
    // "a<!--c--> " the space is dropped. The same holds for processing instructions and the
    // borders of entity references.
    void docComment(const XMLCh* const) override { flushText(); }
    void docPI(const XMLCh* const, const XMLCh* const) override { flushText(); }
    void startEntityReference(const XMLEntityDecl&) override { flushText(); }
    void endEntityReference(const XMLEntityDecl&) override { flushText(); }
    void startDocument() override {}
    void endDocument() override {
        flushText();
        ended = true;
    }
    void resetDocument() override {}
    void XMLDecl(const XMLCh* const, const XMLCh* const, const XMLCh* const, const XMLCh* const) override {}

    void startElement(const XMLElementDecl& decl, const unsigned int uriId, const XMLCh* const,
                      const RefVectorOf<XMLAttr>& list, const XMLSize_t count, const bool isEmpty,
                      const bool) override {
        // The text before the tag has to be written before the tag itself.
        flushText();
        ++depth;
        if (!failed) {
            const std::u16string_view uri = view(reader->getURIText(uriId));
            const std::u16string_view localName = view(decl.getBaseName());
            if (uri.empty()) {
                // The DOM names an element without namespace by its local
                // name alone.
                failed = true;
                noNamespace = toUtf8(localName);
            } else {
                attributes.clear();
                for (XMLSize_t i = 0; i < count; ++i) {
                    const XMLAttr* a = list.elementAt(i);
                    const std::u16string_view name = view(a->getQName());
                    if (SmevFormWriter::isDeclaration(name)) continue;
                    // These are views of the parser's memory and are good only during this event;
                    // startTag() copies the URIs it has to keep.
                    SmevAttribute attribute{std::nullopt, view(a->getName()), name, view(a->getValue())};
                    const std::u16string_view attributeUri = view(reader->getURIText(a->getURIId()));
                    // An attribute without a namespace has an empty URI text here, where the DOM
                    // has null; both leave the optional empty.
                    if (!attributeUri.empty()) attribute.namespaceUri = attributeUri;
                    attributes.push_back(attribute);
                }
                writer.startTag(output, uri, localName, attributes);
            }
        }
        // No endElement event follows for an empty element, so it is closed here.
        if (isEmpty) closeElement();
    }
    void endElement(const XMLElementDecl&, const unsigned int, const bool, const XMLCh* const) override {
        closeElement();
    }
    void closeElement() {
        flushText();
        if (depth > 0) --depth;
        if (!failed) writer.endTag(output);
    }

    // LexicalHandler: only the document type matters.
    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override { doctype = true; }
    void endDTD() override {}
    void comment(const XMLCh* const, const XMLSize_t) override {}
    void startCDATA() override {}
    void endCDATA() override {}
    void startEntity(const XMLCh* const) override {}
    void endEntity(const XMLCh* const) override {}

    // Null while nothing is recorded. The source and its stream refer to this pointer, so changing
    // it takes effect at the next read.
    std::string* record = nullptr;
    TransformerSource source;
    // Declared before the reader, which holds its address: members are destroyed in reverse order,
    // so the reader goes first.
    SecurityManager security;
    std::unique_ptr<SAX2XMLReader> reader;
    XMLPScanToken token;
    bool begun = false;
    bool ended = false;
    bool doctype = false;

    SmevFormWriter writer;
    std::vector<SmevAttribute> attributes;
    std::u16string pendingText;
    std::size_t depth = 0;
    std::string output;
    // Start of the part of output not yet handed out; it does not exceed the size of output.
    std::size_t offset = 0;
    // An element without namespace: the name, reported at the end.
    bool failed = false;
    std::optional<std::string> noNamespace;
};

SmevStreamCanonicalization::SmevStreamCanonicalization(TXFMBase* input)
    : impl_(std::make_unique<Impl>(input)) {}

SmevStreamCanonicalization::~SmevStreamCanonicalization() = default;

// Parses the prolog to learn whether there is a document type. If there is, it answers false and
// `consumed` holds the bytes already taken from the input, which the caller needs to read the
// document in another way; otherwise it is emptied and read() goes on from here. It has to come
// before the first read(), which calls it when the caller did not.
bool SmevStreamCanonicalization::begin(std::string& consumed) {
    Impl& s = *impl_;
    s.begun = true;
    consumed.clear();
    s.record = &consumed;
    const bool more = s.reader->parseFirst(s.source, s.token);
    // Stops the recording; the pointer leads to the caller's string and must not be used after the
    // return.
    s.record = nullptr;
    s.failIfBroken();
    if (s.doctype) return false;
    consumed.clear();
    consumed.shrink_to_fit();
    if (!more) s.ended = true;
    return true;
}

// Parses one more piece, which may well produce no output. Parse errors are reported first, and an
// element without a namespace only once the whole input has been read.
void SmevStreamCanonicalization::processNextNode() {
    Impl& s = *impl_;
    if (!s.ended && !s.reader->parseNext(s.token)) s.ended = true;
    s.failIfBroken();
    if (s.ended && s.noNamespace) {
        ORVO_THROW(Exception(Error::ElementWithoutNamespace)
                   << SpecificErrorMessage("element: " + *s.noNamespace));
    }
}

std::size_t SmevStreamCanonicalization::read(unsigned char* buffer, std::size_t size) {
    Impl& s = *impl_;
    if (!s.begun) {
        std::string consumed;
        if (!begin(consumed))
            throw XSECException(XSECException::TransformInputOutputFail,
                                "SMEV transform: a document type needs the DOM");
    }
    // Repeats until there is something to hand out, because answering 0 for a step without output
    // would look like the end.
    while (s.offset == s.output.size()) {
        s.output.clear();
        s.offset = 0;
        // After a missing namespace the end is not reported as 0: processNextNode() is called once
        // more and throws, so that cut-off output cannot pass for a whole document.
        if (s.ended && !s.noNamespace) return 0;
        processNextNode();
    }
    // At most the rest of the current output is given: 10 bytes read with a size of 4 come as 4, 4
    // and 2 before the next step is parsed.
    const std::size_t n = std::min(size, s.output.size() - s.offset);
    std::memcpy(buffer, s.output.data() + s.offset, n);
    s.offset += n;
    return n;
}

// Collects until read() answers 0. An error on the way throws, so a partial text is not returned.
std::string SmevStreamCanonicalization::readAll() {
    std::string all;
    unsigned char buffer[1 << 16];
    while (std::size_t n = read(buffer, sizeof buffer)) all.append(reinterpret_cast<const char*>(buffer), n);
    return all;
}

}  // namespace nuvex::orvo::xmldsig

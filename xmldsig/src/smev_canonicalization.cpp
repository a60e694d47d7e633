#include "smev_canonicalization.h"

#include "utils/exception.h"
#include "utils/text.h"
#include "xml_document/xml_string.h"
#include "xmldsig/error.h"

#include <xercesc/dom/DOM.hpp>

#include <algorithm>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

void appendUtf8(std::string& out, const XMLCh* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUtf8(std::string& out, const std::u16string& text) {
    appendUtf8(out, text.data(), text.size());
}

// Attribute and declaration values: the escapes of Xerces' attribute
// formatter, nothing more (">" and apostrophes stay as they are).
void appendAttributeValue(std::string& out, const std::u16string& value) {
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
                continue;
        }
        appendUtf8(out, value.data() + start, i - start);
        out += escape;
        start = i + 1;
    }
    appendUtf8(out, value.data() + start, value.size() - start);
}

bool whiteSpaceOnly(const XMLCh* text) {
    // Carriage returns count as content: the character escapes have made a
    // reference of them before the test.
    for (const XMLCh* p = text; *p; ++p) {
        if (*p != u' ' && *p != u'\t' && *p != u'\n' && *p != u'\v' && *p != u'\f') return false;
    }
    return true;
}

bool lessByText(const std::u16string& a, const std::u16string& b) {
    return a < b;
}

}  // namespace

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
                output_ += "</";
                output_ += scopes_.back().qualifiedName;
                output_ += '>';
                scopes_.pop_back();
            } else {
                const XMLCh* ns = node->getNamespaceURI();
                if (ns == nullptr) {
                    ORVO_THROW(Exception(Error::ElementWithoutNamespace)
                               << SpecificErrorMessage("element: " + xml::toUtf8(node->getNodeName())));
                }
                startTag(static_cast<const DOMElement*>(node), ns);
            }
            break;
        case DOMNode::TEXT_NODE:
            text(node->getNodeValue());
            break;
        case DOMNode::CDATA_SECTION_NODE:
            output_ += "<![CDATA[";
            appendUtf8(output_, xml::toU16(node->getNodeValue()));
            output_ += "]]>";
            nodeDone_ = true;
            break;
        case DOMNode::PROCESSING_INSTRUCTION_NODE:
        case DOMNode::COMMENT_NODE:
        case DOMNode::DOCUMENT_TYPE_NODE:
            nodeDone_ = true;
            break;
        case DOMNode::DOCUMENT_NODE:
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
    m_bufferLength = output_.size();
    m_bufferPoint = 0;
    return m_bufferLength;
}

void SmevCanonicalization::moveOn(DOMNode* node) {
    if (!nodeDone_) {
        if (DOMNode* child = node->getFirstChild()) {
            mp_nextNode = child;
        } else {
            nodeDone_ = true;
        }
        return;
    }
    if (node == mp_startNode) {
        m_allNodesDone = true;
        return;
    }
    if (DOMNode* sibling = node->getNextSibling()) {
        mp_nextNode = sibling;
        nodeDone_ = false;
    } else {
        mp_nextNode = node->getParentNode();
        if (mp_nextNode == nullptr) m_allNodesDone = true;
    }
}

std::u16string SmevCanonicalization::prefixFor(const std::u16string& namespaceUri, std::size_t scopeCount,
                                               bool& isNew) {
    for (std::size_t s = scopeCount; s-- > 0;) {
        for (const auto& declaration : scopes_[s].declarations) {
            if (declaration.value == namespaceUri) {
                isNew = false;
                return declaration.localName;
            }
        }
    }
    isNew = true;
    ++prefixCounter_;
    std::string digits = std::to_string(prefixCounter_);
    return u"ns" + std::u16string(digits.begin(), digits.end());
}

void SmevCanonicalization::startTag(const DOMElement* element, const XMLCh* namespaceUri) {
    static const std::u16string kXmlns = u"xmlns";
    std::vector<SmevAttribute> qualified;
    std::vector<SmevAttribute> plain;
    if (const DOMNamedNodeMap* attributes = element->getAttributes()) {
        for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
            const DOMNode* a = attributes->item(i);
            SmevAttribute attribute;
            attribute.qualifiedName = xml::toU16(a->getNodeName());
            // Declarations of the input are dropped (so is anything else whose
            // name begins with these five letters).
            if (attribute.qualifiedName.compare(0, kXmlns.size(), kXmlns) == 0) continue;
            attribute.localName = xml::toU16(a->getLocalName());
            attribute.value = xml::toU16(a->getNodeValue());
            if (const XMLCh* ns = a->getNamespaceURI()) {
                attribute.namespaceUri = std::u16string(ns);
                qualified.push_back(std::move(attribute));
            } else {
                plain.push_back(std::move(attribute));
            }
        }
    }

    const std::u16string elementNs(namespaceUri);
    bool isNew = false;
    std::u16string elementPrefix = prefixFor(elementNs, scopes_.size(), isNew);
    scopes_.push_back(Scope{});
    Scope& scope = scopes_.back();
    if (isNew) {
        scope.declarations.push_back(
            SmevAttribute{kXmlns, elementPrefix, u"xmlns:" + elementPrefix, elementNs});
    }

    std::stable_sort(qualified.begin(), qualified.end(), [](const SmevAttribute& a, const SmevAttribute& b) {
        if (*a.namespaceUri != *b.namespaceUri) return lessByText(*a.namespaceUri, *b.namespaceUri);
        return lessByText(a.localName, b.localName);
    });
    std::stable_sort(plain.begin(), plain.end(), [](const SmevAttribute& a, const SmevAttribute& b) {
        return lessByText(a.localName, b.localName);
    });

    for (auto& attribute : qualified) {
        bool added = false;
        std::u16string prefix = prefixFor(*attribute.namespaceUri, scopes_.size(), added);
        if (added) {
            scope.declarations.push_back(
                SmevAttribute{kXmlns, prefix, u"xmlns:" + prefix, *attribute.namespaceUri});
        }
        attribute.qualifiedName = prefix + u":" + attribute.localName;
    }

    std::string name;
    appendUtf8(name, elementPrefix + u":" + xml::toU16(element->getLocalName()));
    scope.qualifiedName = name;

    output_ += '<';
    output_ += name;
    auto write = [this](const SmevAttribute& attribute) {
        output_ += ' ';
        appendUtf8(output_, attribute.qualifiedName);
        output_ += "=\"";
        appendAttributeValue(output_, attribute.value);
        output_ += '"';
    };
    for (const auto& declaration : scope.declarations) write(declaration);
    for (const auto& attribute : qualified) write(attribute);
    for (const auto& attribute : plain) write(attribute);
    output_ += '>';
}

void SmevCanonicalization::text(const XMLCh* value) {
    if (value == nullptr || *value == 0 || whiteSpaceOnly(value)) return;
    const std::u16string_view text(value);
    // Which ">" become "&gt;" depends on what was written just before it and
    // on its position: peers escape this way, so the rule is kept exactly.
    enum class Previous { None, Lt, Gt, Amp, Bracket, Other };
    Previous previous = Previous::None;
    const bool shortText = text.size() <= 12;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const XMLCh c = text[i];
        switch (c) {
            case u'>':
                if (i % 512 == 0 || (shortText && previous == Previous::Bracket) ||
                    (!shortText && (previous == Previous::Lt || previous == Previous::Gt ||
                                    previous == Previous::Amp || previous == Previous::Bracket))) {
                    output_ += "&gt;";
                    previous = Previous::Gt;
                } else {
                    output_ += '>';
                    previous = Previous::Other;
                }
                break;
            case u'<':
                output_ += "&lt;";
                previous = Previous::Lt;
                break;
            case u'&':
                output_ += "&amp;";
                previous = Previous::Amp;
                break;
            case u'\r':
                output_ += "&#xd;";
                previous = Previous::Other;
                break;
            case u']':
                output_ += ']';
                previous = Previous::Bracket;
                break;
            default:
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                    appendUtf8(output_, text.data() + i, 2);
                    ++i;
                } else {
                    appendUtf8(output_, text.data() + i, 1);
                }
                previous = Previous::Other;
                break;
        }
    }
    nodeDone_ = true;
}

}  // namespace nuvex::orvo::xmldsig

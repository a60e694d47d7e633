#include "utf8_print.h"

#include "xml_document/document.h"

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xml {
namespace {

// Which characters become references, as the serializer's formatter
// escapes them: in character data & < > and CR, in attribute values
// & < " and the three white-space controls. Names, comments, processing
// instructions and CDATA sections are written as they are.
enum class Escapes { None, Text, Attribute };

const char* escapeOf(char16_t c, Escapes escapes) {
    switch (escapes) {
        case Escapes::Text:
            switch (c) {
                case u'&':
                    return "&amp;";
                case u'<':
                    return "&lt;";
                case u'>':
                    return "&gt;";
                case u'\r':
                    return "&#xD;";
                default:
                    return nullptr;
            }
        case Escapes::Attribute:
            switch (c) {
                case u'&':
                    return "&amp;";
                case u'<':
                    return "&lt;";
                case u'"':
                    return "&quot;";
                case u'\n':
                    return "&#xA;";
                case u'\r':
                    return "&#xD;";
                case u'\t':
                    return "&#x9;";
                default:
                    return nullptr;
            }
        case Escapes::None:
            break;
    }
    return nullptr;
}

// Whether an ASCII character needs a look at the escape table: the
// controls (XML 1.0 allows only the three white-space ones) and the five
// markup characters.
constexpr bool kAsciiSpecial[128] = {
    true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,
    true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,
    true,  true,  false, false, true,  false, false, false, true,  false, false, false, false, false, false,
    false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
    true,  false, true,  false, false, false, false, false, false, false, false, false, false, false, false,
    false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
    false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
    false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
    false, false, false, false, false, false, false, false,
};

// The output, gathered in blocks and handed to the target a block at a time.
class Utf8Out {
public:
    explicit Utf8Out(XMLFormatTarget& target) : target_(target), buffer_(new char[kSize]) {}

    void ascii(std::string_view text) {
        if (size_ + text.size() > kSize) flush();
        if (text.size() > kSize) {
            target_.writeChars(reinterpret_cast<const XMLByte*>(text.data()), text.size(), nullptr);
            return;
        }
        std::memcpy(buffer_.get() + size_, text.data(), text.size());
        size_ += text.size();
    }

    // `text` encoded, with the escapes; false at a character XML 1.0 does
    // not allow (a surrogate out of its pair included).
    bool put(const XMLCh* text, std::size_t length, Escapes escapes) {
        while (length > 0) {
            std::size_t slice = length < kSlice ? length : kSlice;
            // A pair is never cut.
            if (slice < length && text[slice - 1] >= 0xD800 && text[slice - 1] <= 0xDBFF) --slice;
            if (size_ + slice * 6 > kSize) flush();
            if (!putSlice(text, slice, escapes)) return false;
            text += slice;
            length -= slice;
        }
        return true;
    }

    bool put(const XMLCh* text, Escapes escapes) {
        return text == nullptr || put(text, XMLString::stringLen(text), escapes);
    }

    void flush() {
        if (size_ > 0) target_.writeChars(reinterpret_cast<const XMLByte*>(buffer_.get()), size_, nullptr);
        size_ = 0;
    }

    // Bytes printed elsewhere, after everything put so far.
    void append(const MemBufFormatTarget& printed) {
        flush();
        if (printed.getLen() > 0) target_.writeChars(printed.getRawBuffer(), printed.getLen(), nullptr);
    }

private:
    // Six bytes at most for one UTF-16 unit ("&quot;"); a slice fits the
    // block whole.
    static constexpr std::size_t kSize = 1 << 16;
    static constexpr std::size_t kSlice = kSize / 8;

    bool putSlice(const XMLCh* text, std::size_t length, Escapes escapes) {
        char* out = buffer_.get() + size_;
        for (std::size_t i = 0; i < length; ++i) {
            const char16_t c = text[i];
            if (c < 0x80) {
                if (kAsciiSpecial[c]) {
                    if (const char* reference = escapeOf(c, escapes)) {
                        const std::size_t n = std::strlen(reference);
                        std::memcpy(out, reference, n);
                        out += n;
                        continue;
                    }
                    if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') return false;
                }
                *out++ = static_cast<char>(c);
            } else if (c < 0x800) {
                *out++ = static_cast<char>(0xC0 | (c >> 6));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                if (c > 0xDBFF || i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                    return false;
                const char32_t code =
                    0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
                *out++ = static_cast<char>(0xF0 | (code >> 18));
                *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (code & 0x3F));
            } else {
                if (c == 0xFFFE || c == 0xFFFF) return false;
                *out++ = static_cast<char>(0xE0 | (c >> 12));
                *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        size_ = static_cast<std::size_t>(out - buffer_.get());
        return true;
    }

    XMLFormatTarget& target_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
};

bool isEmpty(const XMLCh* text) {
    return text == nullptr || *text == 0;
}

std::u16string_view viewOf(const XMLCh* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// The value of an attribute as its one text child holds it, without the
// DOM's dynamic_cast; any other shape of children through the DOM, which
// joins them into a string of the document's pool: null instead when
// other threads read the same tree (`shared`).
const XMLCh* attributeValueOf(const DOMNode* attribute, bool shared) {
    const DOMNode* first = attribute->getFirstChild();
    if (first == nullptr) return XMLUni::fgZeroLenString;
    if (first->getNodeType() == DOMNode::TEXT_NODE && first->getNextSibling() == nullptr)
        return first->getNodeValue();
    return shared ? nullptr : attribute->getNodeValue();
}

// The serializer's namespace fix-up: a stack of maps from prefix to URI,
// one per element that declared or fixed up anything. Kept flat here, the
// bindings of each open element after those of its ancestors; a URI may be
// null (the default namespace undone), which a lookup passes over as the
// library's hash table does.
class NamespaceStack {
public:
    void open() { starts_.push_back(bindings_.size()); }
    void close() {
        bindings_.resize(starts_.back());
        starts_.pop_back();
    }

    // The innermost non-null URI bound to `prefix`.
    const XMLCh* find(std::u16string_view prefix) const {
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (it->prefix == prefix && it->uri != nullptr) return it->uri;
        }
        return nullptr;
    }
    bool active(std::u16string_view prefix, const XMLCh* uri) const {
        const XMLCh* bound = find(prefix);
        return bound != nullptr && XMLString::equals(bound, uri);
    }
    bool inCurrent(std::u16string_view prefix) const {
        for (std::size_t i = starts_.back(); i < bindings_.size(); ++i) {
            if (bindings_[i].prefix == prefix) return true;
        }
        return false;
    }
    void put(std::u16string_view prefix, const XMLCh* uri) {
        for (std::size_t i = starts_.back(); i < bindings_.size(); ++i) {
            if (bindings_[i].prefix == prefix) {
                bindings_[i].uri = uri;
                return;
            }
        }
        bindings_.push_back({prefix, uri});
    }

private:
    struct Binding {
        std::u16string_view prefix;
        const XMLCh* uri;
    };
    std::vector<Binding> bindings_;
    std::vector<std::size_t> starts_;
};

// An element with at least this many children, no deeper than this in
// the tree, has its children printed by several threads, each a run of them
// into its own buffer: a large document's print is mostly one long list.
constexpr std::size_t kChildrenWorthThreads = 2048;
// The children printed beside each other before their bytes are handed on:
// enough to keep the threads busy, few enough that the runs' buffers stay
// near a MiB for a list of small records (the print of a signed document
// of 20 MiB held 7 MiB of them at 32768).
constexpr std::size_t kWaveChildren = 4096;
constexpr std::size_t kDeepestSplit = 8;
constexpr unsigned kMostThreads = 4;

// The threads a long list is printed by; 1 on a single processor, where
// runs would only add a copy of their bytes. Counted once: the count reads
// the system's processor list each time.
unsigned printThreads() {
    static const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
    return threads;
}

class Printer {
public:
    explicit Printer(XMLFormatTarget& target) : out_(target) {}
    // A printer of one run of an element's children, beside others: the
    // namespace scopes of the element, and the tree read by other threads.
    // `depth`: the elements open above the children it prints.
    Printer(XMLFormatTarget& target, const NamespaceStack& scopes, std::size_t depth)
        : out_(target), namespaces_(scopes), shared_(true), depth_(depth) {}

    bool document(const DOMDocument* document, bool xmlDeclaration, const XMLCh* encoding) {
        if (xmlDeclaration) {
            out_.ascii("<?xml version=\"1.0\" encoding=\"");
            if (!out_.put(encoding, Escapes::None)) return false;
            out_.ascii(document->getXmlStandalone() ? "\" standalone=\"yes\" ?>" : "\" standalone=\"no\" ?>");
        }
        for (const DOMNode* child = document->getFirstChild(); child != nullptr;
             child = child->getNextSibling()) {
            if (!node(child)) return false;
        }
        out_.flush();
        return true;
    }

private:
    // One node and its subtree, without recursion: the tree may be as deep
    // as the print bound lets through.
    bool node(const DOMNode* top) {
        std::vector<const DOMNode*> open;
        const DOMNode* current = top;
        for (;;) {
            if (current != nullptr) {
                // Deeper than a parse lets through: refused here, and the
                // caller's own bound decides.
                if (depth_ + open.size() > limit_) return false;
                if (current->getNodeType() != DOMNode::ELEMENT_NODE) {
                    if (!leaf(current)) return false;
                } else {
                    if (!startTag(current)) return false;
                    if (const DOMNode* child = current->getFirstChild()) {
                        out_.ascii(">");
                        if (!shared_ && open.size() < kDeepestSplit) {
                            std::vector<const DOMNode*> children = manyChildren(current);
                            if (!children.empty()) {
                                if (!childrenAside(children, depth_ + open.size() + 1)) return false;
                                endTag(current);
                                if (current == top) return true;
                                current = current->getNextSibling();
                                continue;
                            }
                        }
                        open.push_back(current);
                        current = child;
                        continue;
                    }
                    out_.ascii("/>");
                    namespaces_.close();
                }
                if (current == top) return true;
                current = current->getNextSibling();
                continue;
            }
            // The children of the innermost open element are done.
            const DOMNode* done = open.back();
            open.pop_back();
            endTag(done);
            if (done == top) return true;
            current = done->getNextSibling();
        }
    }

    void endTag(const DOMNode* element) {
        out_.ascii("</");
        out_.put(element->getNodeName(), Escapes::None);
        out_.ascii(">");
        namespaces_.close();
    }

    // The children of `parent` when they are worth threads and there are
    // threads to share them, else nothing.
    static std::vector<const DOMNode*> manyChildren(const DOMNode* parent) {
        if (printThreads() < 2) return {};
        std::vector<const DOMNode*> children;
        const DOMNode* child = parent->getFirstChild();
        for (std::size_t i = 0; i < kChildrenWorthThreads; ++i, child = child->getNextSibling()) {
            if (child == nullptr) return {};
        }
        for (child = parent->getFirstChild(); child != nullptr; child = child->getNextSibling())
            children.push_back(child);
        return children;
    }

    // Prints `children` in runs, each into its own buffer, the first on this
    // thread and each other one on a thread of its own, then appends the
    // buffers in order. Every run only reads the tree (its printer's shared_
    // refuses the one read that writes into it); a run without a thread to
    // be had is printed here after the first.
    bool childrenAside(const std::vector<const DOMNode*>& children, std::size_t depth) {
        // A wave of children at a time, appended before the next is printed:
        // a print into a file holds one wave's bytes, not the document's.
        for (std::size_t begin = 0; begin < children.size(); begin += kWaveChildren) {
            if (!wave(children, begin, std::min(children.size(), begin + kWaveChildren), depth)) return false;
        }
        return true;
    }

    bool wave(const std::vector<const DOMNode*>& children, std::size_t first, std::size_t last,
              std::size_t depth) {
        const unsigned threads = printThreads();
        struct Run {
            std::size_t begin = 0;
            std::size_t end = 0;
            MemBufFormatTarget target;
            bool printed = false;
            std::exception_ptr failure;
            std::thread thread;
        };
        std::vector<Run> runs(threads);
        for (unsigned i = 0; i < threads; ++i) {
            runs[i].begin = first + (last - first) * i / threads;
            runs[i].end = first + (last - first) * (i + 1) / threads;
        }
        auto print = [&children, depth, this](Run& run) {
            try {
                Printer printer(run.target, namespaces_, depth);
                run.printed = printer.children(children, run.begin, run.end);
            } catch (...) {
                run.failure = std::current_exception();
            }
        };
        for (unsigned i = 1; i < threads; ++i) {
            try {
                runs[i].thread = std::thread(print, std::ref(runs[i]));
            } catch (const std::system_error&) {
                break;  // this one and those after it are printed here
            }
        }
        print(runs[0]);
        for (unsigned i = 1; i < threads; ++i) {
            if (runs[i].thread.joinable())
                runs[i].thread.join();
            else
                print(runs[i]);
        }
        for (const Run& run : runs) {
            if (run.failure) std::rethrow_exception(run.failure);
        }
        for (const Run& run : runs) {
            if (!run.printed) return false;
        }
        for (const Run& run : runs) out_.append(run.target);
        return true;
    }

    bool children(const std::vector<const DOMNode*>& list, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!node(list[i])) return false;
        }
        out_.flush();
        return true;
    }

    bool leaf(const DOMNode* node) {
        switch (node->getNodeType()) {
            case DOMNode::TEXT_NODE:
                return out_.put(node->getNodeValue(), Escapes::Text);
            case DOMNode::CDATA_SECTION_NODE: {
                const XMLCh* value = node->getNodeValue();
                static const XMLCh kEnd[] = {u']', u']', u'>', 0};
                if (!isEmpty(value) && XMLString::patternMatch(value, kEnd) != -1) return false;
                out_.ascii("<![CDATA[");
                if (!out_.put(value, Escapes::None)) return false;
                out_.ascii("]]>");
                return true;
            }
            case DOMNode::COMMENT_NODE:
                out_.ascii("<!--");
                if (!out_.put(node->getNodeValue(), Escapes::None)) return false;
                out_.ascii("-->");
                return true;
            case DOMNode::PROCESSING_INSTRUCTION_NODE: {
                out_.ascii("<?");
                if (!out_.put(node->getNodeName(), Escapes::None)) return false;
                const XMLCh* data = node->getNodeValue();
                if (!isEmpty(data)) {
                    out_.ascii(" ");
                    if (!out_.put(data, Escapes::None)) return false;
                }
                out_.ascii("?>");
                return true;
            }
            default:
                // Entity references, document types and the rest: the
                // library's.
                return false;
        }
    }

    void declaration(std::u16string_view prefix, const XMLCh* uri) {
        out_.ascii(prefix.empty() ? " xmlns" : " xmlns:");
        out_.put(prefix.data(), prefix.size(), Escapes::None);
        out_.ascii("=\"");
        out_.put(uri, Escapes::Attribute);
        out_.ascii("\"");
    }

    // The start tag without its closing bracket, with the declarations the
    // serializer adds; opens the element's namespace scope.
    bool startTag(const DOMNode* element) {
        out_.ascii("<");
        if (!out_.put(element->getNodeName(), Escapes::None)) return false;
        namespaces_.open();
        const XMLCh* prefix = element->getPrefix();
        const XMLCh* uri = element->getNamespaceURI();
        if (!isEmpty(uri) || (isEmpty(prefix) && namespaces_.find(u"") != nullptr)) {
            const std::u16string_view bound = viewOf(prefix);
            if (!namespaces_.active(bound, uri)) {
                namespaces_.put(bound, uri);
                declaration(bound, uri);
            }
        }
        const DOMNamedNodeMap* attributes = element->getAttributes();
        const XMLSize_t count = attributes != nullptr ? attributes->getLength() : 0;
        for (XMLSize_t i = 0; i < count; ++i) {
            const DOMNode* attribute = attributes->item(i);
            if (!static_cast<const DOMAttr*>(attribute)->getSpecified()) continue;
            const XMLCh* ns = attribute->getNamespaceURI();
            if (ns != nullptr) {
                if (XMLString::equals(ns, XMLUni::fgXMLNSURIName)) {
                    // The serializer keys a declaration by its local name
                    // ("xmlns" for the default one) but looks the default
                    // one up as "".
                    const std::u16string_view local = viewOf(attribute->getLocalName());
                    const bool isDefault = XMLString::equals(attribute->getNodeName(), XMLUni::fgXMLNSString);
                    if (namespaces_.inCurrent(isDefault ? std::u16string_view() : local)) continue;
                    const XMLCh* value = attributeValueOf(attribute, shared_);
                    if (value == nullptr) return false;
                    namespaces_.put(local, value);
                } else if (!XMLString::equals(ns, XMLUni::fgXMLURIName)) {
                    const XMLCh* attributePrefix = attribute->getPrefix();
                    if (!isEmpty(attributePrefix) && !namespaces_.active(viewOf(attributePrefix), ns)) {
                        namespaces_.put(viewOf(attributePrefix), ns);
                        declaration(viewOf(attributePrefix), ns);
                    }
                }
            }
            out_.ascii(" ");
            if (!out_.put(attribute->getNodeName(), Escapes::None)) return false;
            out_.ascii("=\"");
            for (const DOMNode* part = attribute->getFirstChild(); part != nullptr;
                 part = part->getNextSibling()) {
                if (part->getNodeType() == DOMNode::TEXT_NODE) {
                    if (!out_.put(part->getNodeValue(), Escapes::Attribute)) return false;
                } else if (part->getNodeType() == DOMNode::ENTITY_REFERENCE_NODE) {
                    return false;
                }
            }
            out_.ascii("\"");
        }
        return true;
    }

    Utf8Out out_;
    NamespaceStack namespaces_;
    bool shared_ = false;
    std::size_t depth_ = 0;
    const std::size_t limit_ = maxElementDepth();
};

bool isUtf8(const XMLCh* encoding) {
    return XMLString::compareIStringASCII(encoding, XMLUni::fgUTF8EncodingString) == 0 ||
           XMLString::compareIStringASCII(encoding, XMLUni::fgUTF8EncodingString2) == 0;
}

}  // namespace

const XMLCh* serializerEncoding(const DOMDocument* document, const XMLCh* encoding) {
    if (!isEmpty(encoding)) return encoding;
    if (!isEmpty(document->getInputEncoding())) return document->getInputEncoding();
    if (!isEmpty(document->getXmlEncoding())) return document->getXmlEncoding();
    return XMLUni::fgUTF8EncodingString;
}

bool printUtf8(const DOMDocument* document, bool xmlDeclaration, const XMLCh* encoding,
               XMLFormatTarget& target) {
    const XMLCh* used = serializerEncoding(document, encoding);
    const XMLCh* version = document->getXmlVersion();
    if (!isUtf8(used) || (!isEmpty(version) && !XMLString::equals(version, XMLUni::fgVersion1_0)) ||
        document->getDoctype() != nullptr)
        return false;
    Printer printer(target);
    return printer.document(document, xmlDeclaration, used);
}

bool printUtf8(const DOMDocument* document, bool xmlDeclaration, const XMLCh* encoding,
               MemBufFormatTarget& target) {
    const XMLSize_t before = target.getLen();
    if (printUtf8(document, xmlDeclaration, encoding, static_cast<XMLFormatTarget&>(target))) return true;
    // Refused part way: the target as it was.
    if (before == 0) {
        target.reset();
        return false;
    }
    std::vector<XMLByte> kept(target.getRawBuffer(), target.getRawBuffer() + before);
    target.reset();
    target.writeChars(kept.data(), kept.size(), nullptr);
    return false;
}

}  // namespace nuvex::orvo::xml

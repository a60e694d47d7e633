/*
 * Turns XML into canonical bytes in two ways. One walks a Xerces DOM node by node, keeping a stack
 * of open nodes and two stacks of namespace bindings, those in scope and those already written,
 * and writes a start tag with just the declarations its output context lacks. The other takes
 * parser events straight from bytes, under the exclusive rules alone, and copies what must outlive
 * an event. Both are pulled through read, which appends until the caller's string reaches a size.
 * canonicalizeBytes picks the event route where it applies and otherwise builds a DOM for the
 * walk.
 */
#include "xmldsig/canonicalizer.h"

#include "xerces_text.h"

#include "utils/exception.h"
#include "utils/text.h"
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xmldsig/constants.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax2/LexicalHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

// Being a literal it ends in a null character, which hasOwnAttribute relies on when it passes
// data() to Xerces as a C string.
constexpr std::u16string_view kXmlNamespace = u"http://www.w3.org/XML/1998/namespace";

// Xerces gives a null local name for nodes created without namespace support, so the whole node
// name stands in for it.
std::u16string_view localNameOf(const DOMNode* node) {
    const XMLCh* local = node->getLocalName();
    return view(local ? local : node->getNodeName());
}

// Code point order: UTF-16 code units order surrogates below U+E000..U+FFFF.
int compareCodePoints(std::u16string_view a, std::u16string_view b) {
    // Surrogates get keys 0x1D800 to 0x1DFFF and units from 0xE000 up move down to 0xD800 to
    // 0xF7FF. So U+10000 (first unit 0xD800, key 0x1D800) sorts after U+FFFD (key 0xF7FD),
    // although 0xD800 is the smaller unit.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        auto key = [](char16_t c) -> unsigned {
            return c >= 0xD800 && c <= 0xDFFF ? 0x10000u + c : (c >= 0xE000 ? c - 0x800u : c);
        };
        return key(a[i]) < key(b[i]) ? -1 : 1;
    }
    // With a common beginning the shorter text comes first, so the empty prefix, meaning the
    // default namespace, sorts ahead of every named one.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// None is for names, comments and processing instructions, which are written as they stand. Text
// and Attribute differ in which characters appendUtf8 replaces.
enum class Escape { None, Text, Attribute };

// Writes into room reserved for the worst case (an escape of six bytes per
// code unit), then gives back what was not used: far cheaper than growing
// the string byte by byte.
void appendUtf8(std::string& out, std::u16string_view text, Escape escape) {
    const std::size_t n = text.size();
    const std::size_t start = out.size();
    // The longest escape is &quot; with six bytes, while UTF-8 needs at most three bytes for one
    // unit and four for a pair. The string does not grow again below, so the raw pointer p stays
    // valid.
    out.resize(start + 6 * n);
    char* p = out.data() + start;
    auto put = [&p](const char* s, std::size_t length) {
        std::memcpy(p, s, length);
        p += length;
    };
    for (std::size_t i = 0; i < n; ++i) {
        unsigned c = text[i];
        if (c < 0x80) {
            if (escape != Escape::None) {
                // Inside this switch continue goes on to the next character of the loop, while
                // break falls out to the plain byte copy below. A carriage return is escaped in
                // text and attributes alike, because a parser reading the result would otherwise
                // turn it into a line feed.
                switch (c) {
                    case '&':
                        put("&amp;", 5);
                        continue;
                    case '<':
                        put("&lt;", 4);
                        continue;
                    case '\r':
                        put("&#xD;", 5);
                        continue;
                    case '>':
                        if (escape == Escape::Text) {
                            put("&gt;", 4);
                            continue;
                        }
                        break;
                    case '"':
                        if (escape == Escape::Attribute) {
                            put("&quot;", 6);
                            continue;
                        }
                        break;
                    // Tabs and line feeds are escaped just in attributes, where a parser would
                    // normalize the raw characters to spaces. In text they stay as they are.
                    case '\t':
                        if (escape == Escape::Attribute) {
                            put("&#x9;", 5);
                            continue;
                        }
                        break;
                    case '\n':
                        if (escape == Escape::Attribute) {
                            put("&#xA;", 5);
                            continue;
                        }
                        break;
                    default:
                        break;
                }
            }
            *p++ = static_cast<char>(c);
            continue;
        }
        // Joins a surrogate pair and skips its second unit. For D83D DE00 this gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // The branches write the leading bytes and the line after them writes the last byte, which
        // has the same form in each case. U+20AC takes the middle branch: E2, 82, then AC.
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
    // Cuts off the reserved room that was not used; without this the output would end in null
    // bytes.
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// --- URI references, for the xml:base fix-up of C14N 1.1 -----------------

struct UriParts {
    // An absent part differs from an empty one: "a?" has an empty query and "a" has none. joinUri
    // puts the delimiter back just where the part is present, so the difference survives.
    std::optional<std::u16string> scheme, authority, query, fragment;
    std::u16string path;
};

// Peels the parts off from both ends, shrinking the view as it goes, until what remains is the
// path. No input is refused; text without delimiters becomes a path.
UriParts splitUri(std::u16string_view uri) {
    UriParts parts;
    // A colon ends a scheme only if it is the first delimiter and something precedes it. In
    // "a/b:c" the slash comes first, so there is no scheme and the colon stays in the path.
    std::size_t i = uri.find_first_of(u":/?#");
    if (i != std::u16string_view::npos && i > 0 && uri[i] == u':') {
        parts.scheme = std::u16string(uri.substr(0, i));
        uri.remove_prefix(i + 1);
    }
    // The authority runs to the next delimiter or to the end: "//host/p" gives authority "host"
    // and path "/p", and "//host" leaves an empty path.
    if (uri.substr(0, 2) == u"//") {
        std::size_t end = uri.find_first_of(u"/?#", 2);
        if (end == std::u16string_view::npos) end = uri.size();
        parts.authority = std::u16string(uri.substr(2, end - 2));
        uri.remove_prefix(end);
    }
    // The fragment has to go before the query is looked for, since a question mark after the hash
    // belongs to the fragment: "p#a?b" has fragment "a?b" and no query.
    if (std::size_t hash = uri.find(u'#'); hash != std::u16string_view::npos) {
        parts.fragment = std::u16string(uri.substr(hash + 1));
        uri = uri.substr(0, hash);
    }
    if (std::size_t question = uri.find(u'?'); question != std::u16string_view::npos) {
        parts.query = std::u16string(uri.substr(question + 1));
        uri = uri.substr(0, question);
    }
    parts.path = std::u16string(uri);
    return parts;
}

// RFC 3986 remove_dot_segments, except that ".." segments which cannot be
// taken back against anything in a relative path stay, as C14N 1.1 asks
// (the joined base may itself be relative).
std::u16string removeDotSegments(std::u16string_view path) {
    // The leading slash is left out of the segments and put back when the result is built, so
    // dropping segments cannot turn an absolute path into a relative one.
    const bool absolute = !path.empty() && path[0] == u'/';
    std::vector<std::u16string_view> segments;
    std::size_t start = absolute ? 1 : 0;
    // The comparison includes the end of the path, so "a/" yields the segments "a" and "" and
    // keeps its trailing slash. An empty path yields one empty segment and comes out empty again.
    while (start <= path.size()) {
        std::size_t slash = path.find(u'/', start);
        if (slash == std::u16string_view::npos) slash = path.size();
        segments.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    std::vector<std::u16string_view> out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const bool last = i + 1 == segments.size();
        const std::u16string_view segment = segments[i];
        // A final "." still names a directory, so an empty segment takes its place: "a/." becomes
        // "a/". Elsewhere the segment simply vanishes.
        if (segment == u".") {
            if (last) out.push_back(u"");
            continue;
        }
        if (segment == u"..") {
            // Takes back the previous segment unless that is itself a kept "..". So "a/../../b"
            // becomes "../b", while in the absolute "/../a" the ".." has nothing to remove and is
            // dropped, giving "/a".
            if (!out.empty() && out.back() != u"..") {
                out.pop_back();
            } else if (!absolute) {
                out.push_back(u"..");
            }
            // As with ".", a final ".." leaves a trailing slash: "a/b/.." becomes "a/".
            if (last) out.push_back(u"");
            continue;
        }
        out.push_back(segment);
    }
    std::u16string result = absolute ? u"/" : u"";
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i != 0) result += u'/';
        result += out[i];
    }
    return result;
}

std::u16string joinUri(std::u16string_view base, std::u16string_view reference) {
    const UriParts b = splitUri(base);
    const UriParts r = splitUri(reference);
    UriParts t;
    if (r.scheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        if (r.authority) {
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.query = r.query;
        } else {
            // A reference without a path keeps the base path unchanged, and the base query too
            // unless it brings its own, even an empty one.
            if (r.path.empty()) {
                t.path = b.path;
                t.query = r.query ? r.query : b.query;
            } else {
                if (r.path[0] == u'/') {
                    t.path = removeDotSegments(r.path);
                } else {
                    std::u16string merged;
                    if (b.authority && b.path.empty()) {
                        merged = u"/" + r.path;
                    } else {
                        // Everything after the last slash of the base path is replaced by the
                        // reference. A base path without a slash contributes nothing.
                        std::size_t slash = b.path.rfind(u'/');
                        merged =
                            (slash == std::u16string::npos ? std::u16string() : b.path.substr(0, slash + 1)) +
                            r.path;
                    }
                    t.path = removeDotSegments(merged);
                }
                t.query = r.query;
            }
            t.authority = b.authority;
        }
        t.scheme = b.scheme;
    }
    // The fragment comes from the reference alone; one on the base is dropped.
    t.fragment = r.fragment;
    std::u16string out;
    if (t.scheme) out += *t.scheme + u":";
    if (t.authority) out += u"//" + *t.authority;
    out += t.path;
    if (t.query) out += u"?" + *t.query;
    if (t.fragment) out += u"#" + *t.fragment;
    return out;
}

// Both members are views, so the text they point to must live as long as the binding is used.
struct Binding {
    std::u16string_view prefix;  // empty: the default namespace
    std::u16string_view uri;     // empty for the default: no default namespace
};

// Namespace bindings by prefix, innermost on top, taken back to a mark when
// an element ends: every operation costs the same however deep the tree is
// or however many declarations it piles up.
class BindingStack {
public:
    // No value means the prefix has no binding at present. That differs from a binding to an empty
    // URI, which xmlns="" creates.
    std::optional<std::u16string_view> lookup(std::u16string_view prefix) const {
        auto it = stacks_.find(prefix);
        if (it == stacks_.end() || it->second.empty()) return std::nullopt;
        return it->second.back();
    }
    // The prefix view becomes a map key and the key stays after its bindings are popped. Its
    // characters must therefore outlive the whole stack, whereas those of the URI need to last
    // just until the binding is taken back.
    void push(std::u16string_view prefix, std::u16string_view uri) {
        stacks_[prefix].push_back(uri);
        log_.push_back(prefix);
    }
    std::size_t size() const { return log_.size(); }
    // Undoes pushes newest first. After pushes of "a", "b", "a", resize(1) removes the second "a"
    // and then "b", which makes the first "a" current again. The find cannot miss, because a
    // logged prefix has an entry and entries are not erased.
    void resize(std::size_t mark) {
        for (; log_.size() > mark; log_.pop_back()) stacks_.find(log_.back())->second.pop_back();
    }
    // The prefix of the push number `i`.
    std::u16string_view prefixAt(std::size_t i) const { return log_[i]; }
    // Calls f with the innermost binding of each bound prefix, in hash order, so a caller whose
    // output depends on the order must sort.
    template <class F>
    void forEachBound(F&& f) const {
        for (const auto& [prefix, uris] : stacks_) {
            if (!uris.empty()) f(prefix, uris.back());
        }
    }

private:
    std::unordered_map<std::u16string_view, std::vector<std::u16string_view>> stacks_;
    std::vector<std::u16string_view> log_;
};

// The views point at text owned elsewhere; computed is the one part that owns its text. Writers on
// the DOM route go through text(), which prefers computed over value.
struct OutAttribute {
    std::u16string_view uri;
    std::u16string_view local;
    std::u16string_view name;
    std::u16string_view value;
    std::optional<std::u16string> computed;  // the fixed-up xml:base

    std::u16string_view text() const { return computed ? std::u16string_view(*computed) : value; }
};

}  // namespace

// The walk is a loop without recursion, so it can stop after any node and go on in the next read.
// If next is set, that node is entered; if it is null, the top frame is left; with neither, the
// walk is over.
struct Canonicalizer::Impl {
    // Out omits the node but still walks its descendants, as one of them may be in the set.
    // OutWithSubtree promises that none is, which lets enter skip them.
    enum class Verdict { In, Out, OutWithSubtree };

    // Holds what leave needs to undo an entry. The marks are the sizes of the two binding stacks
    // before the node added its own.
    struct Frame {
        const DOMNode* node;
        std::size_t scopeMark;
        std::size_t renderedMark;
        bool output;
    };

    // Not owned: the DOM has to stay alive and unchanged while the walk runs, since nodes and text
    // are referred to in place.
    const DOMNode* start;
    // When empty, it excludes nothing. It is consulted only if there is no subtree set.
    NodeSet inSet;
    C14nParams params;

    // A subtree set: per filter and step, the outermost of the step's roots
    // that the walk is in (null when it is in none), and whether a later
    // step of the filter joins subtrees (only that can take a node back
    // into the set below a subtracted one).
    std::optional<SubtreeSet> subtrees;
    std::vector<std::vector<const DOMNode*>> within;
    std::vector<std::vector<bool>> unionAfter;
    // The roots of every step, sorted: a node that is none of them changes
    // no verdict, which is then the one kept for the roots the walk is in.
    std::vector<const DOMNode*> anyRoot;
    Verdict current = Verdict::In;

    BindingStack scope;     // declarations in scope
    BindingStack rendered;  // declarations written by output ancestors
    std::vector<Frame> stack;
    const DOMNode* next = nullptr;
    bool begun = false;
    bool ended = false;
    // Set when the document element is entered or skipped, so it holds even if that element is not
    // output.
    bool afterDocumentElement = false;

    // Scratch buffers reused for every element.
    std::vector<Binding> namespaces;
    std::vector<OutAttribute> attributes;

    // The binary search requires the roots of a step to be sorted by pointer value already;
    // nothing here sorts them.
    static bool isRoot(const SubtreeSet::Step& step, const DOMNode* node) {
        return std::binary_search(step.roots.begin(), step.roots.end(), node);
    }

    // Sizes the tables to the filters and brings them to the state the walk would have on reaching
    // the start. It needs start and subtrees to be set.
    void prepareSubtrees() {
        const auto& filters = subtrees->filters;
        within.assign(filters.size(), {});
        unionAfter.assign(filters.size(), {});
        for (std::size_t f = 0; f < filters.size(); ++f) {
            within[f].assign(filters[f].size(), nullptr);
            unionAfter[f].assign(filters[f].size(), false);
            bool joined = false;
            // Runs backwards so that a step sees what follows it and not itself. For Intersect,
            // Subtract, Union the entries become true, true, false.
            for (std::size_t k = filters[f].size(); k-- > 0;) {
                unionAfter[f][k] = joined;
                joined = joined || filters[f][k].operation == SubtreeSet::Operation::Union;
            }
        }
        anyRoot.clear();
        for (const auto& filter : filters) {
            for (const auto& step : filter)
                anyRoot.insert(anyRoot.end(), step.roots.begin(), step.roots.end());
        }
        std::sort(anyRoot.begin(), anyRoot.end());
        anyRoot.erase(std::unique(anyRoot.begin(), anyRoot.end()), anyRoot.end());
        // The ancestors of the start are not walked: a root among them holds
        // the whole walk in its subtree.
        for (const DOMNode* n = start->getParentNode(); n != nullptr; n = n->getParentNode()) {
            for (std::size_t f = 0; f < filters.size(); ++f) {
                for (std::size_t k = 0; k < filters[f].size(); ++k) {
                    if (isRoot(filters[f][k], n)) within[f][k] = n;
                }
            }
        }
        // Needed even if the start is no root: scopeEnter would then return early and the verdict
        // would ignore the roots found above.
        current = decide();
    }

    bool isAnyRoot(const DOMNode* node) const {
        return std::binary_search(anyRoot.begin(), anyRoot.end(), node);
    }

    // Fills empty slots only, so a root nested in another root of the same step does not replace
    // the outer one. Otherwise leaving the inner root would end the outer one's reach too early.
    void scopeEnter(const DOMNode* node) {
        if (!isAnyRoot(node)) return;
        const auto& filters = subtrees->filters;
        for (std::size_t f = 0; f < filters.size(); ++f) {
            for (std::size_t k = 0; k < filters[f].size(); ++k) {
                if (within[f][k] == nullptr && isRoot(filters[f][k], node)) within[f][k] = node;
            }
        }
        current = decide();
    }

    // Must match a scopeEnter for the same node, once its descendants are done. Slots held by an
    // outer root are left alone.
    void scopeLeave(const DOMNode* node) {
        if (!isAnyRoot(node)) return;
        for (auto& steps : within) {
            for (const DOMNode*& root : steps) {
                if (root == node) root = nullptr;
            }
        }
        current = decide();
    }

    // Whether the node last entered is in the subtree set: it changes only
    // where the walk enters or leaves a root.
    Verdict verdict() const { return current; }

    // A node is in the set if no filter excludes it. Within a filter the last step that has a say
    // wins, so steps are read from the end: inside a Union root keeps the node, inside a Subtract
    // root or outside the Intersect roots drops it, and anything else defers to the step before.
    // With Intersect A, Subtract B, Union C, a node in A, B and C stays, and one in A and B but
    // not C goes.
    Verdict decide() const {
        const auto& filters = subtrees->filters;
        Verdict result = Verdict::In;
        for (std::size_t f = 0; f < filters.size(); ++f) {
            for (std::size_t k = filters[f].size(); k-- > 0;) {
                const bool inside = within[f][k] != nullptr;
                const auto operation = filters[f][k].operation;
                if (inside && operation == SubtreeSet::Operation::Union) break;
                if (inside && operation == SubtreeSet::Operation::Subtract) {
                    // The walk stays inside this root for the whole subtree, and no later Union
                    // can bring a node back. One such filter settles the matter, so the others
                    // need not be read.
                    if (!unionAfter[f][k]) return Verdict::OutWithSubtree;
                    result = Verdict::Out;
                    break;
                }
                if (!inside && operation == SubtreeSet::Operation::Intersect) {
                    // Plain Out, because a root of this step may still lie further down.
                    result = Verdict::Out;
                    break;
                }
            }
        }
        return result;
    }

    // Whether the node being entered (its scope entered first, for a
    // subtree set) is in the node set.
    bool included(const DOMNode* node) const {
        if (subtrees) return verdict() == Verdict::In;
        return !inSet || inSet(node);
    }

    // Attributes are not nodes of the walk, so this one is entered and left on the spot. A root
    // may be the attribute itself, and leaving restores the verdict that held for its element.
    bool attributeIncluded(const DOMNode* attribute) {
        if (!subtrees) return !inSet || inSet(attribute);
        scopeEnter(attribute);
        const bool in = verdict() == Verdict::In;
        scopeLeave(attribute);
        return in;
    }

    // Whether an ancestor of the node being entered was output: the walk
    // holds a frame for each ancestor below the start, none above it.
    bool ancestorOutput(const DOMNode* ancestor) const {
        // Searches from the innermost frame. For an ancestor above the start the answer is false,
        // as none of those was output.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (it->node == ancestor) return it->output;
        }
        return false;
    }

    // The declarations of `element` itself, and the bindings its names use
    // where the DOM lacks the declaration.
    void declare(const DOMElement* element) {
        // Pushes the element's own declarations first, so that bindUsed compares names against
        // them and adds a binding just where they fall short. The caller takes its scope mark
        // before this call.
        const DOMNamedNodeMap* map = element->getAttributes();
        const XMLSize_t count = map ? map->getLength() : 0;
        for (XMLSize_t i = 0; i < count; ++i) {
            const DOMNode* attribute = map->item(i);
            if (view(attribute->getNamespaceURI()) != kXmlnsNamespace) continue;
            const std::u16string_view name = view(attribute->getNodeName());
            // xmlns="u" binds the empty prefix and xmlns:p="u" binds "p".
            std::u16string_view prefix = name == u"xmlns" ? std::u16string_view() : localNameOf(attribute);
            // The xml prefix has a fixed meaning and needs no declaration, so it is kept out of
            // the binding stack.
            if (prefix == u"xml") continue;
            scope.push(prefix, attributeValue(attribute));
        }
        bindUsed(view(element->getPrefix()), view(element->getNamespaceURI()));
        for (XMLSize_t i = 0; i < count; ++i) {
            const DOMNode* attribute = map->item(i);
            const std::u16string_view uri = view(attribute->getNamespaceURI());
            if (uri.empty() || uri == kXmlnsNamespace || uri == kXmlNamespace) continue;
            bindUsed(view(attribute->getPrefix()), uri);
        }
    }

    void bindUsed(std::u16string_view prefix, std::u16string_view uri) {
        if (prefix == u"xml") return;
        auto bound = scope.lookup(prefix);
        // A bound prefix is rebound if its URI differs; an unbound one is bound only to a
        // non-empty URI. An element without a namespace under xmlns="u" thus pushes an empty
        // default, which later lets xmlns="" be written.
        if (bound ? *bound != uri : !uri.empty()) scope.push(prefix, uri);
    }

    // Passes over document and entity reference frames, so an element that comes from an entity
    // still sees the element around it as its parent. Called before the new element's own frame is
    // pushed.
    bool nearestElementFrameOutput() const {
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (it->node->getNodeType() == DOMNode::ELEMENT_NODE) return it->output;
        }
        return false;
    }

    // Loads the scope with the declarations above a start element, outermost first so that inner
    // ones override. They lie below the marks of the frames and remain for the whole walk. The
    // rendered stack stays empty, since nothing above the start was written.
    void begin() {
        begun = true;
        next = start;
        if (subtrees) prepareSubtrees();
        if (start->getNodeType() != DOMNode::ELEMENT_NODE) return;
        std::vector<const DOMElement*> ancestors;
        for (const DOMNode* n = start->getParentNode(); n != nullptr; n = n->getParentNode()) {
            if (n->getNodeType() == DOMNode::ELEMENT_NODE)
                ancestors.push_back(static_cast<const DOMElement*>(n));
        }
        for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) declare(*it);
    }

    void consider(std::u16string_view prefix, std::u16string_view uri) {
        namespaces.push_back({prefix, uri});
    }

    // Whether the output context already has `binding`.
    bool written(const Binding& binding) const {
        // For the default namespace, no binding and an empty one count as the same. So xmlns="" is
        // needed only where an output ancestor wrote a non-empty default.
        auto uri = rendered.lookup(binding.prefix);
        if (binding.prefix.empty()) return binding.uri == (uri ? *uri : std::u16string_view());
        return uri && *uri == binding.uri;
    }

    // Gathers candidates by method, then reduces them to what must be written. The exclusive
    // branch reads the attributes list, so chooseAttributes has to run first.
    void chooseNamespaces(const DOMElement* element, std::size_t scopeMark, bool parentOutput) {
        namespaces.clear();
        if (params.method != C14nMethod::Exclusive) {
            if (parentOutput) {
                // The output context of an output parent is exactly its
                // scope: only this element's own bindings can differ.
                for (std::size_t i = scopeMark; i < scope.size(); ++i) {
                    const std::u16string_view prefix = scope.prefixAt(i);
                    // The lookup gives the innermost binding, so a prefix pushed twice by this
                    // element yields equal candidates. It has a value because the prefix was
                    // pushed within this scope.
                    consider(prefix, *scope.lookup(prefix));
                }
            } else {
                scope.forEachBound(
                    [this](std::u16string_view prefix, std::u16string_view uri) { consider(prefix, uri); });
            }
        } else {
            // The element's prefix counts as used even when empty, which is how an element in no
            // namespace can end up with xmlns="".
            consider(view(element->getPrefix()), view(element->getNamespaceURI()));
            for (const OutAttribute& a : attributes) {
                if (a.uri.empty() || a.uri == kXmlNamespace) continue;
                const std::u16string_view name = a.name;
                // An attribute without a colon does not use the default namespace, so it asks for
                // no declaration.
                const std::size_t colon = name.find(u':');
                if (colon != std::u16string_view::npos) consider(name.substr(0, colon), a.uri);
            }
            // A listed prefix that is not in scope is passed over, except the empty one, which
            // then stands for no default namespace. The views point into params, so the list must
            // not change during the walk.
            for (const std::u16string& prefix : params.inclusivePrefixes) {
                auto bound = scope.lookup(prefix);
                if (bound || prefix.empty()) consider(prefix, bound ? *bound : std::u16string_view());
            }
        }
        // One binding per prefix (the candidates of one prefix agree), then
        // only those the output context lacks.
        std::stable_sort(namespaces.begin(), namespaces.end(), [](const Binding& a, const Binding& b) {
            return compareCodePoints(a.prefix, b.prefix) < 0;
        });
        namespaces.erase(std::unique(namespaces.begin(), namespaces.end(),
                                     [](const Binding& a, const Binding& b) { return a.prefix == b.prefix; }),
                         namespaces.end());
        // Runs after duplicates are gone and before startElement adds this element's own bindings
        // to rendered, so it compares against output ancestors alone.
        namespaces.erase(std::remove_if(namespaces.begin(), namespaces.end(),
                                        [this](const Binding& b) { return written(b); }),
                         namespaces.end());
    }

    // Namespace declarations are left out here because chooseNamespaces decides about them.
    // Excluded attributes do not reach the list, so in the exclusive method their prefixes are not
    // declared for their sake.
    void chooseAttributes(const DOMElement* element, bool parentOutput) {
        attributes.clear();
        const DOMNamedNodeMap* map = element->getAttributes();
        const XMLSize_t count = map ? map->getLength() : 0;
        for (XMLSize_t i = 0; i < count; ++i) {
            const DOMNode* attribute = map->item(i);
            const std::u16string_view uri = view(attribute->getNamespaceURI());
            if (uri == kXmlnsNamespace || !attributeIncluded(attribute)) continue;
            attributes.push_back(
                {uri, localNameOf(attribute), view(attribute->getNodeName()), attributeValue(attribute), {}});
        }
        if (params.method != C14nMethod::Exclusive && !parentOutput) inheritXmlAttributes(element);
    }

    // Asks the DOM and not the attributes list. An attribute the element has but the node set
    // excludes therefore still blocks an inherited one of the same name.
    bool hasOwnAttribute(const DOMElement* element, std::u16string_view local) const {
        return element->getAttributeNodeNS(kXmlNamespace.data(), std::u16string(local).c_str()) != nullptr;
    }

    // The xml: attributes of omitted ancestors, which the output would lose.
    void inheritXmlAttributes(const DOMElement* element) {
        // Climbs from the parent outwards, so the nearest ancestor's value is found first and
        // wins. With Inclusive10 any xml: attribute is copied; with Inclusive11 just lang and
        // space are, while base values are collected and joined.
        const bool v11 = params.method == C14nMethod::Inclusive11;
        std::vector<std::u16string_view> bases;  // xml:base of the omitted ancestors, innermost first
        bool omitted = true;
        for (const DOMNode* n = element->getParentNode(); n != nullptr; n = n->getParentNode()) {
            if (n->getNodeType() != DOMNode::ELEMENT_NODE) continue;
            // From the first output ancestor on, xml:base is no longer collected, as the output
            // already carries it there. The flag drops before that ancestor's own attributes are
            // read. Without a node set it stays true, because the ancestors then lie above the
            // start.
            if ((inSet || subtrees) && ancestorOutput(n)) omitted = false;
            const DOMNamedNodeMap* map = n->getAttributes();
            const XMLSize_t count = map ? map->getLength() : 0;
            for (XMLSize_t i = 0; i < count; ++i) {
                const DOMNode* attribute = map->item(i);
                if (view(attribute->getNamespaceURI()) != kXmlNamespace) continue;
                const std::u16string_view local = localNameOf(attribute);
                if (v11) {
                    if (local == u"base") {
                        if (omitted) bases.push_back(attributeValue(attribute));
                        continue;
                    }
                    if (local != u"lang" && local != u"space") continue;
                }
                if (hasOwnAttribute(element, local)) continue;
                // A linear search is enough to catch a value already taken from a nearer ancestor;
                // without it the start tag could carry the same attribute twice.
                bool known = false;
                for (const OutAttribute& a : attributes) {
                    if (a.uri == kXmlNamespace && a.local == local) known = true;
                }
                if (!known)
                    attributes.push_back({kXmlNamespace,
                                          local,
                                          view(attribute->getNodeName()),
                                          attributeValue(attribute),
                                          {}});
            }
        }
        if (!v11 || bases.empty()) return;
        std::u16string joined;
        for (auto it = bases.rbegin(); it != bases.rend(); ++it)
            joined = joined.empty() ? std::u16string(*it) : joinUri(joined, *it);
        auto own = std::find_if(attributes.begin(), attributes.end(), [](const OutAttribute& a) {
            return a.uri == kXmlNamespace && a.local == u"base";
        });
        // The element's own xml:base is resolved against the joined one. If it has none, the
        // joined value becomes a new attribute; if it has one that the set excludes, nothing is
        // added.
        if (own != attributes.end()) {
            own->computed = joinUri(joined, own->value);
        } else if (!hasOwnAttribute(element, u"base")) {
            attributes.push_back({kXmlNamespace, u"base", u"xml:base", {}, std::move(joined)});
        }
    }

    // The order matters: attributes are chosen first, namespaces next, and both are complete
    // before a byte is written. Bindings go to rendered as they are written, above the mark that
    // enter took.
    void startElement(const DOMElement* element, std::size_t scopeMark, bool parentOutput, std::string& out) {
        chooseAttributes(element, parentOutput);
        chooseNamespaces(element, scopeMark, parentOutput);
        // Orders by namespace URI, then by local name and not by prefix. Attributes in no
        // namespace have the empty URI and come first.
        std::sort(attributes.begin(), attributes.end(), [](const OutAttribute& a, const OutAttribute& b) {
            const int byUri = compareCodePoints(a.uri, b.uri);
            return byUri != 0 ? byUri < 0 : compareCodePoints(a.local, b.local) < 0;
        });
        out += '<';
        appendUtf8(out, view(element->getNodeName()), Escape::None);
        for (const Binding& b : namespaces) {
            if (b.prefix.empty()) {
                out += " xmlns=\"";
            } else {
                out += " xmlns:";
                appendUtf8(out, b.prefix, Escape::None);
                out += "=\"";
            }
            appendUtf8(out, b.uri, Escape::Attribute);
            out += '"';
            rendered.push(b.prefix, b.uri);
        }
        for (const OutAttribute& a : attributes) {
            out += ' ';
            appendUtf8(out, a.name, Escape::None);
            out += "=\"";
            appendUtf8(out, a.text(), Escape::Attribute);
            out += '"';
        }
        out += '>';
        // The bindings in `rendered` point into the DOM, never into the
        // scratch buffers, so they outlive this element's start.
    }

    // Comments and processing instructions outside the document element
    // are set apart from it by a line feed.
    void documentLevel(std::string& out, bool leading) {
        // Called on both sides of the node and writes at most one line feed. Before the document
        // element the trailing call matches, after it the leading one, as in
        // "<!--a-->\n<r></r>\n<!--b-->".
        if (atDocumentLevel() && leading == afterDocumentElement) out += '\n';
    }

    // Whether the node being entered is a child of the document node.
    bool atDocumentLevel() const {
        // If the walk started at the comment or instruction itself the stack is empty, and no line
        // feed is added.
        return !stack.empty() && stack.back().node->getNodeType() == DOMNode::DOCUMENT_NODE;
    }

    // Writes `node` and decides what comes next.
    void enter(const DOMNode* node, std::string& out) {
        // The subtree state must be up to date before included or attributeIncluded is asked.
        // Nodes with children get a frame and are finished by leave; the others are finished here,
        // including their scopeLeave.
        if (subtrees) {
            scopeEnter(node);
            if (verdict() == Verdict::OutWithSubtree) {
                // Nothing below is output; the walk goes on after it as it
                // would after walking it.
                scopeLeave(node);
                // An omitted document element still separates what comes before it from what comes
                // after, so the line feeds fall where a full walk would put them.
                if (node->getNodeType() == DOMNode::ELEMENT_NODE && atDocumentLevel())
                    afterDocumentElement = true;
                next = node == start ? nullptr : node->getNextSibling();
                if (node == start) ended = true;
                return;
            }
        }
        switch (node->getNodeType()) {
            case DOMNode::DOCUMENT_NODE:
            case DOMNode::ENTITY_REFERENCE_NODE:
                // These write nothing themselves but their children are walked. The frame is still
                // needed so that leave can find the next sibling.
                stack.push_back({node, scope.size(), rendered.size(), false});
                next = node->getFirstChild();
                return;
            case DOMNode::ELEMENT_NODE: {
                const auto* element = static_cast<const DOMElement*>(node);
                // Parent state and both marks have to be read before declare and the push below,
                // which change what they would return.
                const bool parentOutput = nearestElementFrameOutput();
                const std::size_t scopeMark = scope.size();
                const std::size_t renderedMark = rendered.size();
                declare(element);
                const bool output = included(node);
                if (output) startElement(element, scopeMark, parentOutput, out);
                if (atDocumentLevel()) afterDocumentElement = true;
                stack.push_back({node, scopeMark, renderedMark, output});
                next = node->getFirstChild();
                return;
            }
            case DOMNode::TEXT_NODE:
            case DOMNode::CDATA_SECTION_NODE:
                if (included(node)) appendUtf8(out, view(node->getNodeValue()), Escape::Text);
                break;
            case DOMNode::COMMENT_NODE:
                // An omitted comment takes its line feed with it, since documentLevel is called
                // only in here.
                if (params.withComments && included(node)) {
                    documentLevel(out, true);
                    out += "<!--";
                    appendUtf8(out, view(node->getNodeValue()), Escape::None);
                    out += "-->";
                    documentLevel(out, false);
                }
                break;
            case DOMNode::PROCESSING_INSTRUCTION_NODE:
                if (included(node)) {
                    documentLevel(out, true);
                    out += "<?";
                    appendUtf8(out, view(node->getNodeName()), Escape::None);
                    const std::u16string_view data = view(node->getNodeValue());
                    // An instruction without data gets no space after its target: "<?t?>".
                    if (!data.empty()) {
                        out += ' ';
                        appendUtf8(out, data, Escape::None);
                    }
                    out += "?>";
                    documentLevel(out, false);
                }
                break;
            default:
                break;
        }
        // Reached by nodes without a frame. Those with one returned earlier and leave their scope
        // in leave.
        if (subtrees) scopeLeave(node);
        // The siblings of the start are not part of the walk, so a start without a frame ends it
        // here.
        next = node == start ? nullptr : node->getNextSibling();
        if (node == start) ended = true;
    }

    // An output element gets an end tag even if it had no content, so an empty one comes out as
    // "<a></a>". The frame is copied because popping destroys the original.
    void leave(std::string& out) {
        const Frame frame = stack.back();
        stack.pop_back();
        if (frame.output) {
            out += "</";
            appendUtf8(out, view(frame.node->getNodeName()), Escape::None);
            out += '>';
        }
        // Ends the reach of this element's bindings before a sibling is entered, so the sibling
        // sees just what its ancestors declared and wrote.
        scope.resize(frame.scopeMark);
        rendered.resize(frame.renderedMark);
        if (subtrees) scopeLeave(frame.node);
        if (frame.node == start) {
            ended = true;
            next = nullptr;
        } else {
            next = frame.node->getNextSibling();
        }
    }
};

// The whole URI must match exactly, including the final # of the exclusive form; anything else
// gives no value. inclusivePrefixes is not filled in here.
std::optional<C14nParams> c14nParamsFromUri(std::u16string_view uri) {
    C14nParams params;
    if (uri == u"http://www.w3.org/TR/2001/REC-xml-c14n-20010315") {
        params.method = C14nMethod::Inclusive10;
    } else if (uri == u"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments") {
        params.method = C14nMethod::Inclusive10;
        params.withComments = true;
    } else if (uri == u"http://www.w3.org/2006/12/xml-c14n11") {
        params.method = C14nMethod::Inclusive11;
    } else if (uri == u"http://www.w3.org/2006/12/xml-c14n11#WithComments") {
        params.method = C14nMethod::Inclusive11;
        params.withComments = true;
    } else if (uri == u"http://www.w3.org/2001/10/xml-exc-c14n#") {
        params.method = C14nMethod::Exclusive;
    } else if (uri == u"http://www.w3.org/2001/10/xml-exc-c14n#WithComments") {
        params.method = C14nMethod::Exclusive;
        params.withComments = true;
    } else {
        return std::nullopt;
    }
    return params;
}

// Splits at white space, keeping order and duplicates, and turns "#default" into the empty prefix
// that stands for the default namespace. "a  #default b" gives "a", "", "b".
std::vector<std::u16string> parsePrefixList(std::u16string_view list) {
    std::vector<std::u16string> prefixes;
    std::size_t i = 0;
    auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (i < list.size()) {
        while (i < list.size() && space(list[i])) ++i;
        std::size_t end = i;
        while (end < list.size() && !space(list[end])) ++end;
        // The token is empty only when white space ended the list; without the test that would add
        // an empty prefix and be taken for the default namespace.
        if (end > i) {
            std::u16string_view token = list.substr(i, end - i);
            prefixes.emplace_back(token == u"#default" ? std::u16string_view() : token);
        }
        i = end;
    }
    return prefixes;
}

// With neither inSet nor subtrees set, included accepts whatever node it is asked about, so the
// whole subtree of start is output.
Canonicalizer::Canonicalizer(const DOMNode* start, C14nParams params) : impl_(std::make_unique<Impl>()) {
    impl_->start = start;
    impl_->params = std::move(params);
}

Canonicalizer::Canonicalizer(const DOMDocument* document, NodeSet inSet, C14nParams params)
    : impl_(std::make_unique<Impl>()) {
    impl_->start = document;
    impl_->inSet = std::move(inSet);
    impl_->params = std::move(params);
}

Canonicalizer::Canonicalizer(SubtreeSet set, C14nParams params) : impl_(std::make_unique<Impl>()) {
    // Has to come before the move on the next line, after which set must not be relied on.
    impl_->start = set.start;
    impl_->subtrees = std::move(set);
    impl_->params = std::move(params);
}

Canonicalizer::~Canonicalizer() = default;

// atLeast is a size for the whole of out, counting what it held before the call. A step writes its
// node entirely, so the result may be longer. Returns whether something was appended; if out is
// already long enough, that is false although the walk may not be over.
bool Canonicalizer::read(std::string& out, std::size_t atLeast) {
    Impl& s = *impl_;
    if (!s.begun) s.begin();
    const std::size_t before = out.size();
    while (out.size() < atLeast && !s.ended) {
        if (s.next != nullptr) {
            s.enter(s.next, out);
        } else if (!s.stack.empty()) {
            s.leave(out);
        } else {
            // Nothing to enter and nothing to leave: the walk is over, and the flag keeps later
            // calls from starting again.
            s.ended = true;
        }
    }
    return out.size() != before;
}

std::string Canonicalizer::readAll() {
    std::string out;
    // Asks for 65536 more bytes than are there, so a round that appends nothing can only mean the
    // end.
    while (read(out, out.size() + (1u << 16))) {
    }
    return out;
}

std::string canonicalize(const DOMNode* start, const C14nParams& params) {
    return Canonicalizer(start, params).readAll();
}

}  // namespace nuvex::orvo::xmldsig

// --- bytes, streamed ---------------------------------------------------------

namespace nuvex::orvo::xmldsig {

// The parser's events for a whole document are the nodes the DOM walk
// meets, in the same order: an element with its attributes (declarations
// included), text and CDATA, comments and processing instructions. Each is
// written as Canonicalizer::Impl writes its node, with every node in the
// set, so the rules below are the exclusive branch of that walk. The
// parser's texts live only for one event: the bindings keep copies.
struct ByteStreamCanonicalizer::Impl : public XMLDocumentHandler, public LexicalHandler {
    // The marks say how far to cut back the binding stacks, the kept URIs and the joined names
    // when the element closes.
    struct Frame {
        std::size_t scopeMark;
        std::size_t renderedMark;
        std::size_t textMark;
        std::size_t nameStart;
    };

    // The source does not take over the buffer, so the caller's bytes must stay valid until the
    // parse is done.
    Impl(std::string_view bytes, C14nParams p)
        : params(std::move(p)),
          source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), u"", false),
          maxDepth(xml::maxElementDepth()) {
        // The reader is given the address of this object. security is declared before reader, so
        // it is destroyed after it.
        security.setEntityExpansionLimit(10000);
        reader.reset(XMLReaderFactory::createXMLReader());
        reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
        reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(XMLUni::fgXercesDynamic, false);
        reader->setFeature(XMLUni::fgXercesSchema, false);
        reader->setFeature(XMLUni::fgXercesSchemaFullChecking, false);
        // Together with the next feature this keeps the parse to the given bytes: the external DTD
        // is not loaded and external entities are not fetched by default.
        reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
        reader->setProperty(XMLUni::fgXercesSecurityManager, &security);
        // The scanner of the document layer's parse.
        reader->setProperty(XMLUni::fgXercesScannerName, const_cast<XMLCh*>(XMLUni::fgDGXMLScanner));
        reader->setLexicalHandler(this);
        // This interface delivers the scanner's own events, with resolved URI ids and the
        // declarations among the attributes, which startElement depends on.
        reader->installAdvDocHandler(this);
    }

    // Marks the stream as failed before throwing, so a later step fails again at once and does not
    // resume a broken parse.
    [[noreturn]] void fail(const std::string& detail) {
        failed = true;
        Exception e(xml::Error::ParseFailed);
        if (!detail.empty()) e << SpecificErrorMessage(detail);
        ORVO_THROW(e << boost::throw_function("Document"));
    }

    // One step of the parse, every failure of it error 1.
    template <class F>
    bool step(F&& parse) {
        // A repeated call after a failure reports the same detail. DepthExceeded needs no handling
        // because startElement has set detail, which is tested after the catch blocks. Other
        // exceptions clear detail, and errors the parser counted without throwing are caught last.
        if (failed) fail(detail);
        bool more = false;
        try {
            more = parse();
        } catch (const DepthExceeded&) {
        } catch (...) {
            detail.clear();
            fail(detail);
        }
        if (!detail.empty()) fail(detail);
        if (reader->getErrorCount() != 0) fail({});
        return more;
    }

    // Adding to or cutting the end of a deque does not move the other elements, so views handed
    // out earlier stay valid. In a vector, growth would move short strings and leave those views
    // dangling.
    std::u16string_view keep(std::u16string_view text) {
        if (text.empty()) return {};
        return texts.emplace_back(text);
    }
    // Prefixes are keys of the binding stacks, which outlive every element:
    // they are kept for the whole parse (there are few).
    std::u16string_view prefixOf(std::u16string_view prefix) {
        if (prefix.empty()) return {};
        // Elements of an unordered_set keep their address when it grows, and a prefix seen before
        // returns the copy already held.
        return *prefixes.emplace(prefix).first;
    }

    // Same rule as in the DOM walk, with depth 0 standing for a child of the document.
    void documentLevel(bool leading) {
        if (depth == 0 && leading == afterDocumentElement) output += '\n';
    }

    // XMLDocumentHandler
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool) override {
        // White space outside the document element is not in the DOM.
        if (depth != 0) appendUtf8(output, std::u16string_view(chars, length), Escape::Text);
    }
    // Written like other text, so white space inside the document element is not lost when the
    // parser reports it through this call.
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool) override {
        if (depth != 0) appendUtf8(output, std::u16string_view(chars, length), Escape::Text);
    }
    void docComment(const XMLCh* const text) override {
        if (!params.withComments) return;
        documentLevel(true);
        output += "<!--";
        appendUtf8(output, view(text), Escape::None);
        output += "-->";
        documentLevel(false);
    }
    void docPI(const XMLCh* const target, const XMLCh* const data) override {
        documentLevel(true);
        output += "<?";
        appendUtf8(output, view(target), Escape::None);
        if (!view(data).empty()) {
            output += ' ';
            appendUtf8(output, view(data), Escape::None);
        }
        output += "?>";
        documentLevel(false);
    }
    void startEntityReference(const XMLEntityDecl&) override {}
    void endEntityReference(const XMLEntityDecl&) override {}
    void startDocument() override {}
    // Lets read tell a parse that reached the end of the document from one that stopped before it.
    void endDocument() override { ended = true; }
    void resetDocument() override {}
    // The document layer's DOM takes only the versions it knows; the
    // scanner lets any 1.x through.
    void XMLDecl(const XMLCh* const version, const XMLCh* const, const XMLCh* const,
                 const XMLCh* const) override {
        if (version == nullptr || *version == 0 || XMLString::equals(version, XMLUni::fgVersion1_0) ||
            XMLString::equals(version, XMLUni::fgVersion1_1))
            return;
        // Does not throw here: step finds the detail once the callback has returned and raises the
        // error.
        detail = "XML version \"" + ::nuvex::orvo::toUtf8(view(version)) + "\" is not supported";
    }

    // Does in one event what declare, chooseNamespaces and Impl::startElement do in the DOM walk.
    // Names and values are views into parser memory, valid during this call, so whatever goes onto
    // a stack is copied first.
    void startElement(const XMLElementDecl& decl, const unsigned int uriId, const XMLCh* const prefix,
                      const RefVectorOf<XMLAttr>& list, const XMLSize_t count, const bool isEmpty,
                      const bool) override {
        // Counted and tested before anything is pushed. With a limit of 3, the fourth nested
        // element throws.
        if (++depth > maxDepth) {
            detail = "elements nested deeper than " + std::to_string(maxDepth);
            throw DepthExceeded();
        }
        const Frame frame{scope.size(), rendered.size(), texts.size(), names.size()};
        const std::u16string_view elementPrefix = view(prefix);
        const std::u16string_view elementUri = view(reader->getURIText(uriId));
        // Names of open elements lie end to end in one buffer. With "a" open inside "p:r" it holds
        // "p:ra", and the frames start at 0 and 3.
        names += elementPrefix;
        if (!elementPrefix.empty()) names += u':';
        names += view(decl.getBaseName());
        frames.push_back(frame);

        // The declarations, then the bindings the names use (the parser
        // refuses undeclared prefixes, so these add nothing but the
        // default namespace's absence).
        attributes.clear();
        for (XMLSize_t i = 0; i < count; ++i) {
            const XMLAttr* a = list.elementAt(i);
            const std::u16string_view name = view(a->getQName());
            // Taking at most six characters also works for shorter names, which then just fail to
            // match "xmlns:".
            if (name == u"xmlns" || name.substr(0, 6) == u"xmlns:") {
                const std::u16string_view declared =
                    name == u"xmlns" ? std::u16string_view() : name.substr(6);
                if (declared == u"xml") continue;
                // The scope outlives this event, so both prefix and URI are stored as copies.
                scope.push(prefixOf(declared), keep(view(a->getValue())));
                continue;
            }
            attributes.push_back(
                {view(reader->getURIText(a->getURIId())), view(a->getName()), name, view(a->getValue()), {}});
        }
        bindUsed(elementPrefix, elementUri);
        for (const OutAttribute& a : attributes) {
            if (a.uri.empty() || a.uri == kXmlNamespace) continue;
            const std::size_t colon = a.name.find(u':');
            bindUsed(colon == std::u16string_view::npos ? std::u16string_view() : a.name.substr(0, colon),
                     a.uri);
        }

        namespaces.clear();
        // These candidates may point into parser memory, because the list is used up before this
        // event ends.
        namespaces.push_back({elementPrefix, elementUri});
        for (const OutAttribute& a : attributes) {
            if (a.uri.empty() || a.uri == kXmlNamespace) continue;
            const std::size_t colon = a.name.find(u':');
            if (colon != std::u16string_view::npos) namespaces.push_back({a.name.substr(0, colon), a.uri});
        }
        for (const std::u16string& p : params.inclusivePrefixes) {
            auto bound = scope.lookup(p);
            if (bound || p.empty()) namespaces.push_back({p, bound ? *bound : std::u16string_view()});
        }
        std::stable_sort(namespaces.begin(), namespaces.end(), [](const Binding& a, const Binding& b) {
            return compareCodePoints(a.prefix, b.prefix) < 0;
        });
        namespaces.erase(std::unique(namespaces.begin(), namespaces.end(),
                                     [](const Binding& a, const Binding& b) { return a.prefix == b.prefix; }),
                         namespaces.end());
        // Drops what an open ancestor has already written with the same URI. rendered does not yet
        // hold anything from this element.
        namespaces.erase(std::remove_if(namespaces.begin(), namespaces.end(),
                                        [this](const Binding& b) { return written(b); }),
                         namespaces.end());
        std::sort(attributes.begin(), attributes.end(), [](const OutAttribute& a, const OutAttribute& b) {
            const int byUri = compareCodePoints(a.uri, b.uri);
            return byUri != 0 ? byUri < 0 : compareCodePoints(a.local, b.local) < 0;
        });

        output += '<';
        // This element's name is the last in the buffer, so it runs from nameStart to the end.
        appendUtf8(output, std::u16string_view(names).substr(frame.nameStart), Escape::None);
        for (const Binding& b : namespaces) {
            if (b.prefix.empty()) {
                output += " xmlns=\"";
            } else {
                output += " xmlns:";
                appendUtf8(output, b.prefix, Escape::None);
                output += "=\"";
            }
            appendUtf8(output, b.uri, Escape::Attribute);
            output += '"';
            // Stores copies, as b may point into parser memory. They lie above the marks in frame
            // and go away in closeElement.
            rendered.push(prefixOf(b.prefix), keep(b.uri));
        }
        for (const OutAttribute& a : attributes) {
            output += ' ';
            appendUtf8(output, a.name, Escape::None);
            output += "=\"";
            appendUtf8(output, a.value, Escape::Attribute);
            output += '"';
        }
        output += '>';
        // The scanner sends no end event for an empty-element tag, so the element is closed here
        // and "<a/>" comes out as "<a></a>".
        if (isEmpty) closeElement();
    }
    void endElement(const XMLElementDecl&, const unsigned int, const bool, const XMLCh* const) override {
        closeElement();
    }
    // The name is written before it is cut from the buffer, and the bindings are taken back before
    // texts, whose strings they point into.
    void closeElement() {
        const Frame frame = frames.back();
        frames.pop_back();
        output += "</";
        appendUtf8(output, std::u16string_view(names).substr(frame.nameStart), Escape::None);
        output += '>';
        names.resize(frame.nameStart);
        scope.resize(frame.scopeMark);
        rendered.resize(frame.renderedMark);
        texts.resize(frame.textMark);
        // Reaching depth 0 means the document element has closed, which moves later line feeds in
        // front of comments and instructions.
        if (--depth == 0) afterDocumentElement = true;
    }

    // As in the DOM walk, but a new binding is stored as a copy so that it outlives the event.
    void bindUsed(std::u16string_view prefix, std::u16string_view uri) {
        if (prefix == u"xml") return;
        auto bound = scope.lookup(prefix);
        if (bound ? *bound != uri : !uri.empty()) scope.push(prefixOf(prefix), keep(uri));
    }

    bool written(const Binding& binding) const {
        auto uri = rendered.lookup(binding.prefix);
        if (binding.prefix.empty()) return binding.uri == (uri ? *uri : std::u16string_view());
        return uri && *uri == binding.uri;
    }

    // LexicalHandler: only the document type matters.
    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override { doctype = true; }
    void endDTD() override {}
    // The text already arrives through docComment; writing it here as well would output it twice.
    void comment(const XMLCh* const, const XMLSize_t) override {}
    void startCDATA() override {}
    void endCDATA() override {}
    void startEntity(const XMLCh* const) override {}
    void endEntity(const XMLCh* const) override {}

    // Carries nothing, since the message is in detail. It serves to get out of the scanner and is
    // caught in step.
    struct DepthExceeded {};

    C14nParams params;
    MemBufInputSource source;
    SecurityManager security;
    std::unique_ptr<SAX2XMLReader> reader;
    XMLPScanToken token;
    std::size_t maxDepth;
    bool begun = false;
    // The result of the last parser step: false once there is nothing further to parse.
    bool more = false;
    bool ended = false;
    bool doctype = false;
    bool failed = false;
    std::string detail;

    BindingStack scope;
    BindingStack rendered;
    std::deque<std::u16string> texts;  // the URIs the bindings point into
    std::unordered_set<std::u16string> prefixes;
    std::vector<Frame> frames;
    std::u16string names;  // the qualified names of the open elements
    std::size_t depth = 0;
    bool afterDocumentElement = false;
    std::vector<Binding> namespaces;
    std::vector<OutAttribute> attributes;
    // Collects what the events write during a step. read hands it over and empties it, so it holds
    // little more than one step's worth.
    std::string output;
};

ByteStreamCanonicalizer::ByteStreamCanonicalizer(std::string_view bytes, C14nParams params)
    : impl_(std::make_unique<Impl>(bytes, std::move(params))) {}

ByteStreamCanonicalizer::~ByteStreamCanonicalizer() = default;

// May be called repeatedly; the prolog is parsed once. False means a document type was met and the
// stream cannot be read. Comments and instructions of the prolog may already be waiting in output.
bool ByteStreamCanonicalizer::begin() {
    Impl& s = *impl_;
    if (s.begun) return !s.doctype;
    s.begun = true;
    // The prolog is read up to the document element: a document type, if
    // any, has been met.
    s.more = s.step([&] { return s.reader->parseFirst(s.source, s.token); });
    return !s.doctype;
}

bool ByteStreamCanonicalizer::read(std::string& out, std::size_t atLeast) {
    Impl& s = *impl_;
    // Starts the parse if the caller has not, and refuses a document with a document type.
    if (!begin())
        ORVO_THROW(Exception(std::make_error_code(std::errc::invalid_argument))
                   << boost::throw_function("ByteStreamCanonicalizer"));
    const std::size_t before = out.size();
    while (true) {
        // Moved before the size is tested, so that output from the prolog or from the last step is
        // not left behind.
        if (!s.output.empty()) {
            out += s.output;
            s.output.clear();
        }
        if (out.size() >= atLeast || !s.more) break;
        s.more = s.step([&] { return s.reader->parseNext(s.token); });
    }
    // A parse that stopped without the end-of-document event is an error, so a truncated input
    // does not pass as a complete result.
    if (!s.more && !s.ended) s.fail({});
    return out.size() != before;
}

std::string ByteStreamCanonicalizer::readAll() {
    std::string out;
    while (read(out, out.size() + (1u << 16))) {
    }
    return out;
}

// The streamed route covers only the exclusive method without a document type. Otherwise the bytes
// are parsed from their beginning into a DOM, even if the stream had already read the prolog.
std::string canonicalizeBytes(std::string_view bytes, const C14nParams& params) {
    if (params.method == C14nMethod::Exclusive) {
        ByteStreamCanonicalizer stream(bytes, params);
        if (stream.begin()) return stream.readAll();
    }
    // Held in a local variable so that the DOM stays alive until canonicalize has returned.
    const auto document = std::make_shared<xml::Document>(bytes.data(), bytes.size());
    return canonicalize(document->dom(), params);
}

}  // namespace nuvex::orvo::xmldsig

// The SMEV canonical form, which the SMEV transform hashes: every element and
// every namespaced attribute gets a generated prefix ("ns1", "ns2", ... in
// order of first need) declared where it is first needed; the input's own
// declarations, comments, processing instructions and white-space-only text
// are dropped; attributes come sorted; text and values are escaped by fixed
// rules, positional quirks included.
//
// Peers compute the same digest only when the output agrees byte for byte,
// so every byte written here is frozen. Both readers below write through one
// SmevFormWriter, so the rules exist once.
//
// SmevCanonicalization walks a DOM subtree; SmevStreamCanonicalization reads
// XML bytes with the same parser settings and turns the parser's events into
// the same nodes the DOM would hold, without building it. Each produces its
// output step by step as the reader pulls it, and belongs to one thread.
#pragma once

#include <xercesc/dom/DOMElement.hpp>
#include <xsec/canon/XSECCanon.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TXFMBase;

namespace nuvex::orvo::xmldsig {

// One input attribute or one generated namespace declaration. The texts are
// views: into the DOM, into the parser's buffers, or into the writer's own
// declarations, valid for one start tag.
struct SmevAttribute {
    std::optional<std::u16string_view> namespaceUri;
    std::u16string_view localName;
    std::u16string_view qualifiedName;
    std::u16string_view value;
};

// The namespace scopes, the prefix counter and the byte rules of the form.
class SmevFormWriter {
public:
    // Whether an input attribute is a namespace declaration (or anything
    // else whose name begins with "xmlns"): those are dropped.
    static bool isDeclaration(std::u16string_view qualifiedName);

    // Writes the start tag of an element in `namespaceUri` and opens its
    // scope. `attributes` holds the element's attributes without the
    // declarations; it is reordered.
    void startTag(std::string& out, std::u16string_view namespaceUri, std::u16string_view localName,
                  std::vector<SmevAttribute>& attributes);
    // The end tag of the innermost open element; closes its scope.
    void endTag(std::string& out);
    // One text node; false (nothing written) when it is white space only.
    bool text(std::string& out, std::u16string_view value);
    void cdata(std::string& out, std::u16string_view value);

private:
    struct Declaration {
        unsigned number;
        std::u16string uri;
    };
    struct Scope {
        std::size_t nameStart;  // into names_: the qualified name, UTF-8
        std::size_t declarationCount;
    };

    // The number of the prefix bound to `uri` in the open scopes, innermost
    // first; 0 when none is.
    unsigned find(std::u16string_view uri) const;

    std::vector<Declaration> declarations_;  // of all open scopes, outermost first
    std::vector<Scope> scopes_;
    std::string names_;  // the qualified names of the open elements, one after another
    unsigned prefixCounter_ = 0;
    // Scratch buffers reused for every start tag.
    std::vector<SmevAttribute> qualified_;
    std::vector<SmevAttribute> plain_;
    std::vector<unsigned> prefixes_;
};

class SmevCanonicalization : public XSECCanon {
public:
    // Whether the form of `element` walked here is the form of its
    // exclusive canonical bytes parsed again, so that a reference with both
    // transforms may skip the bytes: true when the subtree holds only
    // elements and text, no two texts side by side and no empty text, only
    // characters XML allows, namespace-aware names, no namespaced attribute
    // without a prefix, and every prefix bound, where the subtree or its
    // ancestors declare it, to the node's own namespace. Every parsed
    // document without comments, CDATA sections, processing instructions
    // or entity references in the subtree qualifies; trees edited in code
    // may not.
    static bool formIsCanonicalBytesForm(const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* element);

    // Over the whole document (the walk starts at the document node).
    explicit SmevCanonicalization(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document);
    // Over the subtree of `start`.
    SmevCanonicalization(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document,
                         XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* start);
    ~SmevCanonicalization() override;

    // Reads the whole canonical form (for tests and one-shot callers).
    std::string readAll();

protected:
    // One step of the walk: the text of one node, possibly empty. An element
    // without namespace is xmldsig error 5.
    XMLSize_t processNextNode() override;

private:
    void moveOn(XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* node);

    SmevFormWriter writer_;
    std::string output_;
    bool nodeDone_ = false;
    std::vector<XERCES_CPP_NAMESPACE_QUALIFIER DOMNode*> parents_;  // the nodes entered, outermost first
    std::vector<SmevAttribute> attributes_;
};

// The SMEV form of the XML bytes that a transformer produces, as the DOM of
// a parse of those bytes would give it: the parser (namespaces on, no
// external DTD, no validation, at most 1000 entity expansions, no external
// entities) reports elements, attributes, text, CDATA sections, comments,
// processing instructions and entity boundaries, and text is joined exactly
// where the DOM joins it into one node.
//
// Documents with a document type declaration (default attributes, entities,
// ignorable white space) are left to the DOM: begin() tells, and hands back
// the bytes read so far.
class SmevStreamCanonicalization {
public:
    // Reads from `input`, which must outlive this object.
    explicit SmevStreamCanonicalization(TXFMBase* input);
    ~SmevStreamCanonicalization();

    // Reads the prolog. False when the bytes declare a document type: the
    // caller parses them into a DOM, beginning with `consumed`.
    bool begin(std::string& consumed);
    // Up to `size` bytes of the form; 0 at the end. A parse failure is an
    // XSECException, an element without namespace xmldsig error 5, reported
    // only once the parser has read the rest without failing, as the DOM
    // path reports it.
    std::size_t read(unsigned char* buffer, std::size_t size);
    std::string readAll();

private:
    // One step of the parse: the form of the next piece of markup.
    void processNextNode();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nuvex::orvo::xmldsig

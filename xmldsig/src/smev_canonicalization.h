// The SMEV canonical form of a DOM subtree, which the SMEV transform hashes:
// every element and every namespaced attribute gets a generated prefix
// ("ns1", "ns2", ... in order of first need) declared where it is first
// needed; the input's own declarations, comments, processing instructions
// and white-space-only text are dropped; attributes come sorted; text and
// values are escaped by fixed rules, positional quirks included.
//
// Peers compute the same digest only when the output agrees byte for byte,
// so every byte written here is frozen.
//
// A canonicaliser only reads the DOM, produces its output step by step as
// the reader pulls it (one node's text at a time), and belongs to one
// thread.
#pragma once

#include <xercesc/dom/DOMElement.hpp>
#include <xsec/canon/XSECCanon.hpp>

#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::xmldsig {

// One input attribute or one generated namespace declaration.
struct SmevAttribute {
    std::optional<std::u16string> namespaceUri;
    std::u16string localName;
    std::u16string qualifiedName;
    std::u16string value;
};

class SmevCanonicalization : public XSECCanon {
public:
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
    struct Scope {
        std::string qualifiedName;  // UTF-8, as written in the start tag
        std::vector<SmevAttribute> declarations;
    };

    void startTag(const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* element, const XMLCh* namespaceUri);
    void text(const XMLCh* value);
    // The prefix of `namespaceUri` in the open scopes (innermost first, from
    // `fromScope` outwards), or a new one declared in the last scope.
    std::u16string prefixFor(const std::u16string& namespaceUri, std::size_t scopeCount, bool& isNew);
    void moveOn(XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* node);

    std::string output_;
    bool nodeDone_ = false;
    std::vector<Scope> scopes_;
    unsigned prefixCounter_ = 0;
};

}  // namespace nuvex::orvo::xmldsig

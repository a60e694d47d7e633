// The canonicaliser of this module as a step of the library's transform
// chains: the transformer that writes a node-set input as canonical bytes,
// the ds:Transform of the canonicalisation algorithms that appends it, the
// node sets of whole subtrees that the enveloped-signature transform and
// XPath Filter 2.0 hand it, and the canonical form of ds:SignedInfo that
// the signature value covers.
// References and ds:SignedInfo are canonicalised here and never by the
// library, whose canonicaliser differs from the recommendations on default
// namespace undeclarations.
#pragma once

#include "xmldsig/canonicalizer.h"

#include <xercesc/dom/DOM.hpp>
// These headers have no include guard: include them only through this one.
#include <xsec/dsig/DSIGTransformC14n.hpp>
#include <xsec/dsig/DSIGTransformEnvelope.hpp>
#include <xsec/transformers/TXFMBase.hpp>
#include <xsec/transformers/TXFMChain.hpp>

#include <memory>
#include <optional>
#include <string>

namespace nuvex::orvo::xml {
class Document;
}

namespace nuvex::orvo::xmldsig {

// A transformer whose output node set is a SubtreeSet, which the
// canonicaliser walks as such: no list of the document's nodes is built.
// The set of a later such transformer builds on the set of its input.
class TransformerSubtrees : public TXFMBase {
public:
    explicit TransformerSubtrees(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document) : TXFMBase(document) {}

    ioType getInputType() const override { return DOM_NODES; }
    ioType getOutputType() const override { return DOM_NODES; }
    nodeType getNodeType() const override { return DOM_NODE_XPATH_NODESET; }
    unsigned int readBytes(XMLByte* const, const unsigned int) override { return 0; }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* getDocument() const override { return mp_expansionDoc; }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* getFragmentNode() const override { return nullptr; }
    const XMLCh* getFragmentId() const override { return nullptr; }
    // The node list of a set made of subtrees is never built: a transform
    // that asks for it fails.
    XSECXPathNodeList& getXPathNodeList() override;

    // The output set, or null when the output is the node list instead.
    const SubtreeSet* subtrees() const { return subtrees_ ? &*subtrees_ : nullptr; }

protected:
    // The input's node set as subtrees: a whole document, an element's
    // subtree, or the set of an earlier TransformerSubtrees; nothing for a
    // listed node set.
    static std::optional<SubtreeSet> inputSubtrees(TXFMBase* input);

    std::optional<SubtreeSet> subtrees_;
};

// The enveloped-signature transform: its input less the subtree of the
// ds:Signature that holds the transform.
class TransformerEnveloped : public TransformerSubtrees {
public:
    TransformerEnveloped(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document,
                         const XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* transform);

    // Throws XSECException for a byte-stream or listed input, and for a
    // transform outside any ds:Signature.
    void setInput(TXFMBase* newInput) override;

private:
    const XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* transform_;
};

// The enveloped-signature ds:Transform, running TransformerEnveloped; the
// library reads and writes its element.
class DsigTransformEnveloped : public DSIGTransformEnvelope {
public:
    using DSIGTransformEnvelope::DSIGTransformEnvelope;
    void appendTransformer(TXFMChain* input) override;
};

class TransformerC14n : public TXFMBase {
public:
    TransformerC14n(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document, C14nParams params);
    ~TransformerC14n() override;

    // A byte-stream input is parsed first, with the document layer's bounds;
    // for exclusive canonicalisation of a document without a document type
    // it is streamed instead, with the same bounds and the same bytes out.
    void setInput(TXFMBase* newInput) override;
    ioType getInputType() const override { return DOM_NODES; }
    ioType getOutputType() const override { return BYTE_STREAM; }
    nodeType getNodeType() const override { return DOM_NODE_NONE; }
    unsigned int readBytes(XMLByte* const toFill, const unsigned int maxToFill) override;
    XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* getDocument() const override { return mp_expansionDoc; }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* getFragmentNode() const override { return nullptr; }
    const XMLCh* getFragmentId() const override { return nullptr; }

private:
    C14nParams params_;
    std::string bytes_;                                // a byte-stream input
    std::shared_ptr<xml::Document> parsed_;            // ... parsed
    std::unique_ptr<ByteStreamCanonicalizer> stream_;  // ... or streamed
    std::unique_ptr<Canonicalizer> canonicalizer_;
    std::string buffer_;
    std::size_t offset_ = 0;
};

// A canonicalisation ds:Transform; the library reads and writes its element.
class DsigTransformCanonical : public DSIGTransformC14n {
public:
    using DSIGTransformC14n::DSIGTransformC14n;
    void appendTransformer(TXFMChain* input) override;
};

// The canonical bytes of `signedInfo` by its ds:CanonicalizationMethod, as
// a chain for the signature algorithm handler. Throws XSECException for an
// unknown method.
std::unique_ptr<TXFMChain> signedInfoChain(XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* signedInfo);

}  // namespace nuvex::orvo::xmldsig

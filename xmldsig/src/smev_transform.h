// The SMEV transform ("urn://smev-gov-ru/xmldsig/transform") for
// XML-Security-C: the transform that references carry (DsigTransformSmev)
// and the transformer that runs in the library's chain (TransformerSmev)
// and produces the SMEV canonical form of its input.
//
// The stock library knows neither; the engine puts the transform into
// reference transform lists itself. A transform belongs to its reference's
// list, a transformer to its chain; both to one thread.
#pragma once

#include <xsec/dsig/DSIGTransform.hpp>
#include <xsec/transformers/TXFMBase.hpp>

#include <memory>

namespace nuvex::orvo::xmldsig {

class SmevCanonicalization;
class SmevStreamCanonicalization;

class DsigTransformSmev : public DSIGTransform {
public:
    // Without element, for signing: createBlankTransform makes it.
    explicit DsigTransformSmev(const XSECEnv* env);
    // Over the ds:Transform element of a loaded signature.
    DsigTransformSmev(const XSECEnv* env, XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* element);
    ~DsigTransformSmev() override;

    void appendTransformer(TXFMChain* input) override;
    // <ds:Transform Algorithm="urn://smev-gov-ru/xmldsig/transform"/> with the
    // environment's signature prefix; not yet placed anywhere.
    XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* createBlankTransform(
        XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document) override;
    // The transform has no parameters.
    void load() override {}
};

class TransformerSmev : public TXFMBase {
public:
    explicit TransformerSmev(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document);
    ~TransformerSmev() override;

    // Bytes are parsed anew (no external DTD or entities, no validation) and
    // canonicalised as they are read; only bytes with a document type
    // declaration are parsed into a DOM first, by the document layer with
    // its bounds on what entities expand to and on depth. A
    // node input is canonicalised from its document or fragment node. A node
    // set of another kind: XSECException type 9.
    void setInput(TXFMBase* newInput) override;
    ioType getInputType() const override { return BYTE_STREAM; }
    ioType getOutputType() const override { return BYTE_STREAM; }
    nodeType getNodeType() const override { return DOM_NODE_DOCUMENT_NODE; }
    void stripComments() override {}
    unsigned int readBytes(XMLByte* const toFill, const unsigned int maxToFill) override;
    XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* getDocument() const override { return mp_expansionDoc; }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* getFragmentNode() const override { return nullptr; }
    const XMLCh* getFragmentId() const override { return nullptr; }

private:
    std::unique_ptr<SmevStreamCanonicalization> stream_;
    std::shared_ptr<SmevCanonicalization> canonicalization_;
    SmevCanonicalization* reader_ = nullptr;
};

}  // namespace nuvex::orvo::xmldsig

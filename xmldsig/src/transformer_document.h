// A transformer at the head of a chain that holds a document parsed for it
// and offers it as a whole-document node set. It owns the document.
#pragma once

#include <xercesc/dom/DOMDocument.hpp>
#include <xsec/transformers/TXFMBase.hpp>

namespace nuvex::orvo::xmldsig {

class TransformerDocument : public TXFMBase {
public:
    TransformerDocument(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* owner,
                        XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* parsed)
        : TXFMBase(owner), parsed_(parsed) {}
    ~TransformerDocument() override {
        if (parsed_ != nullptr) parsed_->release();
    }

    void setInput(TXFMBase* newInput) override { input = newInput; }
    ioType getInputType() const override { return NONE; }
    ioType getOutputType() const override { return DOM_NODES; }
    nodeType getNodeType() const override { return DOM_NODE_DOCUMENT; }
    unsigned int readBytes(XMLByte* const, const unsigned int) override { return 0; }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* getDocument() const override { return parsed_; }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* getFragmentNode() const override { return parsed_; }
    const XMLCh* getFragmentId() const override { return nullptr; }

private:
    XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* parsed_;
};

}  // namespace nuvex::orvo::xmldsig

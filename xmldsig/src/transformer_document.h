// A transformer at the head of a chain that holds a document parsed for it
// and offers it as a whole-document node set. It keeps the document alive.
#pragma once

#include "xml_document/document.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xsec/transformers/TXFMBase.hpp>

#include <memory>
#include <utility>

namespace nuvex::orvo::xmldsig {

class TransformerDocument : public TXFMBase {
public:
    TransformerDocument(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* owner,
                        std::shared_ptr<xml::Document> parsed)
        : TXFMBase(owner), parsed_(std::move(parsed)) {}

    void setInput(TXFMBase* newInput) override { input = newInput; }
    ioType getInputType() const override { return NONE; }
    ioType getOutputType() const override { return DOM_NODES; }
    nodeType getNodeType() const override { return DOM_NODE_DOCUMENT; }
    unsigned int readBytes(XMLByte* const, const unsigned int) override { return 0; }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* getDocument() const override { return parsed_->dom(); }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* getFragmentNode() const override { return parsed_->dom(); }
    const XMLCh* getFragmentId() const override { return nullptr; }

private:
    std::shared_ptr<xml::Document> parsed_;
};

}  // namespace nuvex::orvo::xmldsig

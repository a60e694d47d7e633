// XPath Filter 2.0 over a node-set input, with Xalan-C evaluating the
// filter expressions: each expression is evaluated with the document's root
// as context node and the namespace declarations in scope at its dsig-xpath
// element; its nodes and their subtrees are intersected with, subtracted
// from or joined to the filter set in order, and the output is the input
// node set within the filter set. The function here() is not offered.
#pragma once

#include <xercesc/dom/DOM.hpp>
#include <xsec/transformers/TXFMBase.hpp>

#include <vector>

namespace nuvex::orvo::xmldsig {

inline constexpr char16_t kXPathFilter2Namespace[] = u"http://www.w3.org/2002/06/xmldsig-filter2";

class TransformerXPathFilter : public TXFMBase {
public:
    TransformerXPathFilter(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document,
                           std::vector<const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement*> filters);

    // Throws XSECException for a byte-stream input, an unknown Filter value
    // or an expression that does not evaluate to a node set.
    void setInput(TXFMBase* newInput) override;
    ioType getInputType() const override { return DOM_NODES; }
    ioType getOutputType() const override { return DOM_NODES; }
    nodeType getNodeType() const override { return DOM_NODE_XPATH_NODESET; }
    unsigned int readBytes(XMLByte* const, const unsigned int) override { return 0; }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* getDocument() const override { return mp_expansionDoc; }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* getFragmentNode() const override { return nullptr; }
    const XMLCh* getFragmentId() const override { return nullptr; }

private:
    std::vector<const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement*> filters_;
};

}  // namespace nuvex::orvo::xmldsig

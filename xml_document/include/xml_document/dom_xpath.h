// XPath 1.0 over a Xerces DOM document that no xml::Document holds (the
// signature engine's documents), evaluated by the document layer's Xalan-C
// context. The context is built once, when the object is made, and must not
// outlive the document or see it change.
//
// One object serves one thread.
#pragma once

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include <memory>
#include <vector>

namespace nuvex::orvo::xml {

struct XpathContext;
struct XpathContextDeleter {
    void operator()(XpathContext* context) const;
};

class DomXpath {
public:
    explicit DomXpath(const xercesc::DOMDocument* document);
    ~DomXpath();
    DomXpath(const DomXpath&) = delete;
    DomXpath& operator=(const DomXpath&) = delete;

    // The nodes of the node-set result of `expression`, evaluated with the
    // document node as context node and prefixes resolved by the namespace
    // declarations in scope at `namespaceScope`; the document node itself
    // comes back as the DOM document. A failure of the engine or a result
    // that is not a node set: error 3 of "xml" from "evaluate", the engine's
    // text as SpecificErrorMessage.
    std::vector<const xercesc::DOMNode*> selectNodes(const XMLCh* expression,
                                                     const xercesc::DOMElement* namespaceScope);

private:
    const xercesc::DOMDocument* document_;
    std::unique_ptr<XpathContext, XpathContextDeleter> context_;
};

}  // namespace nuvex::orvo::xml

// The tree the XPath engine walks: a read-only Xalan DOM over a Xerces DOM
// document, built whole in one walk, every node indexed in document order.
//
// Xalan's own wrapper of a Xerces DOM answers every name and value through a
// string pool of a hundred-odd buckets that keeps each distinct text it
// has handed out, so on a large document each name test and each value
// comparison scans thousands of pooled strings. Here names are shared per
// distinct DOM name and values are copied once, on first use, into the
// node; the engine sees the same nodes in the same order with the same
// names and values.
//
// The tree reads the DOM it was built from and must not outlive it or see
// its structure change (the document layer rebuilds it after a change).
// Values are read when first asked for. The document type node is not in
// the tree (XPath's data model has none); entity reference nodes are, with
// their children, as the DOM has them.
//
// One thread at a time.
#pragma once

#include <xalanc/XalanDOM/XalanDocument.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include <memory>

namespace nuvex::orvo::xml {

class XpathTree : public xalanc::XalanDocument {
public:
    explicit XpathTree(const xercesc::DOMDocument* document);
    ~XpathTree() override;
    XpathTree(const XpathTree&) = delete;
    XpathTree& operator=(const XpathTree&) = delete;

    const xercesc::DOMDocument* dom() const { return document_; }

    // The tree's node of a DOM node of the document (attributes included),
    // or null for a node that is not in the tree.
    xalanc::XalanNode* toXalan(const xercesc::DOMNode* node) const;
    // The DOM node of a node of this tree.
    static const xercesc::DOMNode* toDom(const xalanc::XalanNode* node);

    // XalanNode
    const xalanc::XalanDOMString& getNodeName() const override;
    const xalanc::XalanDOMString& getNodeValue() const override;
    NodeType getNodeType() const override { return DOCUMENT_NODE; }
    xalanc::XalanNode* getParentNode() const override { return nullptr; }
    const xalanc::XalanNodeList* getChildNodes() const override;
    xalanc::XalanNode* getFirstChild() const override;
    xalanc::XalanNode* getLastChild() const override;
    xalanc::XalanNode* getPreviousSibling() const override { return nullptr; }
    xalanc::XalanNode* getNextSibling() const override { return nullptr; }
    const xalanc::XalanNamedNodeMap* getAttributes() const override { return nullptr; }
    xalanc::XalanDocument* getOwnerDocument() const override { return nullptr; }
    const xalanc::XalanDOMString& getNamespaceURI() const override;
    const xalanc::XalanDOMString& getPrefix() const override;
    const xalanc::XalanDOMString& getLocalName() const override;
    bool isIndexed() const override { return true; }
    IndexType getIndex() const override { return 0; }

    // XalanDocument
    xalanc::XalanElement* getDocumentElement() const override;
    xalanc::XalanElement* getElementById(const xalanc::XalanDOMString& id) const override;

    struct Impl;

private:
    const xercesc::DOMDocument* document_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nuvex::orvo::xml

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
// its structure change (the document layer rebuilds it after a change). It
// is built by a walk of the finished DOM, or by the DOM's parser as it goes
// (Builder).
// Values are read when first asked for.
//
// A tree may also be read straight from a document's bytes, for a caller
// that only queries them: the parser's events give the nodes the DOM parser
// would make from them (text split by nothing but markup, CDATA sections of
// their own, the declarations as attributes), with the same names, values
// and order, and no DOM. Such a tree has no DOM nodes (toDom gives null,
// dom() is null). The document type node is not in
// the tree (XPath's data model has none); entity reference nodes are, with
// their children, as the DOM has them.
//
// One thread at a time.
#pragma once

#include <xalanc/XalanDOM/XalanDocument.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include <cstddef>
#include <memory>

namespace nuvex::orvo::xml {

class XpathTree : public xalanc::XalanDocument {
public:
    explicit XpathTree(const xercesc::DOMDocument* document);

    // Thrown by the constructor from bytes for a document with a document
    // type, whose entities, ID attributes and defaults only the DOM parser
    // gives: the caller parses it to a DOM.
    struct HasDocumentType {};
    // Parses `length` bytes at `data` with the document layer's parser
    // settings and bounds (see Document). Failures: whatever the parse
    // throws (InputBoundExceeded, the parser's own exceptions), or
    // ParseError for a document the parser reported errors in.
    struct ParseError {};
    XpathTree(const char* data, std::size_t length);
    ~XpathTree() override;
    XpathTree(const XpathTree&) = delete;
    XpathTree& operator=(const XpathTree&) = delete;

    const xercesc::DOMDocument* dom() const { return document_; }

    // The tree of a DOM made node by node as its parser makes the DOM, in
    // place of the walk of the finished DOM: the same nodes, names, order
    // and indices. Each node is told once it is linked into the DOM, an
    // element with its attributes; the text of a text node may still grow
    // (values are read when first asked for).
    class Builder {
    public:
        explicit Builder(const xercesc::DOMDocument* document);
        ~Builder();
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;

        // An element: the nodes told until its endElement are its content.
        void startElement(const xercesc::DOMElement* element);
        void endElement();
        // A text, CDATA section, comment or processing instruction.
        void leaf(const xercesc::DOMNode* node);
        // The tree, once the parse has ended.
        std::unique_ptr<XpathTree> finish();

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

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
    struct Unbuilt {};
    XpathTree(const xercesc::DOMDocument* document, Unbuilt);

    const xercesc::DOMDocument* document_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nuvex::orvo::xml

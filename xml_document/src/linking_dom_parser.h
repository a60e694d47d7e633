// The DOM parser under every parse of the document layer: Xerces' own
// parser, with the nodes of a document without a document type linked into
// the tree here.
//
// The library's handler links each new node through its DOM casts, which
// are dynamic_casts across to its implementation mixins; with this C++
// runtime each of those compares type names with strcmp, and on a document
// of text and small elements they were two thirds of the parse. Here the
// same nodes are made by the same factory calls and linked through the
// fields of the implementation classes (the parser knows each node's type,
// it has just made it): the same tree, the same flags, the same order, a
// third of the instructions.
//
// A document with a document type (entity reference nodes, default and ID
// attributes), a namespace-unaware parse, schema type information and
// XInclude are left to the library's handler whole, but for the attributes
// of an element with declared ones and the defaults the document type
// declares: the library puts each of those in its map by a linear search,
// and builds an element's defaults again at each attribute-list
// declaration of it. Here each map is made by one merge, the defaults of
// each element once, after the internal subset, with the same result.
//
// Asked to, the parse also makes the XPath engine's tree of the document
// (xpath_tree.h) as it makes the DOM, node by node, so that the first query
// does not walk the whole DOM for it. A document of which the library's
// handler makes more than the document element and the comments and
// processing instructions around it (a document with a document type above
// all) gets no tree from the parse.
//
// One parse at a time, like its base.
#pragma once

#include "element_names.h"
#include "xpath_tree.h"

#include <xercesc/dom/impl/DOMAttrImpl.hpp>
#include <xercesc/framework/XMLEntityDecl.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLString.hpp>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace nuvex::orvo::xml {

class LinkingDomParser : public xercesc::XercesDOMParser {
public:
    LinkingDomParser();

    void startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId,
                      const XMLCh* const elemPrefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList,
                      const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override;
    void endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override;
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override;
    void docComment(const XMLCh* const comment) override;
    void docPI(const XMLCh* const target, const XMLCh* const data) override;
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length,
                             const bool cdataSection) override;
    void startEntityReference(const xercesc::XMLEntityDecl& entDecl) override;
    void endEntityReference(const xercesc::XMLEntityDecl& entDecl) override;
    void startDocument() override;
    void endDocument() override;
    void endAttList(const xercesc::DTDElementDecl& elemDecl) override;
    void endIntSubset() override;

    // The names of the elements this parse made (see ElementNames).
    std::shared_ptr<ElementNames> takeElementNames() { return std::move(names_); }

    // Whether the parses from here on make the XPath tree too.
    void setBuildsXpathTree(bool builds) { buildsXpathTree_ = builds; }
    // The XPath tree of the document this parse made, or null when it made
    // none (see above). Only after a parse without errors.
    std::unique_ptr<XpathTree> takeXpathTree();

private:
    // Whether the current node is linked here: no document type, an element
    // as the current parent, and none of the library's extras on.
    bool linksHere() const;

    // The character data of a text node not made yet: the scanner reports
    // a text in pieces (each reference on its own), and a node made from
    // the first piece grows by copies that its document's heap never takes
    // back. The node is made whole when the next other event comes.
    void flushText();

    // A text or CDATA node made whole here, with room for its data alone:
    // the library gives each character data node 15 characters more for the
    // pieces its own handler appends: 14 MiB of the 196 MiB tree of a
    // 20 MiB document of short records.
    xercesc::DOMNode* wholeText(const XMLCh* text, XMLSize_t length, bool cdataSection);

    // Puts a start tag's attributes on an element made with none (all of
    // them undeclared, CDATA), as the library's handler would.
    void putAttributes(xercesc::DOMElement* element, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList,
                       XMLSize_t attrCount);

    // Makes an element whose declaration has attributes as the library's
    // handler does, its maps made here, and makes it current.
    void startDeclaredElement(const xercesc::XMLElementDecl& elemDecl, unsigned int urlId,
                              const XMLCh* elemPrefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList,
                              XMLSize_t attrCount, bool isEmpty, bool isRoot);
    // A start tag's element, as the library's handler names it, with no
    // attributes but the document type's defaults.
    xercesc::DOMElement* makeElement(const xercesc::XMLElementDecl& elemDecl, unsigned int urlId,
                                     const XMLCh* elemPrefix);
    // One attribute of a start tag, its value its one text child, not put
    // in any map yet.
    xercesc::DOMAttrImpl* makeAttribute(xercesc::DOMElement* element, const xercesc::XMLAttr& given);

    // The document type's default attributes of each element with an
    // attribute-list declaration, made once (see above).
    void makeDeclaredDefaults();

    // The document keeps one copy of each name in a table of a fixed 257
    // chains, which a document of many different names makes long: every
    // so many names asked for, the table is made larger when its chains
    // are. `names` (at most) are about to be asked for.
    void namesAskedFor(std::size_t names);

    // What the library's handler made below the document element, or
    // anything but the document element and comments or processing
    // instructions around it, leaves the document without a tree from the
    // parse; `before` is the document's last child before the handler ran.
    bool keepsXpathTree() const;
    void xpathTreeAfterLibrary(xercesc::DOMNode* before);

    std::shared_ptr<ElementNames> names_;
    bool buildsXpathTree_ = false;
    std::unique_ptr<XpathTree::Builder> xpath_;
    // The library's handler is making an element: an empty one it ends
    // itself, through endElement, before the element is told to xpath_.
    bool libraryStartsElement_ = false;
    bool libraryEndedElement_ = false;
    std::u16string qualifiedName_;  // scratch for prefix:localName
    std::size_t namesUnchecked_ = 0;
    std::u16string pendingText_;
    bool textPending_ = false;
    // The elements whose attribute lists ended, in the order of the first
    // end of each, with their count of attributes at each end.
    struct AttributeListEnds {
        const xercesc::DTDElementDecl* element;
        std::vector<XMLSize_t> counts;
    };
    std::vector<AttributeListEnds> attributeLists_;
    std::unordered_map<const xercesc::DTDElementDecl*, std::size_t> attributeListPlaces_;
};

}  // namespace nuvex::orvo::xml

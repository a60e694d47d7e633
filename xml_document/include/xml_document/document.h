// xml::Document and xml::Element: the XML document layer over the Xerces-C DOM.
//
// A Document owns one DOM tree and lives only in a std::shared_ptr (make it
// with std::make_shared or Document::create): elements it hands out hold a
// shared pointer to it, taken from its weak self reference, so a tree stays
// alive as long as any of its elements does. A Document that is not owned by
// a shared pointer cannot hand out elements (std::bad_weak_ptr).
//
// Names and texts cross this interface as UTF-8; the DOM's own texts are
// UTF-16 (XMLCh is char16_t).
//
// Parsing treats its input as hostile: no external entity or external DTD is
// ever read or fetched, a DOCTYPE that names an external subset is refused,
// and entity expansion is bounded, so such documents fail with error 1 of
// "xml" instead of reading a file or exhausting memory.
//
// The document caches an XPath context (see evaluate). Every change made
// through Document or Element drops it; code that changes the DOM directly
// (through Element::domElement) calls resetXpathContext afterwards.
//
// A document parsed for XPath (ParseOptions::forXpath) has no DOM tree until
// something needs one: it keeps the bytes it parsed and makes the tree from
// them then, and from there on it is like any other parsed document.
//
// No locks: a document and its elements are used by one thread at a time.
// The XML libraries must be started first (DocumentFactory::GlobalInitializer).
#pragma once

#include "xml_document/dom_xpath.h"
#include "xml_document/xml_string.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::xml {

class Document;
class ElementNames;
class XpathTree;

// Elements may nest this deep in a document that is parsed or printed.
// Real documents stay below a hundred. The libraries' serializer, DOM
// copies and transformers recurse on the tree, on the stack of whatever
// runs them, a workflow's coroutine included; the default keeps that well
// inside a coroutine's stack. The setting is read when a parse or print
// starts and may be changed from any thread (the service sets it once, at
// start).
inline constexpr std::size_t kDefaultMaxElementDepth = 1000;
void setMaxElementDepth(std::size_t depth);
std::size_t maxElementDepth();

// One node of a document's tree together with a shared pointer to its
// document. `domElement` is the element; `domNode` is the node itself. They
// are the same except for the text nodes that XPath selections hand out,
// whose `domElement` is null: on such a value only textContent, parent and
// path are meaningful, and the element-only operations throw
// std::logic_error.
class Element {
public:
    Element(xercesc::DOMNode* domNode, std::shared_ptr<Document> document);

    // The DOM nodes, for code that works on the DOM itself; such code calls
    // Document::resetXpathContext after it changes the tree.
    xercesc::DOMElement* domElement() const { return element_; }
    xercesc::DOMNode* domNode() const { return node_; }

    const std::shared_ptr<Document>& document() const { return document_; }

    // The tag name as written (prefix included).
    std::string tagName() const;
    // Descendant elements by the DOM's rules ("*" matches any); never the
    // element itself.
    std::vector<Element> getElementsByTagName(std::string_view name) const;
    std::vector<Element> getElementsByTagNameNS(std::string_view namespaceUri,
                                                std::string_view localName) const;
    std::vector<Element> children() const;
    // Child elements whose tag name equals `tagName` exactly (case and prefix).
    std::vector<Element> childrenByTagName(std::string_view tagName) const;
    std::vector<Element> childrenIf(std::string_view tagName) const { return childrenByTagName(tagName); }
    // Empty for the document element.
    std::optional<Element> parent() const;
    std::optional<Element> firstChildElement() const;
    std::optional<Element> nextSiblingElement() const;

    // "" when absent.
    std::string getAttribute(std::string_view name) const;
    bool hasAttribute(std::string_view name) const;
    void setAttribute(std::string_view name, std::string_view value);
    void setAttributeNS(std::string_view namespaceUri, std::string_view qualifiedName,
                        std::string_view value);
    // Sets the attribute `localName` in the namespace and, when `prefix` is
    // not empty, gives the attribute node that prefix.
    void setPrefixedAttributeNS(std::string_view namespaceUri, std::string_view prefix,
                                std::string_view localName, std::string_view value);

    // All text of the node and its descendants.
    std::string textContent() const;
    // Replaces all children with one text node. Drops the XPath context.
    void setTextContent(std::string_view text);
    void setTextContent(std::u16string_view text);

    // Appends `child` (an element of this document) as the last child.
    void appendChild(const Element& child);
    // Inserts `child` right after `reference` (a child of this element), or at
    // the end without one. DOM errors pass through unchanged.
    void insertAfter(const Element& child, const std::optional<Element>& reference = std::nullopt);
    // Deep-copies an element of another document and appends the copy as the
    // last child. The same document: Exception(std::errc::invalid_argument)
    // from "import". Does not drop the XPath context.
    void import(const Element& other);

    // Tag names from the document element down to this node, joined by "/".
    std::string path() const;

private:
    xercesc::DOMElement* element(const char* operation) const;

    xercesc::DOMElement* element_ = nullptr;
    xercesc::DOMNode* node_ = nullptr;
    std::shared_ptr<Document> document_;
};

// What print writes and where.
struct PrintOptions {
    PrintOptions();

    const xercesc::DOMDocument* document = nullptr;
    bool prettyPrint = false;
    bool xmlDeclaration = true;
    std::optional<std::u16string> encoding;  // absent: UTF-8
    std::unique_ptr<xercesc::MemBufFormatTarget> target;
};

// Serialises the whole document node into options.target and returns a view
// of the target's bytes, valid until the target changes. Failure: error 2
// from "print".
std::string_view print(PrintOptions& options);
// The same print into the file at `path` (created, or emptied first),
// written a block at a time as the print goes, so that the printed
// document is not held in memory beside its tree (what only the library's
// serializer writes is still printed whole first; options.target is used
// only then). Failure to print: error 2 from "print", with the file holding
// part of the print; the file's own failures: the stream library's.
void printToFile(PrintOptions& options, const std::filesystem::path& path);

// How a parse reads a document.
struct ParseOptions {
    // For a caller that mostly evaluates XPath over the document: the parse
    // makes the XPath engine's tree of it alone, which answers evaluate
    // without a context element, and keeps a copy of the bytes it read.
    // The DOM tree is made from that copy only when something needs it
    // (dom, root, toBytes, an edit, selectNodes and the selections of
    // elements, which hand out its nodes), which then parses the bytes a
    // second time. Every answer and every error is the one of a document
    // parsed without the option; a parse error is thrown by the
    // constructor. A document with a document type is parsed to its DOM at
    // once.
    bool forXpath = false;
};

class Document : public std::enable_shared_from_this<Document> {
public:
    // Parses `length` bytes at `data`, read in place. Empty input, input that
    // is not well-formed XML, a hostile construct (see above) or no document
    // element: error 1 from "Document".
    Document(const char* data, std::size_t length, const ParseOptions& options = {});
    // Parses the file at `path` as the same bytes would parse (the same
    // tree, the same errors), read as the parse goes rather than whole
    // first. A file that does not open, is a folder or fails to read: error
    // 1 from "Document" with the path and the system's reason as
    // SpecificErrorMessage and the path as boost::errinfo_file_name.
    explicit Document(const std::filesystem::path& path, const ParseOptions& options = {});
    // Takes ownership of a DOM document that has a document element.
    explicit Document(xercesc::DOMDocument* document);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // A new document with one empty root element of that qualified name, no
    // namespace and no document type. The DOM refuses an invalid name with its
    // own error.
    static std::shared_ptr<Document> create(std::string_view rootName);

    // The DOM tree, made first if the document has none yet (see
    // ParseOptions::forXpath: that parse of bytes already parsed once fails
    // only as memory does); stays the same for the document's life.
    xercesc::DOMDocument* dom() const {
        if (document_ == nullptr && !unparsed_.empty()) makeDom(false);
        return document_;
    }

    // The document printed with the XML declaration on, in the encoding of
    // `encodingCode` (encodingNames()); an unknown code throws
    // Exception(std::errc::invalid_argument) from "toBytes".
    std::vector<char> toBytes(int encodingCode, bool prettyPrint) const;

    std::shared_ptr<Element> root();
    Element createElement(std::string_view tagName);
    Element createElementNS(std::string_view namespaceUri, std::string_view qualifiedName);
    // An element of this document's tree, for example one that other code
    // has just inserted. Drops the XPath context.
    Element wrap(xercesc::DOMElement* element);

    // XPath 1.0 over this document; `context` is an element of this document
    // or null for the document node. Prefixes resolve against the namespace
    // declarations of the document itself. Evaluation failures: error 3 from
    // "evaluate", the engine's text as SpecificErrorMessage.
    //
    // evaluate: a boolean or string result gives its string value; a node set
    // gives each node's DOM value ("" for elements); any other result type
    // throws std::runtime_error("xpath:" + expression + " unknown result type").
    std::vector<std::string> evaluate(const Element* context, std::string_view expression);
    std::vector<std::string> evaluate(std::string_view expression) { return evaluate(nullptr, expression); }
    // The element and text nodes of a node-set result, in node-set order;
    // other nodes are skipped. A result that is not a node set: error 3.
    std::vector<xercesc::DOMNode*> selectNodes(const Element* context, std::string_view expression);
    std::vector<Element> selectElements(const Element* context, std::string_view expression);
    std::vector<Element> selectElements(std::string_view expression) {
        return selectElements(nullptr, expression);
    }
    std::vector<std::shared_ptr<Element>> selectElementPtrs(const Element* context,
                                                            std::string_view expression);

    // Drops the cached XPath context; the next query builds a fresh one.
    void resetXpathContext();

private:
    friend class Element;
    XpathContext& xpathContext();
    // Takes what a parse made: the document, its element names and the
    // XPath tree it made (null: none); releases the document if that fails.
    void adoptParse(xercesc::DOMDocument* document, std::shared_ptr<ElementNames> names,
                    std::unique_ptr<XpathTree> tree) const;
    // The context over a tree the parse made (null: none).
    void adoptXpathTree(std::unique_ptr<XpathTree> tree) const;
    // The parse of `bytes` for XPath: the context over the tree read from
    // them, kept with them; a document with a document type is parsed to
    // its DOM instead. Parse failures: as the constructors'.
    void readForXpath(std::vector<char> bytes);
    // Parses the kept bytes to the DOM, with the XPath tree made as it goes
    // when `forQuery`, and lets the bytes go.
    void makeDom(bool forQuery) const;
    // The parse's element names while the tree is as the parse left it and
    // has no document type; null otherwise.
    const ElementNames* parsedNames() const;

    // Until the DOM is made (ParseOptions::forXpath) it is null and the
    // bytes it will be made from are kept; making it changes no answer, so
    // the members that take part are mutable.
    mutable xercesc::DOMDocument* document_ = nullptr;
    mutable std::vector<char> unparsed_;
    mutable std::unique_ptr<XpathContext, XpathContextDeleter> xpathContext_;
    mutable std::shared_ptr<const ElementNames> parsedNames_;
    mutable int parsedChanges_ = 0;
};

// What std::make_shared<Document>(data, length)->evaluate(expression) gives
// (the same texts, the same errors), for a caller that only queries the
// bytes once: a document without a document type goes from the parser
// straight into the XPath engine's tree, without a DOM, several times faster
// on a large document, and without the copy of the bytes a document read
// for XPath keeps. One with a document type is parsed to a DOM.
std::vector<std::string> evaluateBytes(const char* data, std::size_t length, std::string_view expression);

}  // namespace nuvex::orvo::xml

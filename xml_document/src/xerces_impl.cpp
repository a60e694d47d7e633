#include "element_names.h"
#include "file_input.h"
#include "hostile_input.h"
#include "utf8_print.h"

#include "utils/exception.h"
#include "utils/text.h"
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/xml_name.h"
#include "xml_document/xml_string.h"

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocumentType.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xml {
namespace {

// The element descendants of `root` that `matches` accepts, in document
// order and entering every node with children, as the DOM's
// getElementsByTagName lists them. Walked here with the open nodes kept:
// the DOM's list climbs back through getParentNode, a dynamic_cast per
// node, and counting it walks the whole tree.
template <class Matches>
std::vector<Element> descendantsMatching(DOMNode* root, const std::shared_ptr<Document>& document,
                                         const Matches& matches) {
    std::vector<Element> result;
    std::vector<DOMNode*> open{root};
    DOMNode* node = root->getFirstChild();
    for (;;) {
        if (node != nullptr) {
            if (node->getNodeType() == DOMNode::ELEMENT_NODE && matches(static_cast<DOMElement*>(node)))
                result.emplace_back(node, document);
            if (DOMNode* child = node->getFirstChild()) {
                open.push_back(node);
                node = child;
            } else {
                node = node->getNextSibling();
            }
            continue;
        }
        // The children of the innermost open node are done.
        DOMNode* done = open.back();
        open.pop_back();
        if (open.empty()) return result;
        node = done->getNextSibling();
    }
}

// What the parse's name counts tell of the elements below the document
// element that `count` counts and `matches` accepts: none, or the one;
// nothing when only a walk can tell (several, or not from the document
// element, or no counts).
template <class Count, class Matches>
std::optional<std::vector<Element>> fromParsedNames(DOMElement* self,
                                                    const std::shared_ptr<Document>& document,
                                                    const ElementNames* names, const Count& count,
                                                    const Matches& matches) {
    if (names == nullptr || self == nullptr || self != document->dom()->getDocumentElement())
        return std::nullopt;
    const ElementNames::Found found = count(*names);
    // The document element is no descendant of itself.
    const bool selfMatches = matches(self);
    const std::size_t below = found.count - (selfMatches ? 1 : 0);
    if (below == 0) return std::vector<Element>{};
    if (below == 1 && !selfMatches) return std::vector<Element>{Element(found.first, document)};
    return std::nullopt;
}

DOMImplementation* implementation(const XMLCh* features) {
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(features);
    if (impl == nullptr) throw std::runtime_error("no DOM implementation");
    return impl;
}

// The depth of the deepest node below `root` (root itself: 1), without
// recursion. The open nodes are kept here rather than climbed back to:
// the DOM answers getParentNode through a dynamic_cast, a sixth of a
// document's print.
std::size_t treeDepth(const DOMNode* root) {
    std::vector<const DOMNode*> open{root};
    std::size_t deepest = 1;
    const DOMNode* node = root->getFirstChild();
    for (;;) {
        if (node != nullptr) {
            open.push_back(node);
            deepest = std::max(deepest, open.size());
            node = node->getFirstChild();
            continue;
        }
        // The children of the innermost open node are done.
        const DOMNode* done = open.back();
        open.pop_back();
        if (open.empty()) return deepest;
        node = done->getNextSibling();
    }
}

std::atomic<std::size_t> gMaxElementDepth{kDefaultMaxElementDepth};

}  // namespace

// ---------------------------------------------------------------- Element

Element::Element(DOMNode* node, std::shared_ptr<Document> document)
    : element_(node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE
                   ? static_cast<DOMElement*>(node)
                   : nullptr),
      node_(node),
      document_(std::move(document)) {}

DOMElement* Element::element(const char* operation) const {
    if (element_ == nullptr)
        throw std::logic_error(std::string("xml: ") + operation + " needs an element node");
    return element_;
}

std::string Element::tagName() const {
    return toUtf8(element("tagName")->getTagName());
}

std::vector<Element> Element::getElementsByTagName(std::string_view name) const {
    const XString tagName(name);
    const bool all = XMLString::equals(tagName.c_str(), u"*");
    if (!all) {
        if (auto counted = fromParsedNames(
                element_, document_, document_ ? document_->parsedNames() : nullptr,
                [&](const ElementNames& names) { return names.byTagName(tagName.c_str()); },
                [&](const DOMElement* e) { return XMLString::equals(e->getTagName(), tagName.c_str()); }))
            return std::move(*counted);
    }
    return descendantsMatching(element("getElementsByTagName"), document_, [&](const DOMElement* e) {
        return all || XMLString::equals(e->getTagName(), tagName.c_str());
    });
}

std::vector<Element> Element::getElementsByTagNameNS(std::string_view namespaceUri,
                                                     std::string_view localName) const {
    // A null namespace matches the empty one, as in the DOM's own list.
    const XString uri(namespaceUri);
    const XString local(localName);
    const bool anyUri = XMLString::equals(uri.c_str(), u"*");
    const bool anyName = XMLString::equals(local.c_str(), u"*");
    if (!anyUri && !anyName) {
        if (auto counted = fromParsedNames(
                element_, document_, document_ ? document_->parsedNames() : nullptr,
                [&](const ElementNames& names) { return names.byNameNS(uri.c_str(), local.c_str()); },
                [&](const DOMElement* e) {
                    return XMLString::equals(e->getNamespaceURI(), uri.c_str()) &&
                           XMLString::equals(e->getLocalName(), local.c_str());
                }))
            return std::move(*counted);
    }
    return descendantsMatching(element("getElementsByTagNameNS"), document_, [&](const DOMElement* e) {
        return (anyUri || XMLString::equals(e->getNamespaceURI(), uri.c_str())) &&
               (anyName || XMLString::equals(e->getLocalName(), local.c_str()));
    });
}

std::vector<Element> Element::children() const {
    std::vector<Element> result;
    for (DOMElement* child = element("children")->getFirstElementChild(); child != nullptr;
         child = child->getNextElementSibling())
        result.emplace_back(child, document_);
    return result;
}

std::vector<Element> Element::childrenByTagName(std::string_view tagName) const {
    const XString name(tagName);
    std::vector<Element> result;
    for (DOMElement* child = element("childrenByTagName")->getFirstElementChild(); child != nullptr;
         child = child->getNextElementSibling()) {
        if (XMLString::equals(child->getTagName(), name.c_str())) result.emplace_back(child, document_);
    }
    return result;
}

std::optional<Element> Element::parent() const {
    DOMNode* parent = node_->getParentNode();
    if (parent == nullptr || parent->getNodeType() != DOMNode::ELEMENT_NODE) return std::nullopt;
    return Element(parent, document_);
}

std::optional<Element> Element::firstChildElement() const {
    DOMElement* child = element("firstChildElement")->getFirstElementChild();
    if (child == nullptr) return std::nullopt;
    return Element(child, document_);
}

std::optional<Element> Element::nextSiblingElement() const {
    DOMElement* sibling = element("nextSiblingElement")->getNextElementSibling();
    if (sibling == nullptr) return std::nullopt;
    return Element(sibling, document_);
}

std::string Element::getAttribute(std::string_view name) const {
    return toUtf8(element("getAttribute")->getAttribute(XString(name).c_str()));
}

bool Element::hasAttribute(std::string_view name) const {
    return element("hasAttribute")->hasAttribute(XString(name).c_str());
}

void Element::setAttribute(std::string_view name, std::string_view value) {
    element("setAttribute")->setAttribute(XString(name).c_str(), XString(value).c_str());
    document_->resetXpathContext();
}

void Element::setAttributeNS(std::string_view namespaceUri, std::string_view qualifiedName,
                             std::string_view value) {
    element("setAttributeNS")
        ->setAttributeNS(XString(namespaceUri).c_str(), XString(qualifiedName).c_str(),
                         XString(value).c_str());
    document_->resetXpathContext();
}

void Element::setPrefixedAttributeNS(std::string_view namespaceUri, std::string_view prefix,
                                     std::string_view localName, std::string_view value) {
    DOMElement* self = element("setPrefixedAttributeNS");
    const XString ns(namespaceUri);
    const XString local(localName);
    self->setAttributeNS(ns.c_str(), local.c_str(), XString(value).c_str());
    if (!prefix.empty()) {
        if (DOMAttr* attribute = self->getAttributeNodeNS(ns.c_str(), local.c_str()))
            attribute->setPrefix(XString(prefix).c_str());
    }
    document_->resetXpathContext();
}

std::string Element::textContent() const {
    return toUtf8(node_->getTextContent());
}

void Element::setTextContent(std::string_view text) {
    node_->setTextContent(XString(text).c_str());
    document_->resetXpathContext();
}

void Element::setTextContent(std::u16string_view text) {
    const std::u16string terminated(text);
    node_->setTextContent(terminated.c_str());
    document_->resetXpathContext();
}

void Element::appendChild(const Element& child) {
    element("appendChild")->appendChild(child.node_);
    document_->resetXpathContext();
}

void Element::insertAfter(const Element& child, const std::optional<Element>& reference) {
    DOMElement* self = element("insertAfter");
    DOMNode* before = nullptr;
    if (reference) {
        if (reference->node_->getParentNode() != self)
            throw DOMException(DOMException::NOT_FOUND_ERR, 0, XMLPlatformUtils::fgMemoryManager);
        if (reference->element_ != nullptr) before = reference->element_->getNextElementSibling();
    }
    if (before != nullptr)
        self->insertBefore(child.node_, before);
    else
        self->appendChild(child.node_);
    document_->resetXpathContext();
}

void Element::import(const Element& other) {
    DOMElement* self = element("import");
    DOMDocument* owner = self->getOwnerDocument();
    if (owner == other.node_->getOwnerDocument())
        ORVO_THROW(Exception(std::make_error_code(std::errc::invalid_argument))
                   << boost::throw_function("import"));
    self->appendChild(owner->importNode(other.node_, true));
}

std::string Element::path() const {
    std::vector<const XMLCh*> names;
    const DOMNode* current = node_;
    while (current != nullptr) {
        names.push_back(current->getNodeName());
        const DOMNode* parent = current->getParentNode();
        if (parent == nullptr || parent->getNodeType() != DOMNode::ELEMENT_NODE) break;
        current = parent;
    }
    std::string result;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!result.empty()) result += '/';
        result += toUtf8(*it);
    }
    return result;
}

// ---------------------------------------------------------------- limits

void setMaxElementDepth(std::size_t depth) {
    gMaxElementDepth.store(depth, std::memory_order_relaxed);
}

std::size_t maxElementDepth() {
    return gMaxElementDepth.load(std::memory_order_relaxed);
}

bool isXmlName(std::string_view name) {
    const std::u16string text = fromUtf8(name);
    return !text.empty() && XMLChar1_0::isValidName(text.c_str(), text.size());
}

// ---------------------------------------------------------------- print

PrintOptions::PrintOptions() : target(std::make_unique<MemBufFormatTarget>(1023)) {}

namespace {

// The library's serializer recurses on the tree; a tree built in memory
// may be deeper than any parse lets through (the bound counts the document
// node and a text node below the deepest element). Only a print that goes
// to the serializer walks the tree for it: the layer's own printer does
// not recurse and refuses such a tree as it reaches its depth.
void refuseTooDeep(const DOMDocument* document) {
    const std::size_t maxDepth = maxElementDepth();
    if (document != nullptr && treeDepth(document) > maxDepth + 2)
        ORVO_THROW(Exception(Error::PrintFailed)
                   << SpecificErrorMessage("elements nested deeper than " + std::to_string(maxDepth))
                   << boost::throw_function("print"));
}

// Bytes handed on to a stream as they come; a failing stream throws.
class StreamFormatTarget : public XMLFormatTarget {
public:
    explicit StreamFormatTarget(std::ostream& out) : out_(out) {}
    void writeChars(const XMLByte* const toWrite, const XMLSize_t count, XMLFormatter* const) override {
        out_.write(reinterpret_cast<const char*>(toWrite), static_cast<std::streamsize>(count));
    }
    void flush() override { out_.flush(); }

private:
    std::ostream& out_;
};

std::ofstream openTruncated(const std::filesystem::path& path) {
    std::ofstream out;
    out.exceptions(std::ios::failbit | std::ios::badbit);
    out.open(path, std::ios::binary | std::ios::trunc);
    return out;
}

}  // namespace

void printToFile(PrintOptions& options, const std::filesystem::path& path) {
    if (options.document != nullptr && !options.prettyPrint) {
        std::ofstream out = openTruncated(path);
        StreamFormatTarget target(out);
        if (printUtf8(options.document, options.xmlDeclaration,
                      options.encoding ? options.encoding->c_str() : nullptr,
                      static_cast<XMLFormatTarget&>(target))) {
            out.close();
            return;
        }
    }
    // What only the library's serializer writes is printed whole first.
    const std::string_view bytes = print(options);
    std::ofstream out = openTruncated(path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
}

std::string_view print(PrintOptions& options) {
    if (options.target->getLen() > 0) options.target->reset();
    // UTF-8 without pretty printing, nearly every print, is written by the
    // layer's own printer, byte for byte what the serializer writes.
    if (options.document != nullptr && !options.prettyPrint &&
        printUtf8(options.document, options.xmlDeclaration,
                  options.encoding ? options.encoding->c_str() : nullptr, *options.target))
        return std::string_view(reinterpret_cast<const char*>(options.target->getRawBuffer()),
                                options.target->getLen());
    refuseTooDeep(options.document);
    try {
        static const XMLCh kLs[] = {chLatin_L, chLatin_S, chNull};
        DOMImplementation* impl = implementation(kLs);
        std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer*)> serializer(
            impl->createLSSerializer(XMLPlatformUtils::fgMemoryManager),
            [](DOMLSSerializer* s) { s->release(); });
        std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(
            impl->createLSOutput(XMLPlatformUtils::fgMemoryManager), [](DOMLSOutput* o) { o->release(); });
        DOMConfiguration* config = serializer->getDomConfig();
        config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, options.prettyPrint);
        config->setParameter(XMLUni::fgDOMXMLDeclaration, options.xmlDeclaration);
        if (options.encoding) output->setEncoding(options.encoding->c_str());
        output->setByteStream(options.target.get());
        // The serializer stops at what XML cannot hold (a control character
        // in a text) and says so only by its result: what it wrote so far
        // is not the document.
        if (!serializer->write(options.document, output.get())) {
            ORVO_THROW(Exception(Error::PrintFailed)
                       << SpecificErrorMessage("the document holds what XML 1.0 cannot represent")
                       << boost::throw_function("print"));
        }
    } catch (const Exception&) {
        throw;
    } catch (...) {
        ORVO_THROW(Exception(Error::PrintFailed) << boost::throw_function("print"));
    }
    return std::string_view(reinterpret_cast<const char*>(options.target->getRawBuffer()),
                            options.target->getLen());
}

// ---------------------------------------------------------------- Document

namespace {

// A parse's tree, or null and the detail of the bound it hit, if any.
struct ParseOutcome {
    DOMDocument* document = nullptr;
    std::shared_ptr<ElementNames> names;
    std::unique_ptr<XpathTree> xpathTree;
    std::string bound;
};

// Parses `source`, `length` bytes long, with the hostile-input settings;
// the parse makes the XPath tree as it goes when `withXpathTree`.
ParseOutcome parseSource(const InputSource& source, std::size_t length, bool withXpathTree) {
    ParseOutcome outcome;
    // A document type whose entities allow fewer expansions than the
    // default is read again with that count (DoctypeBounds).
    XMLSize_t expansions = kEntityExpansionLimit;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            BoundedDomParser parser(length, expansions);
            parser.setValidationScheme(XercesDOMParser::Val_Never);
            parser.setDoNamespaces(true);
            parser.setDoSchema(false);
            parser.setLoadExternalDTD(false);
            // The DTD scanner keeps character references (&#x9; &#xA; &#xD;)
            // in values of attributes the internal subset declares as ID or
            // another tokenised type; the default scanner collapses them with
            // the white space, unlike XML 1.0 and every other parser. Nothing
            // here validates against schemas, which only the default one reads.
            parser.useScanner(XMLUni::fgDGXMLScanner);
            HostileInputGuard guard;
            guard.setExpansions(expansions);
            guard.apply(parser);
            parser.hearErrors();
            parser.setBuildsXpathTree(withXpathTree);
            parser.parse(source);
            if (parser.getErrorCount() == 0) {
                outcome.document = parser.adoptDocument();
                outcome.names = parser.takeElementNames();
                outcome.xpathTree = parser.takeXpathTree();
            }
        } catch (const ExpansionsLowered& e) {
            expansions = e.expansions;
            continue;
        } catch (const InputBoundExceeded& e) {
            outcome.bound = e.what();
        } catch (...) {
            // Parser diagnostics are not kept: every other parse failure reads
            // alike.
        }
        break;
    }
    if (outcome.document != nullptr && (outcome.document->getDocumentElement() == nullptr ||
                                        HostileInputGuard::namesExternalSubset(outcome.document))) {
        outcome.xpathTree.reset();
        outcome.document->release();
        outcome.document = nullptr;
    }
    return outcome;
}

ParseOutcome parseBytes(const char* data, std::size_t length, bool withXpathTree) {
    if (data == nullptr || length == 0) throwParseFailed({});
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(data), length, u"", false);
    // The bytes outlive the parse: read in place, not copied whole into the
    // stream first.
    source.setCopyBufToStream(false);
    ParseOutcome outcome = parseSource(source, length, withXpathTree);
    if (outcome.document == nullptr) throwParseFailed(outcome.bound);
    return outcome;
}

ParseOutcome parseFile(FileInput& file) {
    if (!file.regular()) {
        const std::vector<char> bytes = file.readAll();
        return parseBytes(bytes.data(), bytes.size(), false);
    }
    ParseOutcome outcome;
    if (file.size() != 0) outcome = parseSource(file.source(), file.size(), false);
    // A read that failed says more than the parse it cut short, and a tree
    // it cut short is not the file's.
    if (file.readFailed()) {
        outcome.xpathTree.reset();
        if (outcome.document != nullptr) outcome.document->release();
        file.throwIfReadFailed();
    }
    if (outcome.document == nullptr) throwParseFailed(outcome.bound);
    return outcome;
}

int structureChanges(const DOMDocument* document) {
    return static_cast<const DOMDocumentImpl*>(document)->changes();
}

}  // namespace

Document::Document(const char* data, std::size_t length, const ParseOptions& options) {
    if (options.forXpath) {
        if (data == nullptr || length == 0) throwParseFailed({});
        readForXpath(std::vector<char>(data, data + length));
        return;
    }
    ParseOutcome parsed = parseBytes(data, length, false);
    adoptParse(parsed.document, std::move(parsed.names), std::move(parsed.xpathTree));
}

Document::Document(const std::filesystem::path& path, const ParseOptions& options) {
    FileInput file(path);
    if (options.forXpath) {
        // Read whole: the DOM may be made from the bytes long after, when
        // the file may have changed.
        std::vector<char> bytes = file.readAll();
        if (bytes.empty()) throwParseFailed({});
        readForXpath(std::move(bytes));
        return;
    }
    ParseOutcome parsed = parseFile(file);
    adoptParse(parsed.document, std::move(parsed.names), std::move(parsed.xpathTree));
}

void Document::makeDom(bool forQuery) const {
    // The tree read from the bytes answers nothing once the DOM is there;
    // its memory goes before the DOM's is taken.
    xpathContext_.reset();
    ParseOutcome parsed = parseBytes(unparsed_.data(), unparsed_.size(), forQuery);
    adoptParse(parsed.document, std::move(parsed.names), std::move(parsed.xpathTree));
    std::vector<char>().swap(unparsed_);
}

void Document::adoptParse(DOMDocument* document, std::shared_ptr<ElementNames> names,
                          std::unique_ptr<XpathTree> tree) const {
    document_ = document;
    parsedNames_ = std::move(names);
    parsedChanges_ = structureChanges(document_);
    try {
        adoptXpathTree(std::move(tree));
    } catch (...) {
        document_->release();
        document_ = nullptr;
        throw;
    }
}

const ElementNames* Document::parsedNames() const {
    if (document_ == nullptr || !parsedNames_ || !parsedNames_->usable() ||
        document_->getDoctype() != nullptr || structureChanges(document_) != parsedChanges_)
        return nullptr;
    return parsedNames_.get();
}

Document::Document(DOMDocument* document) : document_(document) {}

Document::~Document() {
    xpathContext_.reset();
    if (document_ != nullptr) document_->release();
}

std::shared_ptr<Document> Document::create(std::string_view rootName) {
    static const XMLCh kCore[] = {chLatin_C, chLatin_o, chLatin_r, chLatin_e, chNull};
    DOMDocument* dom = implementation(kCore)->createDocument(nullptr, XString(rootName).c_str(), nullptr,
                                                             XMLPlatformUtils::fgMemoryManager);
    return std::make_shared<Document>(dom);
}

std::vector<char> Document::toBytes(int encodingCode, bool prettyPrint) const {
    const auto& names = encodingNames();
    const auto it = names.find(encodingCode);
    if (it == names.end())
        ORVO_THROW(Exception(std::make_error_code(std::errc::invalid_argument))
                   << boost::throw_function("toBytes"));
    PrintOptions options;
    options.document = dom();
    options.prettyPrint = prettyPrint;
    options.xmlDeclaration = true;
    options.encoding = it->second;
    const std::string_view bytes = print(options);
    return std::vector<char>(bytes.begin(), bytes.end());
}

std::shared_ptr<Element> Document::root() {
    return std::make_shared<Element>(dom()->getDocumentElement(), shared_from_this());
}

Element Document::createElement(std::string_view tagName) {
    DOMElement* element = dom()->createElement(XString(tagName).c_str());
    resetXpathContext();
    return Element(element, shared_from_this());
}

Element Document::createElementNS(std::string_view namespaceUri, std::string_view qualifiedName) {
    DOMElement* element =
        dom()->createElementNS(XString(namespaceUri).c_str(), XString(qualifiedName).c_str());
    resetXpathContext();
    return Element(element, shared_from_this());
}

Element Document::wrap(DOMElement* element) {
    resetXpathContext();
    return Element(element, shared_from_this());
}

void Document::resetXpathContext() {
    xpathContext_.reset();
}

}  // namespace nuvex::orvo::xml

/*
 * Parses, queries, builds, edits, validates and transforms XML for workflow actions. Documents and
 * elements are passed as shared pointers, and XPath queries and insertions first check that an
 * element belongs to the document it is used with. Building and editing run inside `domGuarded`,
 * which turns Xerces DOM exceptions into xml errors. Descriptions collected from action results by
 * the gather functions can be nested into a tree, which `buildDocument` turns into a DOM, writes
 * out as bytes and parses again.
 */
#include "workflow/xml_actions.h"

#include "abstract_workflow/any_conversion.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/text.h"
#include "workflow/environment.h"
#include "workflow/file_actions.h"
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/schema_validator.h"
#include "xml_document/xml_string.h"
#include "xml_document/xslt_transformer.h"

#include <boost/algorithm/string/join.hpp>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <optional>
#include <stdexcept>

// Brings in the versioned Xerces namespace, which is why the DOM and SAX types below stand
// unqualified.
XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::workflow::action::detail {
namespace {

using xml::XString;

// `name` is the name of the refused argument, not its value; it is attached to the error as a tag.
[[noreturn]] void invalidXmlArgument(const char* name) {
    ORVO_THROW(Exception(Error::InvalidArgumentValue) << TagErrorArgumentName(name));
}

// DOM exceptions derive from nothing standard; they become xml error 2 here
// so that handlers, debug records and the event's error see them.
template <class F>
auto domGuarded(F&& body) -> decltype(body()) {
    try {
        // Only DOMException is translated. Other exceptions, such as those thrown for an element
        // nested too deep, pass through unchanged.
        return body();
    } catch (const DOMException& e) {
        ORVO_THROW(Exception(xml::Error::PrintFailed)
                   << SpecificErrorMessage(xml::toUtf8(e.getMessage())) << boost::throw_function("dom"));
    }
}

// Looks the implementation up by the feature name "Core", spelled in XMLCh constants because
// Xerces takes UTF-16 strings. The object belongs to Xerces, so callers must not delete it.
DOMImplementation* coreImplementation() {
    static const XMLCh kCore[] = {chLatin_C, chLatin_o, chLatin_r, chLatin_e, chNull};
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(kCore);
    if (impl == nullptr) throw std::runtime_error("no DOM implementation");
    return impl;
}

bool sameDocument(const XmlElementPtr& element, const XmlDocumentPtr& xml) {
    // Compares identity, not content: two documents parsed from the same bytes count as different.
    return element->document().get() == xml.get();
}

// The context of an XPath evaluation: an element of `xml` or none. Called
// before anything is asked of `xml`, which it checks.
const xml::Element* xpathContext(const XmlDocumentPtr& xml, const XmlElementPtr& context) {
    if (!xml) invalidXmlArgument("xml");
    if (context && !sameDocument(context, xml)) invalidXmlArgument("context_element");
    return context.get();
}

// The first descendant element by tag name, or by namespace and local name.
DOMElement* firstDescendant(DOMElement* root, const std::string& name, const std::string& ns) {
    // Both lookups see descendants only, so the root itself is not a match: searching for "a" from
    // the root of <a><b/></a> finds nothing. Without a namespace the full tag name is compared,
    // prefix included, as in "p:item"; with one, `name` is the local name.
    DOMNodeList* list = ns.empty() ? root->getElementsByTagName(XString(name).c_str())
                                   : root->getElementsByTagNameNS(XString(ns).c_str(), XString(name).c_str());
    if (list == nullptr || list->getLength() == 0) return nullptr;
    // The list is in document order and holds only elements, which makes item 0 the first match
    // and the cast valid.
    return static_cast<DOMElement*>(list->item(0));
}

// The root of a name search: the context element, else the document element.
DOMElement* searchRoot(const XmlDocumentPtr& xml, const XmlElementPtr& context) {
    if (context) {
        // A context that is a text node has no DOM element and cannot be searched below.
        if (context->domElement() == nullptr) invalidXmlArgument("context_element");
        return context->domElement();
    }
    if (!xml) invalidXmlArgument("xml");
    return xml->dom()->getDocumentElement();
}

void applyAttribute(xml::Element& element, const XmlAttributeData& attribute) {
    // Without a namespace the prefix is ignored and the attribute is set under its plain name.
    if (attribute.ns.empty())
        element.setAttribute(attribute.name, attribute.value);
    else
        element.setPrefixedAttributeNS(attribute.ns, attribute.prefix, attribute.name, attribute.value);
}

xml::Element newElement(xml::Document& document, const std::string& name, const std::string& ns,
                        const std::string& prefix) {
    // A prefix is dropped when there is no namespace, since the DOM refuses setPrefix on a node
    // without one.
    if (ns.empty()) return document.createElement(name);
    xml::Element element = document.createElementNS(ns, name);
    if (!prefix.empty()) element.domElement()->setPrefix(XString(prefix).c_str());
    return element;
}

void fill(xml::Document& document, xml::Element& element, const XmlElementData& data, std::size_t depth) {
    // Descriptions can be nested by a loop to any depth; building them walks
    // the tree recursively, so the depth is bounded like that of documents.
    if (depth > xml::maxElementDepth())
        ORVO_THROW(
            Exception(xml::Error::PrintFailed)
            << SpecificErrorMessage("elements nested deeper than " + std::to_string(xml::maxElementDepth()))
            << boost::throw_function("xml_document"));
    for (const auto& attribute : data.attributes)
        if (attribute) applyAttribute(element, *attribute);
    // The DOM's text setter replaces the children of a node, so the text goes in ahead of the
    // child elements.
    if (!data.textContent.empty()) element.setTextContent(data.textContent);
    for (const auto& child : data.childElements) {
        if (!child) continue;
        // A child that carries an imported document contributes that document's root; its own
        // name, attributes and children are not read.
        if (child->importedDocument) {
            element.import(*child->importedDocument->root());
            continue;
        }
        xml::Element made = newElement(document, child->name, child->ns, child->prefix);
        element.appendChild(made);
        // `buildDocument` starts with depth 1 for the root, so its children are filled at 2. With
        // a limit of 3, an element on the fourth level is refused.
        fill(document, made, *child, depth + 1);
    }
}

}  // namespace

// --- parsing and serialisation ----------------------------------------------

XmlDocumentPtr parseXml(const std::vector<char>& bytes) {
    return std::make_shared<xml::Document>(bytes.data(), bytes.size());
}

std::vector<char> xmlBytes(const XmlDocumentPtr& xml, const std::string& encoding) {
    if (!xml) invalidXmlArgument("xml");
    // Any name other than windows-1251, an empty or unknown one included, selects UTF-8. Case does
    // not matter, so "Windows-1251" is recognised.
    const int code =
        equalsIgnoringAsciiCase(encoding, "windows-1251") ? xml::kEncodingWindows1251 : xml::kEncodingUtf8;
    return xml->toBytes(code, false);
}

XmlDocumentPtr xmlDocumentFromElement(const XmlElementPtr& root) {
    if (!root || root->domElement() == nullptr) invalidXmlArgument("root");
    return domGuarded([&] {
        // Until the wrapper is made at the end, nothing owns this raw document, hence the release
        // by hand when the copy fails.
        DOMDocument* dom = coreImplementation()->createDocument(XMLPlatformUtils::fgMemoryManager);
        try {
            // A node cannot be appended to a document other than its own, so a deep copy is
            // imported. The source element and its document stay as they were.
            dom->appendChild(dom->importNode(root->domElement(), true));
        } catch (...) {
            dom->release();
            throw;
        }
        return std::make_shared<xml::Document>(dom);
    });
}

// --- queries ---------------------------------------------------------------

std::string xpathValue(const XmlDocumentPtr& xml, const std::string& xpath, const XmlElementPtr& context) {
    // The checks first: the call below dereferences `xml`.
    const xml::Element* from = xpathContext(xml, context);
    const auto texts = xml->evaluate(from, xpath);
    // Only the first result counts. No match and an empty first match both give an empty string,
    // so callers who must tell them apart need `hasElement`.
    return texts.empty() ? std::string() : texts.front();
}

XmlElementPtr xpathElement(const XmlDocumentPtr& xml, const std::string& xpath, const XmlElementPtr& context,
                           int index) {
    const xml::Element* from = xpathContext(xml, context);
    const auto nodes = xml->selectNodes(from, xpath);
    // A negative index becomes a huge unsigned number and fails the range test: -1 turns into
    // 4294967295. It gives null, like an index past the end. Indexes count from 0, unlike
    // positions inside XPath.
    const auto position = static_cast<unsigned>(index);
    if (position >= nodes.size()) return nullptr;
    return std::make_shared<xml::Element>(nodes[position], xml);
}

// The selection runs once, here, and the returned callable walks that fixed list. An empty
// std::any marks the end and is returned again on further calls, as the position then stays put.
XmlEnumerator enumXmlElements(const XmlDocumentPtr& xml, const std::string& xpath,
                              const XmlElementPtr& context) {
    const xml::Element* from = xpathContext(xml, context);
    auto elements = xml->selectElementPtrs(from, xpath);
    // Copies of the enumerator copy the list and the position.
    return [elements = std::move(elements), position = std::size_t{0}]() mutable -> std::any {
        if (position >= elements.size()) return {};
        return std::any(elements[position++]);
    };
}

XmlElementPtr findFirstElement(const XmlDocumentPtr& xml, const std::string& name, const std::string& ns,
                               const XmlElementPtr& context) {
    DOMElement* root = searchRoot(xml, context);
    DOMElement* found = firstDescendant(root, name, ns);
    if (found == nullptr) return nullptr;
    // With a context the search ran in the context's document, and `xml` may be null or another
    // one. The result is therefore tied to the document it was found in.
    return std::make_shared<xml::Element>(found, context ? context->document() : xml);
}

bool hasElement(const XmlDocumentPtr& xml, const std::string& name, const std::string& ns,
                const std::string& xpath, const XmlElementPtr& context) {
    // A non-empty XPath takes precedence, and `name` and `ns` are then ignored. The branches also
    // check differently: XPath needs `xml` and a context from it, while the search by name is
    // content with a context alone.
    if (!xpath.empty()) {
        const xml::Element* from = xpathContext(xml, context);
        return !xml->selectNodes(from, xpath).empty();
    }
    return firstDescendant(searchRoot(xml, context), name, ns) != nullptr;
}

// A text node has no attributes: it reads like an element without them.
std::string elementAttribute(const XmlElementPtr& element, const std::string& name) {
    if (!element || element->domElement() == nullptr) return {};
    return element->getAttribute(name);
}

bool hasElementAttribute(const XmlElementPtr& element, const std::string& name) {
    if (!element || element->domElement() == nullptr) return false;
    return element->hasAttribute(name);
}

// Unlike the attribute functions, this lets text nodes through: only a null pointer is answered
// with an empty string.
std::string elementTextContent(const XmlElementPtr& element) {
    return element ? element->textContent() : std::string();
}

// --- descriptions and building ------------------------------------------------

namespace {

// Flattens nested results in order, at any depth: a, {b, {null, c}} gives a, b, c. The pointer
// form of any_cast yields null for a different type instead of throwing, so the three shapes are
// tried in turn and values of other types are skipped.
void gatherElementsInto(const std::any& value, XmlElementList& out) {
    if (const auto* one = std::any_cast<std::shared_ptr<XmlElementData>>(&value)) {
        if (*one) out.push_back(*one);
    } else if (const auto* list = std::any_cast<XmlElementList>(&value)) {
        for (const auto& element : *list)
            if (element) out.push_back(element);
    } else if (const auto* values = std::any_cast<std::vector<std::any>>(&value)) {
        for (const auto& inner : *values) gatherElementsInto(inner, out);
    }
}

}  // namespace

// The list shares the descriptions with the results rather than copying them, so a later change to
// a description shows in both.
XmlElementList gatherElements(const std::vector<std::any>& results) {
    XmlElementList out;
    for (const auto& result : results) gatherElementsInto(result, out);
    return out;
}

// Takes attributes standing alone or in a list, in order: x, {y, {z}} gives x and y. Null pointers
// and other types are skipped.
XmlAttributeList gatherAttributes(const std::vector<std::any>& results) {
    XmlAttributeList out;
    for (const auto& result : results) {
        if (const auto* one = std::any_cast<std::shared_ptr<XmlAttributeData>>(&result)) {
            if (*one) out.push_back(*one);
        } else if (const auto* values = std::any_cast<std::vector<std::any>>(&result)) {
            // One level only: lists inside the list are not entered.
            for (const auto& inner : *values)
                if (const auto* attribute = std::any_cast<std::shared_ptr<XmlAttributeData>>(&inner))
                    if (*attribute) out.push_back(*attribute);
        }
    }
    return out;
}

XmlDocumentPtr buildDocument(const std::shared_ptr<XmlElementData>& root) {
    if (!root) invalidXmlArgument("root");
    // Only the bytes leave the guarded block; the DOM tree built in it ends with the block.
    // Serialisation is inside too, so DOM exceptions raised there are translated as well.
    const std::vector<char> bytes = domGuarded([&] {
        XmlDocumentPtr document;
        if (root->ns.empty()) {
            document = xml::Document::create(root->name);
        } else {
            // createDocument makes the root element along with the document, so its namespace and
            // name are given at this point. The nullptr means no document type.
            DOMDocument* dom =
                coreImplementation()->createDocument(XString(root->ns).c_str(), XString(root->name).c_str(),
                                                     nullptr, XMLPlatformUtils::fgMemoryManager);
            document = std::make_shared<xml::Document>(dom);
        }
        auto element = document->root();
        if (!root->prefix.empty()) element->domElement()->setPrefix(XString(root->prefix).c_str());
        fill(*document, *element, *root, 1);
        return document->toBytes(xml::kEncodingUtf8, false);
    });
    // Parsed again, so that the result's namespace declarations are the
    // attributes XPath resolves prefixes with and escaped text reads back.
    return std::make_shared<xml::Document>(bytes.data(), bytes.size());
}

// --- editing ---------------------------------------------------------------

void setAttribute(const XmlElementPtr& element, const std::string& name, const std::string& ns,
                  const std::string& prefix, const std::any& value) {
    if (!element || element->domElement() == nullptr) invalidXmlArgument("context_element");
    // Converted before the DOM is touched, so a value that fails to convert leaves the element
    // unchanged.
    const std::string text = abstract_workflow::anyToString(value);
    domGuarded([&] { applyAttribute(*element, XmlAttributeData{name, ns, prefix, text}); });
}

void setTextContent(const XmlElementPtr& element, const std::any& value) {
    // Only null is refused here: a text node may receive text, whereas `setAttribute` demands an
    // element.
    if (!element) invalidXmlArgument("element");
    const std::string text = abstract_workflow::anyToString(value);
    domGuarded([&] { element->setTextContent(text); });
}

XmlElementPtr insertElement(const XmlDocumentPtr& xml, const XmlElementPtr& anchor, Placement placement,
                            const std::string& name, const std::string& ns, const std::string& prefix,
                            const std::string& textContent) {
    // Errors about the anchor name the argument that fits the placement: a parent for AppendChild,
    // a sibling for Before and After.
    const char* anchorName = placement == Placement::AppendChild ? "parent_element" : "sibling_element";
    if (!xml) invalidXmlArgument("xml");
    if (!anchor) invalidXmlArgument(anchorName);
    if (name.empty()) invalidXmlArgument("name");
    // Checked before the element is made, so that a refused call changes
    // nothing: the anchor belongs to this document and can take the element.
    if (!sameDocument(anchor, xml)) invalidXmlArgument(anchorName);
    // Stays empty for AppendChild, where the anchor itself takes the child. The sibling placements
    // fill it, and the switch below relies on that when it dereferences it.
    std::optional<xml::Element> parent;
    if (placement == Placement::AppendChild) {
        if (anchor->domElement() == nullptr) invalidXmlArgument(anchorName);
    } else {
        parent = anchor->parent();
        if (!parent) invalidXmlArgument(anchorName);
        // Before accepts a text node as its anchor, because insertBefore works on plain nodes;
        // After requires an element.
        if (placement == Placement::After && anchor->domElement() == nullptr) invalidXmlArgument(anchorName);
    }
    return domGuarded([&] {
        // The element is made and given its text while still detached, so a name or prefix that
        // the DOM refuses leaves the tree as it was.
        xml::Element made = newElement(*xml, name, ns, prefix);
        if (!textContent.empty()) made.setTextContent(textContent);
        switch (placement) {
            case Placement::AppendChild:
                anchor->appendChild(made);
                break;
            case Placement::Before:
                // This insertion goes straight to the DOM instead of through xml::Element, so the
                // document's XPath context is reset by hand right after it. Keep the two calls
                // together.
                parent->domElement()->insertBefore(made.domNode(), anchor->domNode());
                xml->resetXpathContext();
                break;
            case Placement::After:
                parent->insertAfter(made, *anchor);
                break;
        }
        return std::make_shared<xml::Element>(made);
    });
}

// --- schemas and stylesheets ------------------------------------------------

void validateXsd(const std::shared_ptr<const platform::localuser::UserFiles>& files,
                 const std::vector<char>& bytes, const std::filesystem::path& schema,
                 const std::string& targetNamespace) {
    SAX2XMLReader* reader = XMLReaderFactory::createXMLReader(XMLPlatformUtils::fgMemoryManager, nullptr);
    xml::SchemaValidator::setFeatures(reader);
    xml::SchemaValidator validator(reader);
    validator.setFileReader(files::readerFor(files));
    std::optional<std::string> ns;
    // An empty argument means that no namespace was given and is passed on as an empty optional,
    // not as an empty string.
    if (!targetNamespace.empty()) ns = targetNamespace;
    if (validator.validate(bytes, schema.string(), ns)) return;
    // Fatal errors come first in the joined message, ordinary errors after them.
    std::vector<std::string> messages = validator.fatalErrors();
    // The range is taken from two separate calls, so `errors` has to return a reference to one and
    // the same container.
    messages.insert(messages.end(), validator.errors().begin(), validator.errors().end());
    ORVO_THROW(Exception(Error::XsdValidationFailed)
               << SpecificErrorMessage(boost::algorithm::join(messages, ", ")));
}

std::vector<char> transformXslt(Environment& environment, const std::vector<char>& bytes,
                                const std::filesystem::path& stylesheet) {
    return environment.xsltTransformer(stylesheet).transform(bytes);
}

}  // namespace nuvex::orvo::workflow::action::detail

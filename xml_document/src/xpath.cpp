// XPath 1.0 over a document's Xerces DOM, evaluated by Xalan-C in place.
#include "utils/exception.h"
#include "utils/text.h"
#include "xml_document/document.h"
#include "xml_document/dom_xpath.h"
#include "xml_document/error.h"
#include "xml_document/xml_string.h"

#include <xalanc/DOMSupport/XalanDocumentPrefixResolver.hpp>
#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xalanc/XPath/ElementPrefixResolverProxy.hpp>
#include <xalanc/XPath/NodeRefListBase.hpp>
#include <xalanc/XPath/XObject.hpp>
#include <xalanc/XPath/XPathEnvSupportDefault.hpp>
#include <xalanc/XPath/XPathEvaluator.hpp>
#include <xalanc/XalanTransformer/XercesDOMWrapperParsedSource.hpp>
#include <xalanc/XercesParserLiaison/XercesDOMSupport.hpp>
#include <xalanc/XercesParserLiaison/XercesDocumentWrapper.hpp>
#include <xalanc/XercesParserLiaison/XercesParserLiaison.hpp>
#include <xercesc/util/XMLException.hpp>

#include <memory>
#include <stdexcept>

namespace nuvex::orvo::xml {

using xalanc::XalanNode;

// The Xalan objects a query needs, built once per document state. Members
// are destroyed in reverse order: resolver, wrapper, parsed source,
// evaluator, DOM support, liaison.
//
// The wrapper that maps DOM nodes to Xalan nodes and back is built whole,
// with its maps, when the context is made: built lazily, every query walks
// the lazy maps again, which made one query on a 10 MB document take
// seconds. The prefix resolver reads the document's namespace declarations
// once per context, not once per query, for the same reason; the document
// does not change while the context lives.
struct XpathContext {
    explicit XpathContext(const xercesc::DOMDocument* document)
        : liaison(xalanc::XalanMemMgrs::getDefaultXercesMemMgr()),
          domSupport(liaison),
          parsedSource(document, liaison, domSupport),
          wrapper(xalanc::XalanMemMgrs::getDefaultXercesMemMgr(), document, false, true, true),
          resolver(parsedSource.getDocument()) {}

    xalanc::XercesParserLiaison liaison;
    xalanc::XercesDOMSupport domSupport;
    xalanc::XPathEvaluator evaluator;
    xalanc::XercesDOMWrapperParsedSource parsedSource;
    xalanc::XercesDocumentWrapper wrapper;
    xalanc::XalanDocumentPrefixResolver resolver;
};

void XpathContextDeleter::operator()(XpathContext* context) const {
    delete context;
}

namespace {

[[noreturn]] void throwXpathFailed(const std::string& detail) {
    Exception e(Error::XpathFailed);
    if (!detail.empty()) e << SpecificErrorMessage(detail);
    ORVO_THROW(e << boost::throw_function("evaluate"));
}

std::string xalanText(const xalanc::XalanDOMString& text) {
    return ::nuvex::orvo::toUtf8(std::u16string_view(text.c_str(), text.length()));
}

// Runs `body` and turns every failure of the engine into error 3, the
// engine's own text kept as the detail.
template <class F>
auto guarded(F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const Exception&) {
        throw;
    } catch (const xalanc::XSLException& e) {
        throwXpathFailed(xalanText(e.getMessage()));
    } catch (const xercesc::XMLException& e) {
        throwXpathFailed(toUtf8(e.getMessage()));
    } catch (const std::exception& e) {
        throwXpathFailed(e.what());
    } catch (...) {
        throwXpathFailed({});
    }
}

bool isStringResult(xalanc::XObject::eObjectType type) {
    switch (type) {
        case xalanc::XObject::eTypeString:
        case xalanc::XObject::eTypeStringReference:
        case xalanc::XObject::eTypeStringAdapter:
        case xalanc::XObject::eTypeStringCached:
        case xalanc::XObject::eTypeXTokenStringAdapter:
            return true;
        default:
            return false;
    }
}

}  // namespace

XpathContext& Document::xpathContext() {
    if (!xpathContext_) xpathContext_.reset(new XpathContext(document_));
    return *xpathContext_;
}

// Evaluates `expression` and hands the result to `use` while the evaluator
// still holds it.
template <class F>
static auto evaluateWith(Document& document, XpathContext& context, const Element* contextElement,
                         std::string_view expression, F&& use) {
    const XString text(expression);
    XalanNode* contextNode = contextElement != nullptr ? context.wrapper.mapNode(contextElement->domNode())
                                                       : static_cast<XalanNode*>(&context.wrapper);
    if (contextNode == nullptr) throw std::invalid_argument("the context node is not in this document");
    (void)document;
    const xalanc::XObjectPtr result =
        context.evaluator.evaluate(context.domSupport, contextNode, text.c_str(), context.resolver);
    return use(result);
}

std::vector<std::string> Document::evaluate(const Element* context, std::string_view expression) {
    xalanc::XObject::eObjectType type = xalanc::XObject::eTypeUnknown;
    std::vector<std::string> texts = guarded([&] {
        XpathContext& xpath = xpathContext();
        return evaluateWith(*this, xpath, context, expression, [&](const xalanc::XObjectPtr& result) {
            std::vector<std::string> out;
            type = result->getType();
            if (type == xalanc::XObject::eTypeBoolean) {
                out.push_back(xalanText(result->str()));  // "true" or "false"
            } else if (isStringResult(type)) {
                out.push_back(xalanText(result->str()));
            } else if (type == xalanc::XObject::eTypeNodeSet) {
                const xalanc::NodeRefListBase& nodes = result->nodeset();
                out.reserve(nodes.getLength());
                for (xalanc::NodeRefListBase::size_type i = 0; i < nodes.getLength(); ++i) {
                    const xercesc::DOMNode* node = xpath.wrapper.mapNode(nodes.item(i));
                    out.push_back(node != nullptr ? toUtf8(node->getNodeValue()) : std::string());
                }
            }
            return out;
        });
    });
    if (type != xalanc::XObject::eTypeBoolean && type != xalanc::XObject::eTypeNodeSet &&
        !isStringResult(type))
        ORVO_THROW(std::runtime_error("xpath:" + std::string(expression) + " unknown result type"));
    return texts;
}

std::vector<xercesc::DOMNode*> Document::selectNodes(const Element* context, std::string_view expression) {
    return guarded([&] {
        XpathContext& xpath = xpathContext();
        return evaluateWith(*this, xpath, context, expression, [&](const xalanc::XObjectPtr& result) {
            // A result that is not a node set makes the engine raise its own
            // conversion error here, which becomes error 3 like the others.
            const xalanc::NodeRefListBase& nodes = result->nodeset();
            std::vector<xercesc::DOMNode*> out;
            out.reserve(nodes.getLength());
            for (xalanc::NodeRefListBase::size_type i = 0; i < nodes.getLength(); ++i) {
                const xercesc::DOMNode* node = xpath.wrapper.mapNode(nodes.item(i));
                if (node == nullptr) continue;
                const auto kind = node->getNodeType();
                if (kind == xercesc::DOMNode::ELEMENT_NODE || kind == xercesc::DOMNode::TEXT_NODE)
                    out.push_back(const_cast<xercesc::DOMNode*>(node));
            }
            return out;
        });
    });
}

std::vector<Element> Document::selectElements(const Element* context, std::string_view expression) {
    const std::vector<xercesc::DOMNode*> nodes = selectNodes(context, expression);
    std::vector<Element> result;
    result.reserve(nodes.size());
    const std::shared_ptr<Document> self = shared_from_this();
    for (xercesc::DOMNode* node : nodes) result.emplace_back(node, self);
    return result;
}

std::vector<std::shared_ptr<Element>> Document::selectElementPtrs(const Element* context,
                                                                  std::string_view expression) {
    const std::vector<xercesc::DOMNode*> nodes = selectNodes(context, expression);
    std::vector<std::shared_ptr<Element>> result;
    result.reserve(nodes.size());
    const std::shared_ptr<Document> self = shared_from_this();
    for (xercesc::DOMNode* node : nodes) result.push_back(std::make_shared<Element>(node, self));
    return result;
}

// ---------------------------------------------------------------- DomXpath

DomXpath::DomXpath(const xercesc::DOMDocument* document)
    : document_(document), context_(guarded([&] { return new XpathContext(document); })) {}

DomXpath::~DomXpath() = default;

std::vector<const xercesc::DOMNode*> DomXpath::selectNodes(const XMLCh* expression,
                                                           const xercesc::DOMElement* namespaceScope) {
    return guarded([&] {
        XpathContext& xpath = *context_;
        const auto* scope = static_cast<const xalanc::XalanElement*>(xpath.wrapper.mapNode(namespaceScope));
        if (scope == nullptr) throw std::invalid_argument("the namespace scope is not in this document");
        xalanc::XPathEnvSupportDefault envSupport;
        xalanc::ElementPrefixResolverProxy resolver(scope, envSupport, xpath.domSupport);
        const xalanc::XObjectPtr result =
            xpath.evaluator.evaluate(xpath.domSupport, &xpath.wrapper, expression, resolver);
        const xalanc::NodeRefListBase& nodes = result->nodeset();
        std::vector<const xercesc::DOMNode*> out;
        out.reserve(nodes.getLength());
        for (xalanc::NodeRefListBase::size_type i = 0; i < nodes.getLength(); ++i) {
            XalanNode* node = nodes.item(i);
            const xercesc::DOMNode* dom = node == &xpath.wrapper ? document_ : xpath.wrapper.mapNode(node);
            if (dom != nullptr) out.push_back(dom);
        }
        return out;
    });
}

}  // namespace nuvex::orvo::xml

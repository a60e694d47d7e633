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
#include <xalanc/XercesParserLiaison/XercesDOMSupport.hpp>
#include <xalanc/XercesParserLiaison/XercesDocumentWrapper.hpp>
#include <xalanc/XercesParserLiaison/XercesParserLiaison.hpp>
#include <xercesc/util/XMLException.hpp>

#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace nuvex::orvo::xml {

using xalanc::XalanNode;

// The wrapper the engine walks, built whole with document-order indices but
// without Xalan's own map from DOM nodes to wrapper nodes: that map hashes a
// pointer into about fifteen bits, and filling and probing it took most of
// the time of a first query on a large document. Result nodes go back to
// DOM nodes through the wrapper node itself (each holds its DOM node); the
// few look-ups the other way (a context node, id()) go through an index of
// our own, filled by one walk on the first such look-up. The wrapper maps
// attributes itself.
class DocumentWrapper : public xalanc::XercesDocumentWrapper {
public:
    explicit DocumentWrapper(const xercesc::DOMDocument* document)
        : XercesDocumentWrapper(xalanc::XalanMemMgrs::getDefaultXercesMemMgr(), document,
                                /*threadSafe=*/false, /*buildWrapper=*/true, /*buildMaps=*/false) {}

    // The wrapper node of a DOM node of this document, or null.
    XalanNode* toXalan(const xercesc::DOMNode* node) const {
        if (node == nullptr) return nullptr;
        if (node == getXercesDocument()) return const_cast<DocumentWrapper*>(this);
        if (node->getNodeType() == xercesc::DOMNode::ATTRIBUTE_NODE) return mapNode(node);
        if (index_.empty()) indexNodes();
        const auto found = index_.find(node);
        return found != index_.end() ? found->second : nullptr;
    }

    // The DOM node of a wrapper node of this document.
    const xercesc::DOMNode* toDom(XalanNode* node) const { return mapNode(node); }

    xalanc::XalanElement* getElementById(const xalanc::XalanDOMString& id) const override {
        const xercesc::DOMElement* element = getXercesDocument()->getElementById(id.c_str());
        return static_cast<xalanc::XalanElement*>(toXalan(element));
    }

private:
    // Every node below the document except attributes, in one walk.
    void indexNodes() const {
        XalanNode* node = getFirstChild();
        while (node != nullptr) {
            index_.emplace(mapNode(node), node);
            if (XalanNode* child = node->getFirstChild()) {
                node = child;
                continue;
            }
            while (node != nullptr && node->getNextSibling() == nullptr) {
                node = node->getParentNode();
                if (node == this) node = nullptr;
            }
            if (node != nullptr) node = node->getNextSibling();
        }
    }

    mutable std::unordered_map<const xercesc::DOMNode*, XalanNode*> index_;
};

// The Xalan objects a query needs, built once per document state. Members
// are destroyed in reverse order: resolver, wrapper, evaluator, DOM support,
// liaison. The one wrapper is both the tree the engine walks and the source
// of the namespace declarations that resolve prefixes.
struct XpathContext {
    explicit XpathContext(const xercesc::DOMDocument* document)
        : liaison(xalanc::XalanMemMgrs::getDefaultXercesMemMgr()),
          domSupport(liaison),
          wrapper(document),
          resolver(&wrapper) {}

    xalanc::XercesParserLiaison liaison;
    xalanc::XercesDOMSupport domSupport;
    xalanc::XPathEvaluator evaluator;
    DocumentWrapper wrapper;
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
    XalanNode* contextNode = contextElement != nullptr ? context.wrapper.toXalan(contextElement->domNode())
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
                    const xercesc::DOMNode* node = xpath.wrapper.toDom(nodes.item(i));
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
                const xercesc::DOMNode* node = xpath.wrapper.toDom(nodes.item(i));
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
        const auto* scope = static_cast<const xalanc::XalanElement*>(xpath.wrapper.toXalan(namespaceScope));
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
            const xercesc::DOMNode* dom = xpath.wrapper.toDom(node);
            if (dom != nullptr) out.push_back(dom);
        }
        return out;
    });
}

}  // namespace nuvex::orvo::xml

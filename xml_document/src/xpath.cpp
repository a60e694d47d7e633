// XPath 1.0 over a document's Xerces DOM, evaluated by Xalan-C on the read-only
// tree of xpath_tree.h, which is built over the DOM without copying its texts
// up front. The context is cached with the document and rebuilt when the
// DOM's own change count moves (see domChanges) or when it is reset. A
// document read for XPath that has no DOM yet is queried on the tree read
// from its bytes.
#include "hostile_input.h"
#include "xpath_tree.h"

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
#include <xalanc/XercesParserLiaison/XercesParserLiaison.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/util/XMLException.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuvex::orvo::xml {

using xalanc::XalanNode;

// How many times the DOM's structure has changed: the Xerces document
// counts every insertion and removal of a child anywhere in the tree and
// every new attribute value, as its own live node lists need. A context
// built at one count is stale at any other, whoever made the change.
static int domChanges(const xercesc::DOMDocument* document) {
    return static_cast<const xercesc::DOMDocumentImpl*>(document)->changes();
}

// The namespace declarations of a tree, for the prefixes of an expression:
// Xalan's resolver collects them by a walk of the whole tree, made here on
// the first prefix asked for, as most expressions have none.
class DocumentPrefixes : public xalanc::PrefixResolver {
public:
    explicit DocumentPrefixes(const xalanc::XalanDocument* document)
        : document_(document), uri_(xalanc::XalanMemMgrs::getDummyMemMgr()) {}

    const xalanc::XalanDOMString* getNamespaceForPrefix(const xalanc::XalanDOMString& prefix) const override {
        if (!resolver_) resolver_.emplace(document_);
        return resolver_->getNamespaceForPrefix(prefix);
    }
    // As Xalan's resolver has it without a URI given.
    const xalanc::XalanDOMString& getURI() const override { return uri_; }

private:
    const xalanc::XalanDocument* document_;
    const xalanc::XalanDOMString uri_;
    mutable std::optional<xalanc::XalanDocumentPrefixResolver> resolver_;
};

// The Xalan objects a query needs, built once per document state. Members
// are destroyed in reverse order: resolver, tree, evaluator, DOM support,
// liaison. The one tree is both what the engine walks and the source of the
// namespace declarations that resolve prefixes.
struct XpathContext {
    explicit XpathContext(const xercesc::DOMDocument* document)
        : XpathContext(std::make_unique<XpathTree>(document)) {}
    // Over a tree its parser made beside the DOM, or one read from bytes
    // (see XpathTree).
    explicit XpathContext(std::unique_ptr<XpathTree> made)
        : liaison(xalanc::XalanMemMgrs::getDefaultXercesMemMgr()),
          domSupport(liaison),
          changes(made->dom() != nullptr ? domChanges(made->dom()) : 0),
          ownedTree(std::move(made)),
          tree(*ownedTree),
          resolver(&tree) {}
    XpathContext(const char* data, std::size_t length)
        : XpathContext(std::make_unique<XpathTree>(data, length)) {}

    bool current() const { return changes == domChanges(tree.dom()); }

    xalanc::XercesParserLiaison liaison;
    xalanc::XercesDOMSupport domSupport;
    xalanc::XPathEvaluator evaluator;
    int changes;
    std::unique_ptr<XpathTree> ownedTree;
    XpathTree& tree;
    DocumentPrefixes resolver;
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

// The context over the tree read from `length` bytes at `data`, or null for
// a document with a document type, which only the DOM parse reads; a parse
// failure throws what Document's constructor throws for those bytes.
std::unique_ptr<XpathContext> contextOfBytes(const char* data, std::size_t length) {
    std::string bound;
    try {
        return std::make_unique<XpathContext>(data, length);
    } catch (const XpathTree::HasDocumentType&) {
        return nullptr;
    } catch (const InputBoundExceeded& e) {
        bound = e.what();
    } catch (...) {
        // As for Document: every other parse failure reads alike.
    }
    throwParseFailed(bound);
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

void Document::adoptXpathTree(std::unique_ptr<XpathTree> tree) const {
    if (tree) xpathContext_.reset(new XpathContext(std::move(tree)));
}

void Document::readForXpath(std::vector<char> bytes) {
    std::unique_ptr<XpathContext> context = contextOfBytes(bytes.data(), bytes.size());
    unparsed_ = std::move(bytes);
    if (context)
        xpathContext_.reset(context.release());
    else
        makeDom(false);
}

XpathContext& Document::xpathContext() {
    if (document_ == nullptr && !unparsed_.empty()) {
        // No DOM yet: the tree read from the bytes, read again after a
        // reset. Nothing can have changed it.
        if (!xpathContext_) xpathContext_.reset(contextOfBytes(unparsed_.data(), unparsed_.size()).release());
        if (xpathContext_) return *xpathContext_;
        makeDom(false);
    }
    if (xpathContext_ && !xpathContext_->current()) xpathContext_.reset();
    if (!xpathContext_) xpathContext_.reset(new XpathContext(document_));
    return *xpathContext_;
}

// Evaluates `expression` and hands the result to `use` while the evaluator
// still holds it.
template <class F>
static auto evaluateWith(Document& document, XpathContext& context, const Element* contextElement,
                         std::string_view expression, F&& use) {
    const XString text(expression);
    XalanNode* contextNode = contextElement != nullptr ? context.tree.toXalan(contextElement->domNode())
                                                       : static_cast<XalanNode*>(&context.tree);
    if (contextNode == nullptr) throw std::invalid_argument("the context node is not in this document");
    (void)document;
    const xalanc::XObjectPtr result =
        context.evaluator.evaluate(context.domSupport, contextNode, text.c_str(), context.resolver);
    return use(result);
}

// The texts of a result as Document::evaluate gives them; `type` is set to
// the result's type.
static std::vector<std::string> resultTexts(const xalanc::XObjectPtr& result,
                                            xalanc::XObject::eObjectType& type) {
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
            XalanNode* node = nodes.item(i);
            if (const xercesc::DOMNode* dom = XpathTree::toDom(node))
                out.push_back(toUtf8(dom->getNodeValue()));
            else  // a tree read from bytes: the node's own value, as the DOM's
                out.push_back(node != nullptr ? xalanText(node->getNodeValue()) : std::string());
        }
    }
    return out;
}

static void checkResultType(xalanc::XObject::eObjectType type, std::string_view expression) {
    if (type != xalanc::XObject::eTypeBoolean && type != xalanc::XObject::eTypeNodeSet &&
        !isStringResult(type))
        ORVO_THROW(std::runtime_error("xpath:" + std::string(expression) + " unknown result type"));
}

std::vector<std::string> Document::evaluate(const Element* context, std::string_view expression) {
    xalanc::XObject::eObjectType type = xalanc::XObject::eTypeUnknown;
    std::vector<std::string> texts = guarded([&] {
        XpathContext& xpath = xpathContext();
        return evaluateWith(*this, xpath, context, expression,
                            [&](const xalanc::XObjectPtr& result) { return resultTexts(result, type); });
    });
    checkResultType(type, expression);
    return texts;
}

std::vector<std::string> evaluateBytes(const char* data, std::size_t length, std::string_view expression) {
    if (data == nullptr || length == 0) throwParseFailed({});
    const std::unique_ptr<XpathContext> context = contextOfBytes(data, length);
    if (!context) return std::make_shared<Document>(data, length)->evaluate(expression);
    xalanc::XObject::eObjectType type = xalanc::XObject::eTypeUnknown;
    std::vector<std::string> texts = guarded([&] {
        const XString text(expression);
        const xalanc::XObjectPtr result =
            context->evaluator.evaluate(context->domSupport, &context->tree, text.c_str(), context->resolver);
        return resultTexts(result, type);
    });
    checkResultType(type, expression);
    return texts;
}

std::vector<xercesc::DOMNode*> Document::selectNodes(const Element* context, std::string_view expression) {
    // The nodes handed out are the DOM's, and so is the tree that gives
    // them, made by the same parse.
    if (document_ == nullptr && !unparsed_.empty()) makeDom(true);
    return guarded([&] {
        XpathContext& xpath = xpathContext();
        return evaluateWith(*this, xpath, context, expression, [&](const xalanc::XObjectPtr& result) {
            // A result that is not a node set makes the engine raise its own
            // conversion error here, which becomes error 3 like the others.
            const xalanc::NodeRefListBase& nodes = result->nodeset();
            std::vector<xercesc::DOMNode*> out;
            out.reserve(nodes.getLength());
            for (xalanc::NodeRefListBase::size_type i = 0; i < nodes.getLength(); ++i) {
                const xercesc::DOMNode* node = XpathTree::toDom(nodes.item(i));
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
        if (!context_->current()) context_.reset(new XpathContext(document_));
        XpathContext& xpath = *context_;
        const auto* scope = static_cast<const xalanc::XalanElement*>(xpath.tree.toXalan(namespaceScope));
        if (scope == nullptr) throw std::invalid_argument("the namespace scope is not in this document");
        xalanc::XPathEnvSupportDefault envSupport;
        xalanc::ElementPrefixResolverProxy resolver(scope, envSupport, xpath.domSupport);
        const xalanc::XObjectPtr result =
            xpath.evaluator.evaluate(xpath.domSupport, &xpath.tree, expression, resolver);
        const xalanc::NodeRefListBase& nodes = result->nodeset();
        std::vector<const xercesc::DOMNode*> out;
        out.reserve(nodes.getLength());
        for (xalanc::NodeRefListBase::size_type i = 0; i < nodes.getLength(); ++i) {
            XalanNode* node = nodes.item(i);
            const xercesc::DOMNode* dom = XpathTree::toDom(node);
            if (dom != nullptr) out.push_back(dom);
        }
        return out;
    });
}

}  // namespace nuvex::orvo::xml

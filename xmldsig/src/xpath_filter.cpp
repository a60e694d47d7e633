#include "xpath_filter.h"

#include "utils/text.h"

#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xalanc/XPath/ElementPrefixResolverProxy.hpp>
#include <xalanc/XPath/NodeRefListBase.hpp>
#include <xalanc/XPath/XObject.hpp>
#include <xalanc/XPath/XPathEnvSupportDefault.hpp>
#include <xalanc/XPath/XPathEvaluator.hpp>
#include <xalanc/XercesParserLiaison/XercesDOMSupport.hpp>
#include <xalanc/XercesParserLiaison/XercesDocumentWrapper.hpp>
#include <xalanc/XercesParserLiaison/XercesParserLiaison.hpp>
#include <xsec/framework/XSECException.hpp>

#include <memory>
#include <unordered_set>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

enum class Operation { Intersect, Subtract, Union };

struct Filter {
    Operation operation;
    std::unordered_set<const DOMNode*> nodes;
    const DOMNode* ancestorInScope = nullptr;  // the selected node whose subtree the walk is in
};

[[noreturn]] void fail(const std::string& text) {
    throw XSECException(XSECException::XPathFilterError, ("XPath Filter 2.0: " + text).c_str());
}

std::vector<Filter> evaluate(DOMDocument* document, const std::vector<const DOMElement*>& elements) {
    std::vector<Filter> filters;
    xalanc::XercesParserLiaison liaison(xalanc::XalanMemMgrs::getDefaultXercesMemMgr());
    xalanc::XercesDOMSupport domSupport(liaison);
    xalanc::XPathEvaluator evaluator;
    xalanc::XPathEnvSupportDefault envSupport;
    xalanc::XercesDocumentWrapper wrapper(xalanc::XalanMemMgrs::getDefaultXercesMemMgr(), document, false,
                                          true, true);
    for (const DOMElement* element : elements) {
        Filter filter;
        const std::u16string_view kind(element->getAttribute(u"Filter"));
        if (kind == u"intersect") {
            filter.operation = Operation::Intersect;
        } else if (kind == u"subtract") {
            filter.operation = Operation::Subtract;
        } else if (kind == u"union") {
            filter.operation = Operation::Union;
        } else {
            fail("unknown Filter " + toUtf8(kind));
        }
        const XMLCh* expression = element->getTextContent();
        try {
            const auto* context = static_cast<const xalanc::XalanElement*>(wrapper.mapNode(element));
            xalanc::ElementPrefixResolverProxy resolver(context, envSupport, domSupport);
            const xalanc::XObjectPtr result = evaluator.evaluate(domSupport, &wrapper, expression, resolver);
            const xalanc::NodeRefListBase& nodes = result->nodeset();
            for (xalanc::NodeRefListBase::size_type i = 0; i < nodes.getLength(); ++i) {
                const DOMNode* node = nodes.item(i) == &wrapper ? document : wrapper.mapNode(nodes.item(i));
                if (node != nullptr) filter.nodes.insert(node);
            }
        } catch (const xalanc::XSLException& e) {
            fail(toUtf8(std::u16string_view(e.getMessage().c_str(), e.getMessage().length())));
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

// Whether a node whose ancestors have been entered is in the filter set:
// the last filter that decides wins.
bool inFilterSet(const std::vector<Filter>& filters) {
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
        if (it->ancestorInScope != nullptr) {
            if (it->operation == Operation::Union) return true;
            if (it->operation == Operation::Subtract) return false;
        } else if (it->operation == Operation::Intersect) {
            return false;
        }
    }
    return true;
}

}  // namespace

TransformerXPathFilter::TransformerXPathFilter(DOMDocument* document, std::vector<const DOMElement*> filters)
    : TXFMBase(document), filters_(std::move(filters)) {}

void TransformerXPathFilter::setInput(TXFMBase* newInput) {
    input = newInput;
    if (input->getOutputType() != DOM_NODES) fail("the input is not a node set");
    DOMDocument* document = input->getDocument();
    if (document == nullptr) fail("no input document");
    mp_expansionDoc = document;
    // The DOM has no namespace nodes: the declarations in scope are written
    // onto every element (and taken away again when the chain goes), so that
    // the node set carries them and canonicalisation renders them.
    expandNameSpaces();

    const DOMNode* fragment = nullptr;
    const XSECXPathNodeList* list = nullptr;
    switch (input->getNodeType()) {
        case DOM_NODE_DOCUMENT:
            break;
        case DOM_NODE_DOCUMENT_FRAGMENT:
        case DOM_NODE_DOCUMENT_NODE:
            fragment = input->getFragmentNode();
            break;
        case DOM_NODE_XPATH_NODESET:
            list = &input->getXPathNodeList();
            break;
        default:
            fail("unknown input");
    }
    auto inInput = [&](const DOMNode* node, const DOMNode* owner) {
        if (list != nullptr) return list->hasNode(node);
        if (fragment == nullptr) return true;
        for (const DOMNode* n = owner ? owner : node; n != nullptr; n = n->getParentNode()) {
            if (n == fragment) return true;
        }
        return false;
    };

    std::vector<Filter> filters = evaluate(document, filters_);
    // Depth-first over the document, attributes right after their element.
    std::vector<const DOMNode*> stack;
    auto enter = [&](const DOMNode* node, const DOMNode* owner) {
        for (auto& f : filters) {
            if (f.ancestorInScope == nullptr && f.nodes.count(node) != 0) f.ancestorInScope = node;
        }
        if (inFilterSet(filters) && inInput(node, owner)) m_XPathMap.addNode(node);
    };
    auto leave = [&](const DOMNode* node) {
        for (auto& f : filters) {
            if (f.ancestorInScope == node) f.ancestorInScope = nullptr;
        }
    };
    std::function<void(const DOMNode*)> walk = [&](const DOMNode* node) {
        enter(node, nullptr);
        if (const DOMNamedNodeMap* attributes = node->getAttributes()) {
            for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
                const DOMNode* attribute = attributes->item(i);
                enter(attribute, node);
                leave(attribute);
            }
        }
        for (const DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
            walk(child);
        leave(node);
    };
    walk(document);
}

}  // namespace nuvex::orvo::xmldsig

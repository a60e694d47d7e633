#include "xpath_filter.h"

#include "utils/exception.h"
#include "xml_document/dom_xpath.h"
#include "xml_document/xml_string.h"

#include <xsec/framework/XSECException.hpp>

#include <algorithm>
#include <string_view>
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

bool isNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'_' || c == u'.';
}

// Axes whose steps may visit every node of the document from one node.
bool isUnboundedAxis(std::u16string_view name) {
    static const std::u16string_view axes[] = {
        u"descendant", u"descendant-or-self", u"ancestor",  u"ancestor-or-self",
        u"following",  u"following-sibling",  u"preceding", u"preceding-sibling",
    };
    for (std::u16string_view axis : axes) {
        if (name == axis) return true;
    }
    return false;
}

std::vector<Filter> evaluate(DOMDocument* document, const std::vector<const DOMElement*>& elements) {
    std::vector<Filter> filters;
    xml::DomXpath xpath(document);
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
        try {
            for (const DOMNode* node : xpath.selectNodes(element->getTextContent(), element))
                filter.nodes.insert(node);
        } catch (const Exception& e) {
            const std::string* detail = boost::get_error_info<SpecificErrorMessage>(e);
            fail(detail != nullptr ? *detail : std::string(e.what()));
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
    : TransformerSubtrees(document), filters_(std::move(filters)) {}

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

    std::optional<SubtreeSet> set = inputSubtrees(input);
    if (!set && input->getNodeType() != DOM_NODE_XPATH_NODESET) fail("unknown input");
    std::vector<Filter> filters = evaluate(document, filters_);
    if (set) {
        SubtreeSet::Filter steps;
        for (const Filter& f : filters) {
            SubtreeSet::Step step;
            step.operation = f.operation == Operation::Intersect  ? SubtreeSet::Operation::Intersect
                             : f.operation == Operation::Subtract ? SubtreeSet::Operation::Subtract
                                                                  : SubtreeSet::Operation::Union;
            step.roots.assign(f.nodes.begin(), f.nodes.end());
            std::sort(step.roots.begin(), step.roots.end());
            steps.push_back(std::move(step));
        }
        set->filters.push_back(std::move(steps));
        subtrees_ = std::move(set);
        return;
    }

    // A listed input, from a transform that selects arbitrary nodes: the
    // output is listed as well, walking the document depth-first, attributes
    // right after their element.
    const XSECXPathNodeList& list = input->getXPathNodeList();
    auto enter = [&](const DOMNode* node, const DOMNode*) {
        for (auto& f : filters) {
            if (f.ancestorInScope == nullptr && f.nodes.count(node) != 0) f.ancestorInScope = node;
        }
        if (inFilterSet(filters) && list.hasNode(node)) m_XPathMap.addNode(node);
    };
    auto leave = [&](const DOMNode* node) {
        for (auto& f : filters) {
            if (f.ancestorInScope == node) f.ancestorInScope = nullptr;
        }
    };
    // An explicit stack, not recursion: the tree may be as deep as the
    // parser allows. A node is entered when pushed and left when its
    // subtree is done.
    struct Frame {
        const DOMNode* node;
        const DOMNode* next;  // the child to enter next
    };
    std::vector<Frame> stack;
    auto push = [&](const DOMNode* node) {
        enter(node, nullptr);
        if (const DOMNamedNodeMap* attributes = node->getAttributes()) {
            for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
                const DOMNode* attribute = attributes->item(i);
                enter(attribute, node);
                leave(attribute);
            }
        }
        stack.push_back({node, node->getFirstChild()});
    };
    push(document);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == nullptr) {
            leave(top.node);
            stack.pop_back();
            continue;
        }
        const DOMNode* child = top.next;
        top.next = child->getNextSibling();
        push(child);
    }
}

std::optional<std::string> filterCostFault(const DOMElement* transform) {
    std::size_t count = 0;
    for (const DOMNode* child = transform->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        if (++count > kMaxFilterExpressions)
            return "more than " + std::to_string(kMaxFilterExpressions) + " filter expressions";
        const std::u16string text = xml::toU16(child->getTextContent());
        if (text.size() > kMaxFilterExpressionLength)
            return "a filter expression longer than " + std::to_string(kMaxFilterExpressionLength) +
                   " characters";
        std::size_t unbounded = 0;
        std::size_t predicateDepth = 0;
        char16_t quote = 0;
        auto step = [&]() -> std::optional<std::string> {
            if (predicateDepth > 0)
                return std::string(
                    "a filter expression with a descendant or other "
                    "unbounded step inside a predicate");
            if (++unbounded > kMaxUnboundedSteps)
                return "a filter expression with more than " + std::to_string(kMaxUnboundedSteps) +
                       " descendant or other unbounded steps";
            return std::nullopt;
        };
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
                continue;
            }
            std::optional<std::string> fault;
            if (c == u'\'' || c == u'"') {
                quote = c;
            } else if (c == u'[') {
                ++predicateDepth;
            } else if (c == u']') {
                if (predicateDepth > 0) --predicateDepth;
            } else if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'/') {
                fault = step();
                ++i;
            } else if (c == u':' && i + 1 < text.size() && text[i + 1] == u':') {
                std::size_t begin = i;
                while (begin > 0 && isNameChar(text[begin - 1])) --begin;
                if (isUnboundedAxis(std::u16string_view(text).substr(begin, i - begin))) fault = step();
                ++i;
            }
            if (fault) return fault;
        }
    }
    return std::nullopt;
}

}  // namespace nuvex::orvo::xmldsig

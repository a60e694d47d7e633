// Xerces text as a string view: the canonicalisers' common reading of it.
#pragma once

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XercesDefs.hpp>

#include <string_view>

namespace nuvex::orvo::xmldsig {

// A null pointer, as Xerces gives for a missing name or URI, reads as empty.
inline std::u16string_view view(const XMLCh* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// The value of an attribute node. A parsed attribute holds it as one text
// child, read here straight from the child: the DOM's own getNodeValue
// reaches that child's links through a dynamic_cast, a good part of a
// canonicaliser's walk over attribute-rich elements. Any other shape of
// children goes to the DOM.
inline std::u16string_view attributeValue(const XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* attribute) {
    const XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* first = attribute->getFirstChild();
    if (first == nullptr) return {};
    if (first->getNodeType() == XERCES_CPP_NAMESPACE_QUALIFIER DOMNode::TEXT_NODE &&
        first->getNextSibling() == nullptr)
        return view(first->getNodeValue());
    return view(attribute->getNodeValue());
}

}  // namespace nuvex::orvo::xmldsig

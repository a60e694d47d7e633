// XPath Filter 2.0 over a node-set input, with Xalan-C evaluating the
// filter expressions: each expression is evaluated with the document's root
// as context node and the namespace declarations in scope at its dsig-xpath
// element; its nodes and their subtrees are intersected with, subtracted
// from or joined to the filter set in order, and the output is the input
// node set within the filter set. The function here() is not offered. The
// output is a set of subtrees (the selected nodes are its roots), listed
// node by node only when the input was a listed node set.
//
// Received expressions are bounded before any runs (filterCostFault): a
// step that may visit the whole document from each node it starts at,
// nested in a predicate of another, makes an expression's cost grow as a
// power of the document's size.
#pragma once

#include "c14n_transform.h"

#include <xercesc/dom/DOM.hpp>
#include <xsec/transformers/TXFMBase.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::xmldsig {

inline constexpr char16_t kXPathFilter2Namespace[] = u"http://www.w3.org/2002/06/xmldsig-filter2";

// The bounds of one XPath Filter 2.0 transform of a received signature: its
// number of expressions, the length of each, and the steps on an unbounded
// axis (descendant, ancestor, following, preceding and their variants,
// "//"), of which an expression may have two and none inside a predicate.
// A cost of the order of the document size times its depth per expression.
inline constexpr std::size_t kMaxFilterExpressions = 16;
inline constexpr std::size_t kMaxFilterExpressionLength = 1024;
inline constexpr std::size_t kMaxUnboundedSteps = 2;

// What makes the expressions of this ds:Transform element too costly to
// run, or nothing.
std::optional<std::string> filterCostFault(const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* transform);

class TransformerXPathFilter : public TransformerSubtrees {
public:
    TransformerXPathFilter(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document,
                           std::vector<const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement*> filters);

    // Throws XSECException for a byte-stream input, an unknown Filter value
    // or an expression that does not evaluate to a node set.
    void setInput(TXFMBase* newInput) override;

private:
    std::vector<const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement*> filters_;
};

}  // namespace nuvex::orvo::xmldsig

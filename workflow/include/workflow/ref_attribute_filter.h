// RefAttributeFilter: a filter over the attributes of reference-book items
// and time slots, one condition or an AND/OR union of conditions (unions do
// not nest). Held by shared handle; the empty handle is the empty filter,
// which sets no condition. A filter is complete when made and never changed
// afterwards, so it may be handed to any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace nuvex::orvo::workflow::action {

// Codes the platform knows; 1 to 5 have no name here. Never renumber.
enum class FilterCondition : std::int32_t {
    Equals = 0,
    Contains = 6,
};

enum class UnionKind : std::int32_t {
    And = 0,  // all sub-conditions hold
    Or = 1,   // any of them does
};

struct SimpleAttributeFilter {
    std::string attributeName;
    FilterCondition condition = FilterCondition::Equals;
    std::string value;
    bool operator==(const SimpleAttributeFilter&) const = default;
};

struct UnionAttributeFilter {
    UnionKind unionKind = UnionKind::And;
    std::vector<SimpleAttributeFilter> subs;  // in document order
    bool operator==(const UnionAttributeFilter&) const = default;
};

// Alternative 0 a single condition, alternative 1 a union.
struct RefAttributeFilter : std::variant<SimpleAttributeFilter, UnionAttributeFilter> {
    using variant::variant;
};

using RefAttributeFilterPtr = std::shared_ptr<RefAttributeFilter>;

// "equals" and "contains", matched exactly (case included); built on first
// use, read-only afterwards.
const std::map<std::string, FilterCondition, std::less<>>& conditionByName();

}  // namespace nuvex::orvo::workflow::action

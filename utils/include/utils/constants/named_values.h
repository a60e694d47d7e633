// Tables of names and the numbers they stand for, such as the keywords of the
// document-schema format. Tables are constexpr arrays of NamedValue; the
// look-ups are linear, which suits their handful of rows. Thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace nuvex::orvo {

struct NamedValue {
    std::string_view name;
    int value;
};

// The value of `name` (compared exactly), or nothing.
constexpr std::optional<int> valueOf(std::span<const NamedValue> table, std::string_view name) {
    for (const NamedValue& row : table) {
        if (row.name == name) return row.value;
    }
    return std::nullopt;
}

// The first name of `value`, or the empty name.
constexpr std::string_view nameOf(std::span<const NamedValue> table, int value) {
    for (const NamedValue& row : table) {
        if (row.value == value) return row.name;
    }
    return {};
}

}  // namespace nuvex::orvo

// Names of the document data and of its schema format: the reference form of
// file items and the keywords of a document-schema definition. Definitions
// and stored document data use them: never change them. Constants only.
#pragma once

#include "utils/constants/named_values.h"

#include <array>
#include <string_view>

namespace nuvex::orvo::workflow {

// A file item's value is this prefix and the file's identifier.
inline constexpr std::string_view kFileReferencePrefix = "file:";
// The reference of the empty file: the prefix and the nil UUID.
inline constexpr std::string_view kEmptyFileReference = "file:00000000-0000-0000-0000-000000000000";

namespace schema {

// Compound items: all children, or exactly one of them.
inline constexpr std::array<NamedValue, 2> kCompoundKinds = {{
    {"all", 0},
    {"one_of", 1},
}};

inline constexpr std::array<NamedValue, 7> kSimpleTypes = {{
    {"boolean", 0},
    {"integer", 1},
    {"float", 2},
    {"string", 3},
    {"binary", 4},
    {"date", 5},
    {"datetime", 6},
}};

inline constexpr std::string_view kFileBinaryType = "file_binary";
inline constexpr std::string_view kFileType = "file";

// Attributes and elements of a schema item.
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kMinOccurs = "min_occurs";
inline constexpr std::string_view kMaxOccurs = "max_occurs";
inline constexpr std::string_view kMinimum = "minimum";
inline constexpr std::string_view kMaximum = "maximum";
inline constexpr std::string_view kDecimals = "decimals";
inline constexpr std::string_view kEnum = "enum";
inline constexpr std::string_view kValue = "value";
inline constexpr std::string_view kPattern = "pattern";
inline constexpr std::string_view kDefault = "default";
inline constexpr std::string_view kOption = "option";

// The max_occurs of an item that may repeat without bound.
inline constexpr std::string_view kUnbounded = "*";

}  // namespace schema
}  // namespace nuvex::orvo::workflow

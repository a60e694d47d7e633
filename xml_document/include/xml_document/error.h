// The XML layer's error category, "xml", and the table of output encodings.
//
// Parsing, printing, XPath, XSLT and schema validation fail with an
// Exception whose code is one of these values. Codes 7 and 9 are never raised
// here: their texts serve errors of this category that come back from remote
// calls. Codes and texts cross processes: never renumber them.
// The category and the table are read-only and safe to use from any thread.
#pragma once

#include "utils/error_category.h"

#include <map>
#include <string>

namespace nuvex::orvo::xml {

enum class Error {
    ParseFailed = 1,
    PrintFailed = 2,
    XpathFailed = 3,
    XsltTransformFailed = 4,
    XsltStylesheetFailed = 5,
    InvalidData = 6,
    InvalidSchema = 7,
    ValidationFailed = 8,
    SchemaMismatch = 9,
};

ORVO_DECLARE_ERROR_CATEGORY(Error)

// Output encodings of Document::toBytes by code: 0 "utf-8", 1 "windows-1251".
inline constexpr int kEncodingUtf8 = 0;
inline constexpr int kEncodingWindows1251 = 1;
const std::map<int, std::u16string>& encodingNames();

}  // namespace nuvex::orvo::xml

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::xml::Error)

/*
 * Renders documents, type-erased values and bytes as text, the latter two for debug output.
 */
#include "abstract_workflow/functor.h"

#include "utils/base64.h"
#include "xml_document/document.h"
#include "xml_document/error.h"

namespace nuvex::orvo::abstract_workflow {

std::string documentToString(const std::shared_ptr<xml::Document>& document) {
    // A null document gives an empty string.
    if (!document) return {};
    auto bytes = document->toBytes(xml::kEncodingUtf8, false);
    return std::string(bytes.begin(), bytes.end());
}

std::string anyToDebugString(const std::any& value) {
    if (!value.has_value()) return {};
    if (const auto* text = std::any_cast<std::string>(&value)) return *text;
    // Unlike anyToString, an unsupported type yields a placeholder instead of an exception.
    return "<any>";
}

std::string bytesToDebugString(const std::vector<char>& bytes) {
    return toBase64(bytes);
}

}  // namespace nuvex::orvo::abstract_workflow

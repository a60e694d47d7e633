// The MTOM multipart parser. The input's first line is the response's
// Content-Type header; the rest is its body.
#include "soap/mtom.h"

#include "reached.h"

#include "utils/exception.h"
#include "xml_document/global_initializer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Splits the input at its first line feed and hands the same header and body to two readers, each
// in its own try block, so an Exception from the first still lets the second run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    static xml::DocumentFactory::GlobalInitializer libraries;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    if (newline == std::string_view::npos) return 0;
    const soap::Headers headers{{"Content-Type", std::string(input.substr(0, newline))}};
    // A line feed in last place is still in range: "a\n" gives newline 1, substr(2) and an empty
    // body.
    const std::string_view body = input.substr(newline + 1);
    try {
        std::optional<std::vector<char>> root;
        std::vector<soap::MtomAttachment> attachments;
        soap::parseResponse(headers, body, root, attachments);
        // Counted only when parseResponse returned without throwing; getSoapEnvelope's outcome
        // does not matter here.
        fuzz::reached();
    } catch (const Exception&) {
    }
    try {
        soap::getSoapEnvelope(headers, body);
    } catch (const Exception&) {
    }
    return 0;
}

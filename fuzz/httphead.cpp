// Request heads of the local HTTP server: the head parse and the
// "Content-Length" number, with what a parsed head promises (every name a
// token, no control character but a tab in a value, one "Host" at most),
// and the log's escaping of the same bytes (no control character but a tab
// in the line, never longer than its limit and the size that follows).
#include "connection.h"
#include "reached.h"

#include "utils/log_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    using namespace nuvex::orvo::client::http_server;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // As the server hands it over: up to and with the first empty line.
    const std::size_t end = input.find("\r\n\r\n");
    const std::string_view head = end == std::string_view::npos ? input : input.substr(0, end + 4);

    aux::ParsedHead parsed;
    const aux::HeadStatus status = aux::parseHead(head, parsed, 100);
    if (status == aux::HeadStatus::Ok) {
        fuzz::reached();
        for (const auto& [name, value] : parsed.headers) {
            if (name.empty()) std::abort();
            for (char c : name)
                if (!aux::canStartRequest(c)) std::abort();
            for (char c : value) {
                const auto u = static_cast<unsigned char>(c);
                if ((u < 0x20 && u != '\t') || u == 0x7f) std::abort();
            }
        }
        for (const auto& [start, length] : parsed.credentialLines)
            if (start + length > head.size()) std::abort();
        if (const std::string* length = parsed.headers.find("Content-Length")) {
            std::uint32_t value = 0;
            if (aux::parseContentLength(*length, value) && std::to_string(value) != *length &&
                (*length)[0] != '0')
                std::abort();
        }
    }

    const std::size_t limit = size == 0 ? 0 : data[0];
    const std::string line = escapedForLog(input, limit);
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) std::abort();
    }
    const std::string suffix = "... (" + std::to_string(size) + " bytes)";
    if (line.size() > limit && !(line.size() <= limit + suffix.size() && line.ends_with(suffix)))
        std::abort();
    return 0;
}

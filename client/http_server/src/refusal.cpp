#include "http_server/refusal.h"

#include "netcall/http_error.h"

namespace nuvex::orvo::client::http_server {

std::string headerValue(std::string text) {
    constexpr std::size_t kMaxLength = 400;
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    if (text.size() > kMaxLength) text.resize(kMaxLength);
    return text;
}

HeaderLines errorHeaders(const Refusal& refusal) {
    const std::error_code error =
        refusal.error ? refusal.error
                      : std::error_code(static_cast<int>(refusal.status), http::client::httpErrorCategory());
    std::string message = error.message();
    if (!refusal.reason.empty()) message += ": " + refusal.reason;
    return {
        {"X-ORVO-Error-Code", std::to_string(error.value())},
        {"X-ORVO-Error-Category", error.category().name()},
        {"X-ORVO-Error-Message", headerValue(std::move(message))},
    };
}

}  // namespace nuvex::orvo::client::http_server

// The platform's service-settings answer as "get_service_settings" reads it:
// any body gives a record, a URL is never blank at its ends, and the compact
// text of the additional settings reads back to itself.
#include "reached.h"

#include "core/core_actions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using nuvex::orvo::client::core::readServiceSettings;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto settings = readServiceSettings(body, "T");
    if (!settings) std::abort();
    // A record of the answer was found and read.
    if (settings->url || settings->sender_code || settings->sender_name || settings->additional_settings)
        nuvex::orvo::fuzz::reached();
    if (settings->url) {
        const std::string& url = *settings->url;
        const auto blank = [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        };
        if (url.empty() || blank(url.front()) || blank(url.back())) std::abort();
    }
    if (settings->additional_settings) {
        const std::string& text = *settings->additional_settings;
        const auto again =
            readServiceSettings(R"({"service_settings":[{"additional_settings":)" + text + "}]}", "T");
        if (!again->additional_settings || *again->additional_settings != text) std::abort();
    }
    return 0;
}

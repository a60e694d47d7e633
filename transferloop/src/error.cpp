/*
 * Lets libcurl's easy and multi result codes travel in std::error_code, with a category for each
 * because the same number means different errors in the two sets.
 */
#include "transferloop/error.h"

#include <curl/curl.h>

#include <string>

namespace nuvex::curl {
namespace aux {

class ErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "curl"; }
    std::string message(int code) const override { return curl_easy_strerror(static_cast<CURLcode>(code)); }
};

class MultiErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "curl_multi"; }
    std::string message(int code) const override { return curl_multi_strerror(static_cast<CURLMcode>(code)); }
};

}  // namespace aux

const std::error_category& errorCategory() {
    // Error categories compare by address, so callers must share one object; it is built on first
    // use, even during static initialisation.
    static const aux::ErrorCategory category;
    return category;
}

const std::error_category& multiErrorCategory() {
    static const aux::MultiErrorCategory category;
    return category;
}

}  // namespace nuvex::curl

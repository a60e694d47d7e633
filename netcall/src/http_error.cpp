/*
 * Turns HTTP status codes into std::error_code messages. A fixed table maps known 4xx and 5xx
 * codes to lower-case texts, the category looks codes up in it, and httpErrorCategory gives
 * callers the single category object to build their error codes with.
 */
#include "netcall/http_error.h"

#include <map>
#include <string>

namespace nuvex::orvo::http::client {
namespace {

// Peers and the QML error tables compare these texts: keep them as they are.
const std::map<int, const char*> kStatusTexts = {
    {400, "bad request"},
    {401, "unauthorized"},
    {402, "payment required"},
    {403, "forbidden"},
    {404, "not found"},
    {405, "method not allowed"},
    {406, "not acceptable"},
    {407, "proxy authentication required"},
    {408, "request timeout"},
    {409, "conflict"},
    {410, "gone"},
    {411, "length required"},
    {412, "precondition failed"},
    {413, "request entity too large"},
    {414, "request-uri too large"},
    {415, "unsupported media type"},
    {416, "requested range not satisfiable"},
    {417, "expectation failed"},
    {418, "i'm a teapot"},
    {422, "unprocessable entity"},
    {423, "locked"},
    {424, "failed dependency"},
    {425, "unordered collection"},
    {426, "upgrade required"},
    {428, "precondition required"},
    {429, "too many requests"},
    {431, "request header fields too large"},
    {434, "requested host unavailable"},
    {449, "retry with"},
    {451, "unavailable for legal reasons"},
    {456, "unrecoverable error"},
    {500, "internal server error"},
    {501, "not implemented"},
    {502, "bad gateway"},
    {503, "service unavailable"},
    {504, "gateway timeout"},
    {505, "http version not supported"},
    {506, "variant also negotiates"},
    {507, "insufficient storage"},
    {508, "loop detected"},
    {509, "bandwidth limit exceeded"},
    {510, "not extended"},
    {511, "network authentication required"},
};

}  // namespace

namespace aux {

class HttpErrorCategory final : public std::error_category {
public:
    // Streaming an error_code prints this name before the value, so status 404 appears as
    // "http:404".
    const char* name() const noexcept override { return "http"; }

    // A code outside the table still gets a text that carries its number: 404 gives "not found",
    // while 302 gives "unknown status, code: 302".
    std::string message(int code) const override {
        const auto it = kStatusTexts.find(code);
        return it != kStatusTexts.end() ? std::string(it->second)
                                        : "unknown status, code: " + std::to_string(code);
    }
};

}  // namespace aux

// Error categories compare by address, so every caller must get this same object; a second
// instance would make equal status codes compare unequal. The local static is built on the first
// call, and that initialization is thread-safe.
const std::error_category& httpErrorCategory() {
    static const aux::HttpErrorCategory category;
    return category;
}

}  // namespace nuvex::orvo::http::client

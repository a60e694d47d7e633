/*
 * Turns plain texts into the encoded tokens, payloads and keys that the tests feed to the token
 * code. Nothing here validates or signs, so malformed JSON or a made-up signature part goes
 * through unchanged.
 */
#include "support.h"

#include "utils/base64.h"

#include <chrono>

namespace nuvex::orvo::jwt::testing {

std::string base64Url(std::string_view bytes) {
    return base64ToBase64Url(toBase64(bytes));
}

std::string fromBase64Url(std::string_view text) {
    const auto bytes = fromBase64(base64UrlToBase64(text));
    return std::string(bytes.begin(), bytes.end());
}

crypto::SecureBytes keyOf(std::string_view bytes) {
    return crypto::SecureBytes(bytes.data(), bytes.size(), nullptr);
}

std::string tokenWithSignature(std::string_view headerJson, std::string_view payloadJson,
                               std::string_view signaturePart) {
    return base64Url(headerJson) + "." + base64Url(payloadJson) + "." + std::string(signaturePart);
}

std::string payloadJson(std::uint64_t iat, std::uint64_t exp) {
    // The times are written as bare numbers, and the object ends with its brace and nothing after
    // it, so a caller can insert more claims before the last character.
    return R"({"iss":"CA","pid":"5c1f4e2a-8d3b-4f6e-9a7c-2b1d0e9f8a7b","rol":"USER","iat":)" +
           std::to_string(iat) + R"(,"exp":)" + std::to_string(exp) +
           R"(,"sid":"0f9e8d7c-6b5a-4938-8271-605f4e3d2c1b","acc":true})";
}

std::uint64_t now() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace nuvex::orvo::jwt::testing

// Tokens for tests, put together from JSON texts so that a test can make any
// header and payload, well-formed or not.
#pragma once

#include "crypto/fwd.h"
#include "crypto/secure.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace nuvex::orvo::jwt::testing {

std::string base64Url(std::string_view bytes);
std::string fromBase64Url(std::string_view text);

crypto::SecureBytes keyOf(std::string_view bytes);

// base64url(header) "." base64url(payload) "." the signature part.
std::string tokenWithSignature(std::string_view headerJson, std::string_view payloadJson,
                               std::string_view signaturePart);

// A payload that passes the payload rule, with the given times.
std::string payloadJson(std::uint64_t iat, std::uint64_t exp);

std::uint64_t now();

// Matches a callable that throws the plain std::runtime_error of the token
// code (not an Exception, which is one too) with exactly `text` as what().
MATCHER_P(ThrowsTokenError, text, std::string("throws \"") + std::string(text) + "\"") {
    try {
        arg();
    } catch (const std::system_error& e) {
        *result_listener << "threw " << e.code().category().name() << " " << e.code().value() << " ("
                         << e.what() << ")";
        return false;
    } catch (const std::runtime_error& e) {
        *result_listener << "threw \"" << e.what() << "\"";
        return std::string(e.what()) == std::string(text);
    } catch (const std::exception& e) {
        *result_listener << "threw another error: " << e.what();
        return false;
    }
    *result_listener << "did not throw";
    return false;
}

}  // namespace nuvex::orvo::jwt::testing

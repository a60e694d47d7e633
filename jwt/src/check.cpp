/*
 * Verifies a token while constructing it, so an object exists only once every step has passed. The
 * order decides which error a caller sees: the form of all three parts, then typ, then algorithm
 * and signature. The time comes last, so a forged token is not reported as merely expired.
 */
#include "jwt/check.h"

#include "clock.h"

#include "utils/exception.h"

#include <stdexcept>

namespace nuvex::orvo::jwt {

// The time is taken before anything is parsed, in the delegating call.
JwtCheck::JwtCheck(const char* text, std::size_t size, std::string_view algorithm,
                   const crypto::SecureBytes& key, crypto::ProviderPtr provider, std::uint64_t leeway)
    : JwtCheck(secondsSince1970(), text, size, algorithm, key, std::move(provider), leeway) {}

JwtCheck::JwtCheck(std::uint64_t now, const char* text, std::size_t size, std::string_view algorithm,
                   const crypto::SecureBytes& key, crypto::ProviderPtr provider, std::uint64_t leeway)
    : JwtToken(text, size), key_(key), provider_(std::move(provider)) {
    ensureTokenParsed();
    if (!isValidHeader()) ORVO_THROW(std::runtime_error("invalid header"));
    if (!isValidSignature(algorithm, key_, provider_)) ORVO_THROW(std::runtime_error("invalid signature"));
    if (!isValidTime(now, leeway)) ORVO_THROW(std::runtime_error("invalid time"));
}

}  // namespace nuvex::orvo::jwt

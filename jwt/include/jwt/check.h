// A token verified against a key, an algorithm and a time window.
//
// Constructing a JwtCheck is the check: it takes the time, splits and decodes
// the token, then requires the header (`typ` "JWT"), the signature (the
// header's `alg` is the configured `algorithm`, one of HS256, HS384, HS512
// and HGOSTR34112012-256, and the signature is that HMAC under `key`) and the
// time (`iat` - leeway <= now <= `exp` + leeway), in that order. Each failing step throws std::runtime_error:
// "invalid jwt token", "invalid token format", "invalid header", "invalid
// token signature format" (also for "none" and every other algorithm),
// "invalid signature", "invalid time". An object that exists is verified;
// its text cannot be replaced.
//
// The object keeps a copy of the key (wiped on destruction, through the
// key's own provider) and shares the provider. It belongs to one call.
#pragma once

#include "jwt/token.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace nuvex::orvo::jwt {

class JwtCheck : public JwtToken {
public:
    // `provider` may be empty unless the token names the GOST HMAC.
    JwtCheck(const char* text, std::size_t size, std::string_view algorithm, const crypto::SecureBytes& key,
             crypto::ProviderPtr provider, std::uint64_t leeway);
    JwtCheck(std::string_view text, std::string_view algorithm, const crypto::SecureBytes& key,
             crypto::ProviderPtr provider, std::uint64_t leeway)
        : JwtCheck(text.data(), text.size(), algorithm, key, std::move(provider), leeway) {}

private:
    JwtCheck(std::uint64_t now, const char* text, std::size_t size, std::string_view algorithm,
             const crypto::SecureBytes& key, crypto::ProviderPtr provider, std::uint64_t leeway);

    // A verified token keeps the text it was verified with.
    using JwtToken::parseToken;

    // Destroyed in reverse order: the provider is released, the key wiped,
    // then the token's own members go.
    crypto::SecureBytes key_;
    crypto::ProviderPtr provider_;
};

}  // namespace nuvex::orvo::jwt

// A token being made: the caller fills in the header's `typ` and the claims,
// then `sign` adds `alg`, `iat` and `exp` and returns the compact token.
//
// The header and payload JSON are the one JSON form of messages (compact,
// schema field names, field-number order); each part is base64url without
// padding. A builder is filled, signed once and dropped, by one thread.
#pragma once

#include "crypto/fwd.h"
#include "crypto/secure.h"
#include "orvo/jwt/idl/jwt.pb.h"

#include <cstdint>
#include <string>

namespace nuvex::orvo::jwt {

class JwtBuilder {
public:
    JwtHeader& header() { return header_; }
    JwtPayload& payload() { return payload_; }

    // Sets `alg`, `iat` = now (seconds since 1970, UTC) and `exp` = `iat` +
    // `lifetime` (at most the largest 64-bit value), overwriting earlier
    // values, and signs with calcHmac. The token holds `provider` for its
    // wipe. The errors of calcHmac and of the JSON mapping pass unchanged
    // ("unsuported algorithm: " and the name for an unknown `alg`).
    crypto::SecureString sign(const std::string& alg, const crypto::SecureBytes& key, std::uint64_t lifetime,
                              const crypto::ProviderPtr& provider);

private:
    JwtHeader header_;
    JwtPayload payload_;
};

}  // namespace nuvex::orvo::jwt

// A compact JSON Web Token (header.payload.signature, each part base64url)
// held as its three text parts, with header, payload and signature decoded
// on first request.
//
// A JwtToken checks no signature: its claims say only what the text says.
// Read them unverified only from a token that came as the platform's own
// reply on the login connection; a token from anywhere else is read through
// JwtCheck, which verifies it first.
//
// The parts are secure strings and the decoded signature is a secret byte
// vector, all overwritten with random bytes when replaced or destroyed; the
// decoded payload text is wiped right after parsing.
//
// Failures throw std::runtime_error with the texts the callers match
// ("invalid jwt token", ...); the base64 decoder's and the JSON mapping's
// errors pass through unchanged where the operation says so. A token belongs
// to the one call that made it: the lazy decoding is not thread-safe.
//
// The reading half (this class but isValidSignature) is in orvo::jwt_ro;
// isValidSignature, JwtCheck, JwtBuilder and the HMACs are in orvo::jwt.
#pragma once

#include "crypto/fwd.h"
#include "crypto/secure.h"
#include "orvo/jwt/idl/jwt.pb.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nuvex::orvo::jwt {

class JwtToken {
public:
    // Tokens are short; a longer text is refused before it is looked at.
    static constexpr std::size_t kMaxSize = 64 * 1024;

    // Throws "invalid jwt token" unless the text has exactly three parts and
    // at most kMaxSize bytes.
    JwtToken(const char* text, std::size_t size);
    explicit JwtToken(std::string_view text) : JwtToken(text.data(), text.size()) {}
    JwtToken(const JwtToken&) = delete;
    JwtToken& operator=(const JwtToken&) = delete;
    ~JwtToken() = default;

    // Splits the text into its three parts, which replace the previous ones
    // (wiped first) together with everything decoded from them. A text that
    // is not three parts throws "invalid jwt token" and changes nothing.
    void parseToken(const char* text, std::size_t size);

    // Each decodes its part once. A failed header or payload decode leaves
    // nothing behind, so a later call tries again. Parts are canonical
    // base64url (no padding, no other characters, unused bits zero); header
    // and payload are strict JSON objects (RFC 8259, UTF-8, no member twice,
    // texts and flags where the schema has them). The header needs
    // `typ` and `alg`; the payload needs `iss` == "CA" and `pid`, `rol`,
    // `iat`, `exp` and `acc`; members the schema lacks are refused.
    void ensureHeaderParsed();
    void ensurePayloadParsed();
    void ensureSignatureDecoded();
    // All three, in that order; any failure reads "invalid token format".
    void ensureTokenParsed();

    // `typ` is "JWT"; a header that does not decode throws "invalid token
    // header format".
    bool isValidHeader();
    // The header's `alg` is `algorithm`, the one the caller expects (never
    // the token's choice), and the signature is that HMAC under `key` over
    // the signing input; compared in constant time. Any failure on the way (a
    // header naming another algorithm, an algorithm outside HS256, HS384,
    // HS512, HGOSTR34112012-256) throws "invalid token signature format".
    // `provider` is needed for the GOST HMAC only.
    bool isValidSignature(std::string_view algorithm, const crypto::SecureBytes& key,
                          const crypto::ProviderPtr& provider);
    // iat - leeway <= now <= exp + leeway on the true values, seconds since
    // 1970; a payload that does not decode throws "invalid token payload
    // format".
    bool isValidTime(std::uint64_t now, std::uint64_t leeway);

    // REQUIRES: the matching ensure call succeeded (else
    // std::bad_optional_access).
    const JwtHeader& header() const { return header_.value(); }
    const JwtPayload& payload() const { return payload_.value(); }

private:
    // Declaration order is the reverse of the wipe order on destruction:
    // decoded signature, payload, header, then the text parts.
    crypto::SecureString headerPart_;
    crypto::SecureString payloadPart_;
    crypto::SecureString signaturePart_;
    std::optional<JwtHeader> header_;
    std::optional<JwtPayload> payload_;
    std::optional<crypto::SecureBytes> signature_;
};

}  // namespace nuvex::orvo::jwt

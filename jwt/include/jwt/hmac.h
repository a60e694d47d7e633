// The message authentication codes of tokens: HMAC with SHA-256, SHA-384 and
// SHA-512 through OpenSSL, and HMAC with GOST R 34.11-2012 (256 bits)
// through the crypto provider.
//
// Results are secret byte vectors (a valid token's code is its signature)
// that keep the key's or the provider's source for their wipe. Failures
// throw std::runtime_error, except the provider's, which keep their
// "crypto" category. Stateless; any thread.
#pragma once

#include "crypto/fwd.h"
#include "crypto/hash.h"
#include "crypto/secure.h"

#include <string>
#include <string_view>

namespace nuvex::orvo::jwt {

// The algorithm names of token headers; the comparison is exact.
inline constexpr const char kHs256[] = "HS256";
inline constexpr const char kHs384[] = "HS384";
inline constexpr const char kHs512[] = "HS512";
inline constexpr const char kGostHmac256[] = "HGOSTR34112012-256";

// The code of headerPart + "." + payloadPart under `alg`. The GOST HMAC
// needs `provider` ("need crypto provider for calc gost hmac" without one);
// any other name throws "unsuported algorithm: " followed by it.
crypto::SecureBytes calcHmac(const std::string& alg, const crypto::SecureBytes& key,
                             const crypto::ProviderPtr& provider, std::string_view headerPart,
                             std::string_view payloadPart);

// The SHA-2 digests of the OpenSSL HMACs.
enum class HmacDigest { Sha256, Sha384, Sha512 };

// OpenSSL's one-shot HMAC; as many bytes as the digest gives (at most 64).
// Throws "HMAC calculation failed" when OpenSSL refuses, with OpenSSL's
// errors as TagErrorDetails.
crypto::SecureBytes hmac(HmacDigest digest, const crypto::SecureBytes& key, std::string_view data);

// The provider's HMAC object for GOST R 34.11-2012 (256 bits), the key
// bytes handed over unchanged as the key blob.
crypto::CapiHmacHashBuilder gostHmacKey(const crypto::ProviderPtr& provider, const crypto::SecureBytes& key);

}  // namespace nuvex::orvo::jwt

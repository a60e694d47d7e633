// The HMAC of any OpenSSL digest, behind hmac(HmacDigest, ...): OpenSSL's
// types stay out of the public headers.
#pragma once

#include "crypto/secure.h"

#include <openssl/types.h>

#include <string_view>

namespace nuvex::orvo::jwt::aux {

// Throws "HMAC calculation failed" (a std::runtime_error) when OpenSSL
// refuses; OpenSSL's error queue, drained, is its TagErrorDetails.
crypto::SecureBytes opensslHmac(const EVP_MD* digest, const crypto::SecureBytes& key, std::string_view data);

}  // namespace nuvex::orvo::jwt::aux

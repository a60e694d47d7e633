/*
 * Computes the HMACs that sign and verify tokens. calcHmac rebuilds the signing input from the two
 * encoded parts and picks the algorithm by name: the SHA-2 names go through hmac to OpenSSL, the
 * GOST name to a CryptoAPI hash keyed through the caller's provider. Signing and checking both
 * call it, so both sides hash the same bytes. Failures leave as exceptions, so no caller has to
 * test for an empty code.
 */
#include "jwt/hmac.h"

#include "openssl_hmac.h"

#include "crypto/provider.h"
#include "softcsp/oids.h"
#include "utils/exception.h"

#include <boost/exception/enable_error_info.hpp>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuvex::orvo::jwt {
namespace {

// OpenSSL takes a null pointer with a zero length as "no key given" rather
// than as the empty key.
const unsigned char* nonNull(const void* data) {
    // Static, because the returned address must outlive this call.
    static const unsigned char empty = 0;
    return data ? static_cast<const unsigned char*>(data) : &empty;
}

// Every entry of the thread's OpenSSL error queue, oldest first, which leaves
// the queue empty for the next call.
std::string drainOpenSslErrors() {
    std::string text;
    while (const unsigned long e = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text;
}

const EVP_MD* digestOf(HmacDigest digest) {
    switch (digest) {
        case HmacDigest::Sha256:
            return EVP_sha256();
        case HmacDigest::Sha384:
            return EVP_sha384();
        case HmacDigest::Sha512:
            return EVP_sha512();
    }
    // Reached only by a value outside the enumerators; opensslHmac turns the null into its "no
    // digest" failure.
    return nullptr;
}

}  // namespace

crypto::SecureBytes hmac(HmacDigest digest, const crypto::SecureBytes& key, std::string_view data) {
    return aux::opensslHmac(digestOf(digest), key, data);
}

crypto::SecureBytes aux::opensslHmac(const EVP_MD* digest, const crypto::SecureBytes& key,
                                     std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC takes the key length as an int, so a longer key is refused before the cast could change
    // its length. A null digest stops here too.
    const bool ok = digest && key.size() <= static_cast<std::size_t>(INT_MAX) &&
                    HMAC(digest, nonNull(key.data()), static_cast<int>(key.size()), nonNull(data.data()),
                         data.size(), out, &length) != nullptr;
    if (!ok) {
        OPENSSL_cleanse(out, sizeof out);
        std::string detail = drainOpenSslErrors();
        if (detail.empty()) detail = digest ? "no OpenSSL error recorded" : "no digest";
        ORVO_THROW(boost::enable_error_info(std::runtime_error("HMAC calculation failed"))
                   << TagErrorDetails(detail));
    }
    // Only the first length bytes were written, 32 for SHA-256, though the buffer has room for the
    // longest digest.
    crypto::SecureBytes code(reinterpret_cast<const char*>(out), length, key.provider());
    OPENSSL_cleanse(out, sizeof out);
    return code;
}

// Returns a builder that holds the key but no data yet: the caller feeds the input with update and
// then takes value.
crypto::CapiHmacHashBuilder gostHmacKey(const crypto::ProviderPtr& provider, const crypto::SecureBytes& key) {
    if (!provider) ORVO_THROW(std::runtime_error("need crypto provider for calc gost hmac"));
    return crypto::CapiHmacHashBuilder(provider->handle(), softcsp::oids::kGostR3411_2012_256, key.data(),
                                       key.size());
}

crypto::SecureBytes calcHmac(const std::string& alg, const crypto::SecureBytes& key,
                             const crypto::ProviderPtr& provider, std::string_view headerPart,
                             std::string_view payloadPart) {
    // The signing input is the token's own text; a vector keeps it in one
    // buffer that the wipe reaches.
    std::vector<char> joined;
    // The exact final size: growing in steps would free earlier buffers with token text still in
    // them, out of the wipe's reach.
    joined.reserve(headerPart.size() + 1 + payloadPart.size());
    joined.insert(joined.end(), headerPart.begin(), headerPart.end());
    joined.push_back('.');
    joined.insert(joined.end(), payloadPart.begin(), payloadPart.end());
    const crypto::SecureBytes input(std::move(joined), provider);
    const std::string_view data(input.data(), input.size());

    // Names are compared exactly, case included, so "hs256" or "none" falls through to the throw
    // at the end.
    if (alg == kHs256) return hmac(HmacDigest::Sha256, key, data);
    if (alg == kHs384) return hmac(HmacDigest::Sha384, key, data);
    if (alg == kHs512) return hmac(HmacDigest::Sha512, key, data);
    if (alg == kGostHmac256) {
        if (!provider) ORVO_THROW(std::runtime_error("need crypto provider for calc gost hmac"));
        crypto::CapiHmacHashBuilder builder = gostHmacKey(provider, key);
        builder.update(input.data(), input.size());
        return crypto::SecureBytes(builder.value(), provider);
    }
    ORVO_THROW(std::runtime_error("unsuported algorithm: " + alg));
}

}  // namespace nuvex::orvo::jwt

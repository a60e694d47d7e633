// The signature check of JwtToken lives with the HMACs, outside the reading
// half.
#include "jwt/hmac.h"
#include "jwt/token.h"
#include "utils/exception.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace nuvex::orvo::jwt {

bool JwtToken::isValidSignature(const crypto::SecureBytes& key, const crypto::ProviderPtr& provider) {
    try {
        // The header names the algorithm; decoding it here (once) keeps a
        // direct call from reading a header that is not there.
        ensureHeaderParsed();
        ensureSignatureDecoded();
        const crypto::SecureBytes expected =
            calcHmac(header_->alg(), key, provider, headerPart_.value(), payloadPart_.value());
        // Constant time, so that the time taken tells nothing of how many
        // leading bytes of a forged signature were right.
        return expected.size() == signature_->size() &&
               CRYPTO_memcmp(expected.data(), signature_->data(), expected.size()) == 0;
    } catch (const std::exception&) {
        ORVO_THROW(std::runtime_error("invalid token signature format"));
    }
}

}  // namespace nuvex::orvo::jwt

// The signature check of JwtToken lives with the HMACs, outside the reading
// half.
#include "jwt/hmac.h"
#include "jwt/token.h"
#include "utils/exception.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace nuvex::orvo::jwt {

bool JwtToken::isValidSignature(std::string_view algorithm, const crypto::SecureBytes& key,
                                const crypto::ProviderPtr& provider) {
    try {
        // Decoding the header here (once) keeps a direct call from reading a
        // header that is not there.
        ensureHeaderParsed();
        // The key is the verifier's and so is the algorithm: a token that
        // picks another one (a weaker hash under the same key) is refused.
        if (header_->alg() != algorithm) ORVO_THROW(std::runtime_error("algorithm is not the expected one"));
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

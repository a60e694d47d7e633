/*
 * Overwrites secret memory with random bytes, draws random secrets and keeps secrets in masked
 * form. A given provider supplies the random bytes; without one, software sources are used.
 * MaskedBytes stores a random mask beside the masked secret, and unmask combines the two again.
 */
#include "crypto/secure.h"

#include "capi_call.h"

#include "crypto/provider.h"
#include "softcsp/random.h"
#include "utils/wipe.h"

namespace nuvex::orvo::crypto {
namespace {

// Keeps the compiler from dropping stores into memory that is freed next.
inline void touched(char* buffer) {
    asm volatile("" : : "r"(buffer) : "memory");
}

}  // namespace

void secureWipe(std::size_t size, char* buffer, const ProviderPtr& provider) {
    if (size == 0) return;
    try {
        if (provider) {
            provider->rand(buffer, size);
            touched(buffer);
            return;
        }
    } catch (...) {
        // The wipe never fails: fall back to the pseudo-random source.
    }
    wipeWithRandomBytes(buffer, size);
}

// Unlike secureWipe, this has no fallback: a failing provider throws, so the caller never receives
// bytes from a weaker source.
SecureBytes randomSecureBytes(std::size_t size, const ProviderPtr& provider) {
    SecureBytes drawn(std::vector<char>(size), provider);
    if (size == 0) return drawn;
    if (provider)
        provider->rand(drawn.data(), size);
    else
        CRYPTO_CAPI(softcsp::randomBytes(drawn.data(), size));
    return drawn;
}

// The first half of data is the mask, the second the secret XORed with it: secret byte 0x41 and
// mask byte 0x0F are stored as 0x0F and 0x4E, and unmask gives 0x0F ^ 0x4E = 0x41.
MaskedBytes::MaskedBytes(const char* secret, std::size_t size, ProviderPtr provider) {
    SecureBytes mask = randomSecureBytes(size, provider);
    std::vector<char> data(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = mask.data()[i];
        data[size + i] = static_cast<char>(secret[i] ^ mask.data()[i]);
    }
    data_ = SecureBytes(std::move(data), std::move(provider));
}

SecureBytes MaskedBytes::unmask() const {
    std::size_t n = size();
    std::vector<char> secret(n);
    for (std::size_t i = 0; i < n; ++i) secret[i] = static_cast<char>(data_.data()[i] ^ data_.data()[n + i]);
    return SecureBytes(std::move(secret), data_.provider());
}

}  // namespace nuvex::orvo::crypto

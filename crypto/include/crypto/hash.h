// Hashes and the GOST HMAC through the provider, and SHA-256 with OpenSSL.
//
// Hash values are returned in the order the provider gives them (the order
// OpenSSL prints them); nothing is reversed here. Each builder belongs to
// one thread.
#pragma once

#include "crypto/fwd.h"
#include "softcsp/context.h"

#include <cstddef>
#include <istream>
#include <vector>

namespace nuvex::orvo::crypto {

template <class Impl>
class BaseHashBuilder : public crtp::Base<Impl> {
public:
    void update(const char* data, std::size_t size) { this->impl().update(data, size); }
    std::vector<char> value() { return this->impl().value(); }

protected:
    BaseHashBuilder() = default;
    ~BaseHashBuilder() = default;
};

class CapiHashBuilder : public BaseHashBuilder<CapiHashBuilder> {
public:
    // A hash in the provider's context for `hashOid`, or for the provider's
    // default hash. An OID the provider does not know: CRYPT_E_UNKNOWN_ALGO
    // (0x80091002, category "crypto").
    explicit CapiHashBuilder(const ProviderPtr& provider, const char* hashOid = nullptr);
    ~CapiHashBuilder() = default;

    void update(const char* data, std::size_t size);
    std::vector<char> value();

private:
    softcsp::HashHandle hash_;
};

// The HMAC of the service's local tokens. The key blob is the secret itself.
class CapiHmacHashBuilder {
public:
    CapiHmacHashBuilder(const softcsp::ContextHandle& context, const char* hashOid, const char* keyBlob,
                        std::size_t size);
    ~CapiHmacHashBuilder();

    void update(const char* data, std::size_t size);
    std::vector<char> value();

private:
    softcsp::KeyHandle key_;
    softcsp::HashHandle hash_;
};

std::vector<char> hashData(const ProviderPtr& provider, const char* data, std::size_t size,
                           const char* hashOid = nullptr);
inline std::vector<char> hashData(const ProviderPtr& provider, const std::vector<char>& bytes,
                                  const char* hashOid = nullptr) {
    return hashData(provider, bytes.data(), bytes.size(), hashOid);
}

// SHA-256 with OpenSSL in pieces of at most 4096 bytes; 32 bytes.
std::vector<char> sha256(const char* data, std::size_t size);
// The rest of the stream, read in blocks of 4096 bytes.
std::vector<char> sha256(std::istream& in);

}  // namespace nuvex::orvo::crypto

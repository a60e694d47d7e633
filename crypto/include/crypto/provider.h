// The entry point of the crypto library: a provider of the software GOST
// layer. One shared instance is made at service start-up and one per user
// session; keys, secure strings and hash objects keep shared pointers to it.
//
// A provider is immutable after construction and may be used from several
// threads at once; each call makes its own key and hash objects.
#pragma once

#include "crypto/fwd.h"
#include "softcsp/context.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nuvex::orvo::crypto {

template <class Impl>
class BaseProvider : public crtp::Base<Impl> {
public:
    const std::string& name() const { return this->impl().name(); }
    unsigned type() const { return this->impl().type(); }
    // The hash of hash objects made without an explicit OID.
    const char* hashOid() const { return this->impl().hashOid(); }

    // Random bytes from the provider; throws the provider's error ("crypto").
    void rand(void* buffer, std::size_t size) const { this->impl().rand(buffer, size); }

    // Opens the private key of a certificate that names its key container
    // (setPrivateKeyInfo). `pin` is `pinLength` characters; 0 means no PIN.
    PrivateKeyPtr getPrivateKey(const CertPtr& certificate, const char* pin, std::size_t pinLength) const {
        return this->impl().getPrivateKey(certificate, pin, pinLength);
    }

    // True when the signature (CryptoAPI byte order) matches the hash value
    // under the certificate's public key; false for a wrong signature; any
    // other failure throws.
    bool verifySignature(const CertPtr& certificate, const std::vector<char>& signature,
                         const std::vector<char>& hashValue) const {
        return this->impl().verifySignature(certificate, signature, hashValue);
    }

    const softcsp::ContextHandle& handle() const { return this->impl().handle(); }

protected:
    BaseProvider() = default;
    ~BaseProvider() = default;
};

class CapiProvider : public BaseProvider<CapiProvider> {
public:
    // Opens the first provider row that opens; crypto::Error 7 when none does.
    CapiProvider();
    // A provider over an existing context (one more reference to it).
    CapiProvider(softcsp::ContextHandle context, const char* hashOid);
    ~CapiProvider() = default;

    // The start-up provider, with the default hash GOST R 34.11-2012 256.
    static ProviderPtr create();
    static ProviderPtr create(softcsp::ContextHandle context, const char* hashOid);

    const std::string& name() const { return name_; }
    unsigned type() const { return type_; }
    const char* hashOid() const { return hashOid_; }
    const softcsp::ContextHandle& handle() const { return handle_; }

    void rand(void* buffer, std::size_t size) const;
    PrivateKeyPtr getPrivateKey(const CertPtr& certificate, const char* pin, std::size_t pinLength) const;
    bool verifySignature(const CertPtr& certificate, const std::vector<char>& signature,
                         const std::vector<char>& hashValue) const;

private:
    std::string name_;
    const char* hashOid_ = nullptr;
    softcsp::ContextHandle handle_;
    unsigned type_ = 0;
};

struct ProviderTableRow {
    unsigned type;
    const char* name;
};
// The providers CapiProvider() tries, in this order.
const std::vector<ProviderTableRow>& providerTable();

}  // namespace nuvex::orvo::crypto

// Private keys opened from a certificate with a PIN
// (CapiProvider::getPrivateKey) and used to sign hash values computed
// elsewhere.
//
// A key belongs to one thread at a time and is destroyed by its unique
// owner; sharing is done by cloning, which gives an independent handle to
// the same key. The certificate a key belongs to lives at least as long as
// the key.
#pragma once

#include "crypto/fwd.h"
#include "softcsp/context.h"

#include <vector>

namespace nuvex::orvo::crypto {

class DataSink;

template <class Impl>
class BasePrivateKey : public crtp::Base<Impl> {
public:
    void signHash(const std::vector<char>& hashValue, DataSink& out) const {
        this->impl().signHash(hashValue, out);
    }
    std::vector<char> signHash(const std::vector<char>& hashValue) const {
        return this->impl().signHash(hashValue);
    }
    PrivateKeyPtr clone() const { return this->impl().clone(); }
    ProviderPtr provider() const { return this->impl().provider(); }
    const CertPtr& certificate() const { return this->impl().certificate(); }
    const softcsp::ContextHandle& context() const { return this->impl().context(); }
    softcsp::Key& key() const { return this->impl().key(); }
    unsigned keySpec() const { return this->impl().keySpec(); }

protected:
    BasePrivateKey() = default;
    ~BasePrivateKey() = default;
};

class CapiPrivateKey : public BasePrivateKey<CapiPrivateKey> {
public:
    // Takes ownership of both handles (the caller's are left empty).
    CapiPrivateKey(softcsp::ContextHandle& context, softcsp::KeyHandle& key, unsigned keySpec,
                   CertPtr certificate);
    ~CapiPrivateKey();

    // Signs a hash value of the certificate's hash algorithm (it must have
    // the algorithm's full length) into the sink. The signature is in
    // CryptoAPI byte order; a sink receives nothing when signing fails.
    void signHash(const std::vector<char>& hashValue, DataSink& out) const;
    std::vector<char> signHash(const std::vector<char>& hashValue) const;

    // An independent copy: one more reference to the context, a duplicate of
    // the key handle, the same certificate.
    PrivateKeyPtr clone() const;
    // A provider over the key's own context whose default hash is the
    // certificate's hash algorithm.
    ProviderPtr provider() const;

    const CertPtr& certificate() const { return certificate_; }
    const softcsp::ContextHandle& context() const { return context_; }
    softcsp::Key& key() const { return *key_; }
    unsigned keySpec() const { return keySpec_; }

private:
    // Destroyed in reverse order: the certificate, the key, the context.
    softcsp::ContextHandle context_;
    softcsp::KeyHandle key_;
    unsigned keySpec_;
    CertPtr certificate_;
};

}  // namespace nuvex::orvo::crypto

// The keys that carry the program's private key and the signer's
// certificate into XML-Security-C. The library owns them once they are
// handed over (setSigningKey) and never clones them.
#pragma once

#include "crypto/fwd.h"

#include <xsec/enc/XSECCryptoKey.hpp>

#include <string_view>

namespace nuvex::orvo::xmldsig {

class XmlPrivateKey : public XSECCryptoKey {
public:
    // Takes the key over.
    explicit XmlPrivateKey(crypto::PrivateKeyPtr key);
    ~XmlPrivateKey() override;

    KeyType getKeyType() const override { return KEY_NONE; }
    const XMLCh* getProviderName() const override { return nullptr; }
    // Throws std::logic_error "not implemented".
    XSECCryptoKey* clone() const override;

    const crypto::BasePrivateKey<crypto::CapiPrivateKey>& key() const { return *key_; }

private:
    crypto::PrivateKeyPtr key_;
};

class XmlPublicKey : public XSECCryptoKey {
public:
    // The Base64 text of a DER certificate; white space inside is passed
    // over. Text that is no Base64 fails with utils error 6, bytes that are
    // no certificate with the crypto library's error.
    explicit XmlPublicKey(std::u16string_view base64Certificate);
    explicit XmlPublicKey(crypto::CertPtr certificate);
    ~XmlPublicKey() override;

    KeyType getKeyType() const override { return KEY_NONE; }
    const XMLCh* getProviderName() const override { return nullptr; }
    // Throws std::logic_error "not implemented".
    XSECCryptoKey* clone() const override;

    const crypto::CertPtr& certificate() const { return certificate_; }

private:
    crypto::CertPtr certificate_;
};

}  // namespace nuvex::orvo::xmldsig

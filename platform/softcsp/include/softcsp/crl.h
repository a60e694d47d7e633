// Certificate revocation lists as the provider sees them: an immutable CRL
// context made from DER, shared through CrlContextHandle like certificate
// contexts (a copy of the handle is a duplicate of the context).
#pragma once

#include "softcsp/certificate.h"

#include <cstddef>
#include <memory>
#include <vector>

struct X509_crl_st;

namespace nuvex::orvo::softcsp {

class CrlContext {
public:
    // CertCreateCRLContext: the bytes must be exactly one DER X.509 CRL.
    // Failures: CRYPT_E_ASN1_EOD for no bytes, CRYPT_E_ASN1_BADTAG for
    // anything else (category "crypto").
    static std::shared_ptr<const CrlContext> create(const void* der, std::size_t size);

    ~CrlContext();
    CrlContext(const CrlContext&) = delete;
    CrlContext& operator=(const CrlContext&) = delete;

    const std::vector<char>& encoded() const { return encoded_; }
    // The complete encoding of the issuer Name, as the CRL holds it.
    const std::vector<char>& issuer() const { return issuer_; }
    FileTime thisUpdate() const { return thisUpdate_; }
    // Zero ticks when the CRL names no next update.
    FileTime nextUpdate() const { return nextUpdate_; }

    // The decoded OpenSSL CRL, owned by the context.
    X509_crl_st* x509Crl() const { return crl_; }

private:
    CrlContext() = default;

    std::vector<char> encoded_;
    std::vector<char> issuer_;
    FileTime thisUpdate_;
    FileTime nextUpdate_;
    X509_crl_st* crl_ = nullptr;
};

using CrlContextHandle = std::shared_ptr<const CrlContext>;

}  // namespace nuvex::orvo::softcsp

// In-memory certificate stores (CERT_STORE_PROV_MEMORY and
// CERT_STORE_PROV_MSG): certificates and CRLs gathered for chain building
// and for finding a signer's certificate.
//
// Adding an item that the store already holds (the same DER) keeps the
// stored context and hands it back. Enumeration is in the order items were
// first added, which is stable. A store may be used from several threads at
// once; contexts it hands out stay valid after the store is gone.
#pragma once

#include "softcsp/certificate.h"
#include "softcsp/crl.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace nuvex::orvo::softcsp {

class MemoryStore {
public:
    MemoryStore() = default;
    MemoryStore(const MemoryStore&) = delete;
    MemoryStore& operator=(const MemoryStore&) = delete;

    // The certificates and CRLs of a CMS SignedData message (DER or BER).
    // A message that does not decode: CRYPT_E_ASN1_BADTAG; one that is no
    // SignedData: CRYPT_E_INVALID_MSG_TYPE.
    static std::shared_ptr<MemoryStore> fromMessage(const void* message, std::size_t size);
    // The certificates and CRLs of a named store (softcsp/store.h).
    static std::shared_ptr<MemoryStore> fromSystemStore(std::string_view name);

    // CertAddCertificateContextToStore / CertAddCRLContextToStore with
    // CERT_STORE_ADD_USE_EXISTING: the context now in the store.
    CertContextHandle addCertificate(CertContextHandle certificate);
    CrlContextHandle addCrl(CrlContextHandle crl);
    // Every item of another store, in its order.
    void addAll(const MemoryStore& other);

    std::vector<CertContextHandle> certificates() const;
    std::vector<CrlContextHandle> crls() const;

    // CertGetSubjectCertificateFromStore: the first certificate whose issuer
    // encoding equals `issuer` and whose serial number (CryptoAPI's
    // little-endian order) equals `serial`, high-order zero bytes ignored;
    // null when there is none.
    CertContextHandle findByIssuerSerial(std::string_view issuer, std::string_view serial) const;
    // The first certificate whose subject key identifier is `keyId`.
    CertContextHandle findByKeyId(std::string_view keyId) const;

private:
    mutable std::mutex mutex_;
    std::vector<CertContextHandle> certificates_;
    std::vector<CrlContextHandle> crls_;
};

using MemoryStoreHandle = std::shared_ptr<MemoryStore>;

// The subject key identifier of a certificate (the contents of extension
// 2.5.29.14's OCTET STRING); empty when it has none or it is malformed.
std::string_view subjectKeyIdentifier(const CertContext& certificate);

}  // namespace nuvex::orvo::softcsp

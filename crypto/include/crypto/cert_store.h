// In-memory certificate stores: certificates and CRLs put together for
// chain building and for finding a signer's certificate among given ones.
//
// The store is the one polymorphic type of the library: BaseCertStore
// declares the operations callers reach through a CertStorePtr. Adding a
// certificate or CRL the store already holds (the same DER) keeps the stored
// one and succeeds. Contents come certificates first, then CRLs, each group
// in the order it was added; the items handed out outlive the store. A
// store may be shared between threads.
#pragma once

#include "crypto/certificate.h"
#include "crypto/crl.h"
#include "crypto/fwd.h"
#include "softcsp/memory_store.h"

#include <memory>
#include <variant>
#include <vector>

namespace nuvex::orvo::crypto {

class DataSource;

using CertStoreItem = std::variant<CertPtr, CrlPtr>;

template <class Impl>
class BaseCertStore : public crtp::Base<Impl> {
public:
    virtual ~BaseCertStore() = default;

    // A CRL as PEM ("X509 CRL"), bare Base64 or DER. No bytes:
    // crypto::Error 6; no CRL: crypto::Error 4.
    virtual void addCrl(const DataSource& source) = 0;
    virtual std::vector<CertStoreItem> contents() const = 0;

protected:
    BaseCertStore() = default;
};

class CapiCertStore : public BaseCertStore<CapiCertStore> {
public:
    CapiCertStore();
    ~CapiCertStore() override = default;

    void addCert(const CapiCert& certificate);
    void addCrl(const CapiCrl& crl);
    void addCrl(const DataSource& source) override;
    std::vector<CertStoreItem> contents() const override;

    // The provider's store, handed to chain building and subject lookups.
    const softcsp::MemoryStore& handle() const { return *store_; }

private:
    std::shared_ptr<softcsp::MemoryStore> store_;
};

using CertStorePtr = std::shared_ptr<BaseCertStore<CapiCertStore>>;

CertStorePtr createCapiCertStore();

}  // namespace nuvex::orvo::crypto

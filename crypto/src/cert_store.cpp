/*
 * Collects certificates and CRLs in a shared in-memory store and lists them again as library
 * objects, certificates before CRLs.
 */
#include "crypto/cert_store.h"

#include "capi_call.h"
#include "pem.h"

#include "crypto/data_source.h"

namespace nuvex::orvo::crypto {

CapiCertStore::CapiCertStore() : store_(std::make_shared<softcsp::MemoryStore>()) {}

void CapiCertStore::addCert(const CapiCert& certificate) {
    // The macro rethrows a provider failure from here, so its location names this step.
    CRYPTO_CAPI(store_->addCertificate(certificate.context()));
}

void CapiCertStore::addCrl(const CapiCrl& crl) {
    CRYPTO_CAPI(store_->addCrl(crl.context()));
}

void CapiCertStore::addCrl(const DataSource& source) {
    DataSourceBytes bytes = source.bytes();
    // PEM is tried first; when pemDecode yields nothing, the bytes go to createCapiCrl unchanged.
    auto decoded = pemDecode(bytes.data(), bytes.size(), PemKind::Crl);
    CrlPtr crl = decoded ? createCapiCrl(*decoded) : createCapiCrl(bytes.data(), bytes.size());
    addCrl(crl->impl());
}

std::vector<CertStoreItem> CapiCertStore::contents() const {
    std::vector<CertStoreItem> out;
    for (auto& certificate : store_->certificates())
        out.emplace_back(crtp::makeShared<BaseCert<CapiCert>>(std::move(certificate)));
    for (auto& crl : store_->crls()) out.emplace_back(crtp::makeShared<BaseCrl<CapiCrl>>(std::move(crl)));
    return out;
}

CertStorePtr createCapiCertStore() {
    return std::make_shared<CapiCertStore>();
}

}  // namespace nuvex::orvo::crypto

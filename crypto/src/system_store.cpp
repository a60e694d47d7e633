/*
 * Reads the system certificate stores and key containers. One function finds the key container
 * that belongs to a stored certificate, the other lists the certificates of a store. They treat
 * failures differently: listing logs them and returns nothing, while the container search lets
 * exceptions through.
 */
#include "crypto/system_store.h"

#include "softcsp/containers.h"
#include "softcsp/store.h"
#include "utils/log.h"

namespace nuvex::orvo::crypto {

namespace {

// Issuer and serial number together identify a certificate in X.509; a serial number alone is
// unique only within one issuer.
bool sameIssuerSerial(const softcsp::CertInfo& a, const softcsp::CertInfo& b) {
    return a.issuer == b.issuer && a.serialNumber == b.serialNumber;
}

}  // namespace

std::optional<softcsp::KeyProvInfo> getCryptKeyProvInfo(const CapiCert& certificate,
                                                        std::string_view storeName) {
    const softcsp::CertInfo& wanted = certificate.info();
    bool stored = false;
    // The certificate must be in the named store first; otherwise the containers are not searched
    // at all.
    for (const auto& der : softcsp::storeItems(storeName, softcsp::StoreItem::Certificate)) {
        if (sameIssuerSerial(softcsp::CertContext::create(der.data(), der.size())->info(), wanted)) {
            stored = true;
            break;
        }
    }
    if (!stored) return std::nullopt;
    for (const auto& container : softcsp::listContainers()) {
        // A container without a certificate cannot be matched by issuer and serial number, so it
        // is skipped.
        if (container.certificate.empty()) continue;
        const auto context =
            softcsp::CertContext::create(container.certificate.data(), container.certificate.size());
        if (sameIssuerSerial(context->info(), wanted)) {
            return softcsp::KeyProvInfo{container.name, container.providerName, container.providerType, 0,
                                        container.keySpec};
        }
    }
    return std::nullopt;
}

std::vector<CertPtr> listSystemStoreCertificates(std::string_view storeName) {
    std::vector<CertPtr> certificates;
    try {
        for (const auto& der : softcsp::storeItems(storeName, softcsp::StoreItem::Certificate)) {
            certificates.push_back(createCapiCert(der));
        }
    } catch (const std::exception& e) {
        ORVO_LOG(warning) << "cannot list the store " << storeName << ": " << e.what();
        // A failure partway through also discards the certificates already collected, so callers
        // get the full list or an empty one.
        return {};
    }
    return certificates;
}

}  // namespace nuvex::orvo::crypto

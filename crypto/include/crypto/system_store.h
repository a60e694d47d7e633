// The current user's named system stores ("MY", "ROOT", "CA", ...) as the
// certificate objects of the QML plug-ins see them: the certificates of a
// store, and the key container a stored certificate is bound to.
//
// The provider's stores keep no certificate properties, so the binding is
// found among the key containers: the container whose certificate has the
// same issuer and serial number. Safe to call from any thread.
#pragma once

#include "crypto/certificate.h"
#include "crypto/fwd.h"
#include "softcsp/certificate.h"

#include <optional>
#include <string_view>
#include <vector>

namespace nuvex::orvo::crypto {

// Nothing when the store lacks a certificate of that issuer and serial
// number, or no container holds it. A store or container that cannot be
// read throws the provider's "crypto" error.
std::optional<softcsp::KeyProvInfo> getCryptKeyProvInfo(const CapiCert& certificate,
                                                        std::string_view storeName);

// The store's certificates in its order; a store that does not exist or
// cannot be read gives none.
std::vector<CertPtr> listSystemStoreCertificates(std::string_view storeName);

}  // namespace nuvex::orvo::crypto

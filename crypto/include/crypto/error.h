// The crypto library's own faults: the category "orvo_crypto". Failures of
// the provider layer keep its codes in the category "crypto" instead.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::crypto {

// Codes cross processes: never renumber them.
enum class Error {
    NoError = 0,
    SignerInfoParse = 1,
    InvalidSignedAttributes = 2,
    InvalidCertificateDer = 3,
    InvalidCrlDer = 4,
    InvalidRequestDer = 5,
    UnrecognizedData = 6,
    ProviderNotFound = 7,
    NoCertificateInPkcs12 = 8,
    NoCertificate = 9,
    CertificateNotValid = 10,
    InvalidRequest = 11,
};

ORVO_DECLARE_ERROR_CATEGORY(Error)

}  // namespace nuvex::orvo::crypto

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::crypto::Error)

// The XML signature layer's own faults: the category "xmldsig", shared by
// the engine, the GOST algorithm handler, XAdES, WS-Security and the SMEV
// transform and canonicalisation.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::xmldsig {

// Codes cross processes: never renumber them.
enum class Error {
    UnsupportedTransform = 1,
    SignerCertificateNotFound = 2,
    SigningFailed = 3,
    VerificationFailed = 4,
    ElementWithoutNamespace = 5,
    UnsupportedSignatureAlgorithm = 6,
    XadesSchemaMismatch = 7,
    XadesCertificateMismatch = 8,
    InternalError = 9,
    UnsupportedDigestAlgorithm = 10,
    XadesBadTimestamp = 11,
    DuplicateId = 12,
    TransformTooComplex = 13,
};

ORVO_DECLARE_ERROR_CATEGORY(Error)

}  // namespace nuvex::orvo::xmldsig

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::xmldsig::Error)

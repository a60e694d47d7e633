// Error category "service.admin". Codes cross processes: never renumber them.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::service::admin {

// Values start at 1, as 0 means no error to std::error_code; 21 is unassigned.
enum class Error {
    InternalServerError = 1,
    AuthFailed = 2,
    InvalidRequest = 3,
    ClientVersionOutdated = 4,
    InsufficientPrivileges = 5,
    CertificateFromContainer = 6,
    PersonExists = 7,
    GroupExists = 8,
    WorkflowNotFound = 9,
    CertificateExists = 10,
    CertificateRequestNotFound = 11,
    PersonNotFound = 12,
    PkiServiceDisabled = 13,
    InvalidXmlSchemaZip = 14,
    InvalidXmlSchemaFormat = 15,
    XmlSchemaNamespaceNotUnique = 16,
    XmlSchemaNotSaved = 17,
    UnexpectedPersonRole = 18,
    XmlSchemaAlreadyUploaded = 19,
    CertificateNotValid = 20,
    PrivateKeyNotStarted = 22,
    PrivateKeyExpired = 23,
    CertificateRequestMismatch = 24,
    FileCertificateMismatch = 25,
    TokenSlotNotSet = 26,
    TokenObjectNotSet = 27,
    TokenPinUnavailable = 28,
    FileCrlMismatch = 29,
    CrlNotValid = 30,
    CrlIssuerMismatch = 31,
    CrlAlreadyPresent = 32,
};

const std::error_category& errorCategory();
// Found by argument-dependent lookup, so it must stay in the namespace of Error. The category
// keeps equal numbers apart: AuthFailed here and Unauthorized in client::core are both 2, yet
// their error codes compare unequal.
inline std::error_code make_error_code(Error e) {
    return std::error_code(static_cast<int>(e), errorCategory());
}

}  // namespace nuvex::orvo::service::admin

// Must stand outside the namespace, as it specialises a std template.
ORVO_ENABLE_ERROR_CODE(nuvex::orvo::service::admin::Error)

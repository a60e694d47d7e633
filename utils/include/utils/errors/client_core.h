// Error category "client_core". Codes cross processes: never renumber them.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::client::core {

// No enumerator is 0, because a std::error_code with value 0 tests as success in whatever
// category. The numbers 9, 10, 22 and 31 are unassigned.
enum class Error {
    InternalError = 1,
    Unauthorized = 2,
    WorkflowNotFound = 3,
    InvalidArgument = 4,
    NoFile = 5,
    NoCryptoProvider = 6,
    BadFile = 7,
    ServerError = 8,
    WorkflowTypeDisabled = 11,
    UnknownError = 12,
    UserIsNotOwner = 13,
    PrivateKeyPinRequired = 14,
    InvalidPrivateKeyPin = 15,
    CertificateExpired = 16,
    AnotherSyncStarted = 17,
    UserIsBlocked = 18,
    SignatureNotAllowed = 19,
    InvalidRequest = 20,
    NeedToReloadFile = 21,
    UploadFileError = 23,
    PersistWorkflowDataError = 24,
    SaveEpguStatusError = 25,
    SaveWorkflowLinkError = 26,
    BadRequest = 27,
    NoPrivateKey = 28,
    AccessDenied = 29,
    InvalidPassword = 30,
    CertificateNotFound = 32,
    ServerUnavailable = 33,
    InvalidServerUrl = 34,
    // Outside the running sequence: it equals the HTTP status, and kPermissionDeniedHeaders sends
    // the same pair as text, "403" with category "client_core". The two have to change together.
    PermissionDenied = 403,
};

const std::error_category& errorCategory();
inline std::error_code make_error_code(Error e) {
    return std::error_code(static_cast<int>(e), errorCategory());
}

}  // namespace nuvex::orvo::client::core

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::client::core::Error)

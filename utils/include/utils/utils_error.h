// The foundation's own error category, "utils".
// Codes cross processes: never renumber them.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo {

enum class UtilsError {
    OpenSsl = 1,
    EncodingConversion = 2,
    FileSystem = 3,
    AccessDenied = 4,
    InvalidAuthToken = 5,
    InvalidBase64 = 6,
    CertificateNotOwned = 7,
    NoAuthCertificate = 8,
    AuthCertificateNotSet = 9,
    InvalidSubnet = 10,
};

const std::error_category& utilsCategory();
inline std::error_code make_error_code(UtilsError e) {
    return std::error_code(static_cast<int>(e), utilsCategory());
}

}  // namespace nuvex::orvo

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::UtilsError)

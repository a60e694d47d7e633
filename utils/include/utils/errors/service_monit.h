// Error category "service.monit". Codes cross processes: never renumber them.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::service::monit {

enum class Error {
    InternalServerError = 1,
    AuthFailed = 2,
    InvalidRequest = 3,
    InsufficientPrivileges = 4,
};

const std::error_category& errorCategory();
inline std::error_code make_error_code(Error e) {
    return std::error_code(static_cast<int>(e), errorCategory());
}

}  // namespace nuvex::orvo::service::monit

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::service::monit::Error)

// Error category "service.data". Codes cross processes: never renumber them.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::service::data {

enum class Error {
    InternalError = 1,
    AccessDenied = 2,
    InvalidRequest = 3,
    NotFound = 4,
};

const std::error_category& errorCategory();
inline std::error_code make_error_code(Error e) {
    return std::error_code(static_cast<int>(e), errorCategory());
}

}  // namespace nuvex::orvo::service::data

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::service::data::Error)

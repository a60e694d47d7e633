// Error category "service.journal". Codes cross processes: never renumber them.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::service::journal {

enum class Error {
    InternalServerError = 1,
    InvalidRequest = 2,
    MongodbConnection = 3,
};

const std::error_category& errorCategory();
inline std::error_code make_error_code(Error e) {
    return std::error_code(static_cast<int>(e), errorCategory());
}

}  // namespace nuvex::orvo::service::journal

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::service::journal::Error)

// Error category "pbrpc". Codes cross processes: never renumber them.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::pbrpc {

enum class Error {
    InvalidResponse = 1,
};

const std::error_category& errorCategory();
inline std::error_code make_error_code(Error e) {
    return std::error_code(static_cast<int>(e), errorCategory());
}

}  // namespace nuvex::orvo::pbrpc

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::pbrpc::Error)

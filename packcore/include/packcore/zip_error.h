// The error category of the ZIP library, "zip".
//
// Every failure of the reader and the writer is an Exception whose code is one
// of these values. The codes and their texts cross processes (the core maps
// remote errors back by category name and code): never renumber them.
// The category is safe to use from any thread.
#pragma once

#include "utils/error_category.h"

#include <system_error>

namespace nuvex::orvo::zip {

enum class Error {
    DeflateFailed = 1,
    InflateFailed = 2,
    ArchiveTooBig = 3,
    FileTooBig = 4,
    AlreadyFinished = 5,
    InvalidFormat = 6,
    FileNotFound = 7,
    ReadFailed = 8,
};

// The one category object of the library; name() is "zip", a code outside
// the table reads "unknown error".
const std::error_category& errorCategory();

inline std::error_code make_error_code(Error e) {
    return std::error_code(static_cast<int>(e), errorCategory());
}

}  // namespace nuvex::orvo::zip

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::zip::Error)

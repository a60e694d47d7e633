// The SOAP layer's error category, "soap". Codes and texts cross processes:
// never renumber them.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::soap {

enum class Error {
    ContentTypeExpected = 1,
    NoMimeBoundary = 2,
    NoContentId = 3,
    NoContentIdValue = 4,
    NoLineEnd = 5,
    InvalidMtomAttachment = 6,
    NoContentType = 7,
    InvalidSoap = 8,
};

ORVO_DECLARE_ERROR_CATEGORY(Error)

}  // namespace nuvex::orvo::soap

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::soap::Error)

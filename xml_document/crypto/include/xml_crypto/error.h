// Faults of the XML signing and checking operations: the category
// "xml_crypto".
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::xml::crypto {

// Codes cross processes: never renumber them.
enum class Error {
    InvalidXml = 1,
    SchemaMismatch = 2,
    ParentNotFound = 3,
    BadPosition = 4,
};

ORVO_DECLARE_ERROR_CATEGORY(Error)

}  // namespace nuvex::orvo::xml::crypto

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::xml::crypto::Error)

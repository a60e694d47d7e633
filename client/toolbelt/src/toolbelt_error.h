// The error category "toolbelt": failures of the plug-in's own calls that
// no library category describes.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::client::toolbelt {

enum class Error {
    UnsupportedMethod = 1,  // a request method other than GET and POST
    TransferFailed = 2,     // a request ended with an exception that carries no code
};

ORVO_DECLARE_ERROR_CATEGORY(Error)

}  // namespace nuvex::orvo::client::toolbelt

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::client::toolbelt::Error)

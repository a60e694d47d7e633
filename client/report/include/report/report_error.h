// The error category "report" of the report plug-in.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::client::report {

enum class Error {
    NoReportFile = 1,
    NoHtmlContent = 2,
    InvalidModelData = 3,
};
ORVO_DECLARE_ERROR_CATEGORY(Error)

}  // namespace nuvex::orvo::client::report

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::client::report::Error)

// Error category "service.workflow". Codes cross processes: never renumber them.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::service::workflow {

// Numbers have gaps, such as 3 and 6 to 11, so a value can't be worked out from its position. None
// is 0, because a std::error_code holding 0 tests as no error.
enum class Error {
    InternalError = 1,
    CertificateFromContainer = 2,
    WorkflowNotFound = 4,
    InvalidArgument = 5,
    WorkflowAccessDenied = 12,
    CertificateExpired = 17,
    InvalidXmlSchema = 18,
    InvalidRequest = 21,
    FileNotFound = 22,
    FileNotQueuedForDownload = 23,
    FileAlreadyDownloaded = 24,
    FileAlreadyUploaded = 25,
    UploadInProgress = 26,
    DownloadInProgress = 27,
};

const std::error_category& errorCategory();
// Has to stay in the enum's namespace, where argument-dependent lookup finds it.
inline std::error_code make_error_code(Error e) {
    return std::error_code(static_cast<int>(e), errorCategory());
}

}  // namespace nuvex::orvo::service::workflow

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::service::workflow::Error)

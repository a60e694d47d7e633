// The "http" error category: HTTP statuses as error codes.
//
// A request throws, for a final status from 400 to 599, an Exception whose
// code is the status in this category. The core server and the QML error
// tables refer to the category by its name "http" and compare the texts:
// keep them as they are. Read-only after load; safe from any thread.
#pragma once

#include <system_error>

namespace nuvex::orvo::http::client {

// name() is "http"; message(code) is the status text ("not found"), or
// "unknown status, code: " and the code in signed decimal for any other code.
const std::error_category& httpErrorCategory();

// True for the statuses that a request reports as errors (400 to 599).
constexpr bool isHttpErrorStatus(long status) {
    return status >= 400 && status <= 599;
}

}  // namespace nuvex::orvo::http::client

// The error categories of the RPC channel.
//
// "pbrpc" (pbrpc::errorCategory(), pbrpc::Error): failures of the channel
// itself; code 1, "invalid response, can not parse", is a reply body that is
// not a binary message of the method's response type. Its table lives with the
// other protocol tables in utils.
//
// "nginx" (nginx::errorCategory()): errors that the platform's front proxy
// answered itself, with an "X-Uri" header in place of the error triple. It has
// no table: every code reads "Nginx error"; the channel only hands its name to
// the error handler, and the remote error mapping recognises it by name.
//
// Both categories are single objects, safe to use from any thread.
#pragma once

#include "utils/errors/pbrpc.h"

#include <string>
#include <system_error>

namespace nuvex::orvo::nginx {

namespace aux {
class ErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override;
    std::string message(int code) const override;
};
}  // namespace aux

const std::error_category& errorCategory();

}  // namespace nuvex::orvo::nginx

namespace nuvex::orvo::pbrpc {
// The proxy's category as the callers of the channel know it.
using NginxErrorCategory = nginx::aux::ErrorCategory;
}  // namespace nuvex::orvo::pbrpc

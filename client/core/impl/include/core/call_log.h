// What the core's services log about their calls: refusals and failures,
// written for the operator and never decided by the caller. Each is logged
// at most five times in ten seconds for one application session (for one
// machine user when the call carries no token); the records held back are
// counted into the next one. Each line of an error's description is cut to
// a short length, so that an identifier or a path of a megabyte in it is
// logged as its beginning and its size.
//
//   ORVO_LOG_CALL(*rpc, error) << failureText(e);
//   ORVO_LOG_CALL(session.id(), warning) << "signCms: \"" << shown(path) << "\" refused";
//
// Any thread.
#pragma once

#include "core/proto_rpc_controller.h"
#include "utils/log.h"
#include "utils/log_text.h"

#include <cstddef>
#include <exception>
#include <ostream>

namespace nuvex::orvo::client::core {

// Whether a record of the call may be written now; streamed into the record
// it says how many were held back before it.
struct CallLogAdmission {
    bool admitted = false;
    std::size_t omitted = 0;
    explicit operator bool() const { return admitted; }
};
CallLogAdmission admitCallLog(const ProtoRpcController& rpc);
CallLogAdmission admitCallLog(const boost::uuids::uuid& appSessionId);
std::ostream& operator<<(std::ostream& out, const CallLogAdmission& admission);

// An error's Boost diagnostic information in one line: each of its lines
// (throw location, type, each error info, the text) cut to a short length,
// joined by " | ".
struct FailureText {
    const std::exception& error;
};
inline FailureText failureText(const std::exception& error) {
    return {error};
}
std::ostream& operator<<(std::ostream& out, const FailureText& text);

}  // namespace nuvex::orvo::client::core

#define ORVO_LOG_CALL(rpc, severity)                                                             \
    if (const auto orvoCallLog = ::nuvex::orvo::client::core::admitCallLog(rpc); !orvoCallLog) { \
    } else                                                                                       \
        ORVO_LOG(severity) << orvoCallLog

/*
 * Limits how many call log lines one session or caller may cause, and prints failures on a single
 * line. One process-wide throttle serves both admission functions, which differ only in the key
 * they count under.
 */
#include "core/call_log.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace nuvex::orvo::client::core {

namespace {

constexpr std::size_t kFailureLine = 200;

LogThrottle& callLogThrottle() {
    static LogThrottle throttle(5, std::chrono::seconds(10));
    return throttle;
}

}  // namespace

CallLogAdmission admitCallLog(const ProtoRpcController& rpc) {
    if (!rpc.appSessionId.is_nil()) return admitCallLog(rpc.appSessionId);
    // Before a session exists the key is the caller's uid; calls with neither share the empty key,
    // and so one allowance.
    std::string key;
    if (rpc.caller) key = "uid " + std::to_string(rpc.caller->uid);
    CallLogAdmission admission;
    admission.admitted = callLogThrottle().admit(key, admission.omitted);
    return admission;
}

CallLogAdmission admitCallLog(const boost::uuids::uuid& appSessionId) {
    const std::string key = boost::uuids::to_string(appSessionId);
    CallLogAdmission admission;
    admission.admitted = callLogThrottle().admit(key, admission.omitted);
    return admission;
}

std::ostream& operator<<(std::ostream& out, const CallLogAdmission& admission) {
    if (admission.omitted != 0) out << "(" << admission.omitted << " more of this session not logged) ";
    return out;
}

// Joins the non-empty lines of the diagnostic text with " | " and passes each through shown with
// the limit, so "a\n\nb\n" prints as "a | b".
std::ostream& operator<<(std::ostream& out, const FailureText& text) {
    const std::string all = boost::diagnostic_information(text.error);
    std::string_view rest = all;
    bool first = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) continue;
        if (!first) out << " | ";
        first = false;
        out << shown(line, kFailureLine);
    }
    return out;
}

}  // namespace nuvex::orvo::client::core

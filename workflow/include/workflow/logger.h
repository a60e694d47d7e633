// ILogger: where the log lines that workflows write go. The core's
// implementation writes them to the service log and hands them to the
// interface as events. Called from the run-time's threads.
#pragma once

#include <boost/uuid/uuid.hpp>

#include <optional>
#include <system_error>

namespace nuvex::orvo::workflow {

class ILogger {
public:
    // The levels as the interface numbers them: 0 debug, 1 info, 2 warning,
    // 3 error.
    enum Level : int { Debug = 0, Info = 1, Warning = 2, Error = 3 };

    virtual ~ILogger() = default;
    // `message` may be null (no message); an error whose value is 0 is none.
    virtual void log(const boost::uuids::uuid& workflowId,
                     const std::optional<boost::uuids::uuid>& personGroup, int level, const char* message,
                     const std::error_code& error) = 0;
};

}  // namespace nuvex::orvo::workflow

// Collects the process log as "severity message" lines while it lives, so
// that a test can check what was (or was not) logged.
//
//   LogCapture capture;
//   ...
//   EXPECT_THAT(capture.text(), Not(HasSubstr("password")));
#pragma once

#include <boost/shared_ptr.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace nuvex::orvo::testing {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text();
    std::vector<std::string> lines();

private:
    struct Sink;
    std::ostringstream stream_;
    boost::shared_ptr<Sink> sink_;
};

}  // namespace nuvex::orvo::testing

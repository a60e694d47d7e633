// Logging statements of the whole system, over Boost.Log's trivial logger.
//
//   ORVO_LOG(error) << "thread pool exception: " << e.what();
//     "(utils/src/thread_pool.cpp:42): [nuvex::orvo::ThreadPool::run]: thread pool exception: ..."
//   ORVO_LOG_PLAIN(info) << "starting ...";
//
// The located form begins with the source file and line in parentheses and
// the qualified function name (no return type, no parameters) in brackets;
// every module that logs failures uses it. Logger (utils/logger.h) decides
// where records go; while no sink is installed, Boost.Log's default sink
// prints records of info and above to std::clog. Any thread may log.
#pragma once

#include <boost/log/trivial.hpp>

#include <ostream>
#include <string>
#include <string_view>

namespace nuvex::orvo {

// "std::vector<int> ns::Cls::f(int) const" -> "ns::Cls::f"; template
// arguments and lambda names of the enclosing scopes are kept.
std::string qualifiedFunctionName(std::string_view prettyFunction);

struct LogLocation {
    const char* file;
    int line;
    const char* function;  // as __PRETTY_FUNCTION__ gives it
};

std::ostream& operator<<(std::ostream& out, const LogLocation& location);

}  // namespace nuvex::orvo

#define ORVO_LOG_PLAIN(severity) BOOST_LOG_TRIVIAL(severity)
#define ORVO_LOG(severity)                                      \
    BOOST_LOG_TRIVIAL(severity) << ::nuvex::orvo::LogLocation { \
        __FILE__, __LINE__, __PRETTY_FUNCTION__                 \
    }

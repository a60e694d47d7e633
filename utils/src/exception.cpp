/*
 * Builds exceptions on std::system_error and reads back the throw location that Boost attaches.
 * The readers return a default when a detail is absent, so they work on any boost::exception.
 */
#include "utils/exception.h"

namespace nuvex::orvo {

Exception::Exception(const std::error_code& ec) : std::system_error(ec) {}

Exception::Exception(int code, const std::error_category& category) : std::system_error(code, category) {}

// std::system_error(ec, "") would give ": message"; an empty text is dropped.
Exception::Exception(const std::error_code& ec, const char* message)
    : std::system_error(message && *message ? std::system_error(ec, message) : std::system_error(ec)) {}

// Goes through a C string, so the text ends at its first NUL byte.
Exception::Exception(const std::error_code& ec, const std::string& message)
    : Exception(ec, message.c_str()) {}

// The result is never null; an absent or null name gives "".
const char* throwFunction(const boost::exception& e) {
    const char* const* f = boost::get_error_info<boost::throw_function>(e);
    return f && *f ? *f : "";
}

const char* throwFile(const boost::exception& e) {
    const char* const* f = boost::get_error_info<boost::throw_file>(e);
    return f && *f ? *f : "";
}

// -1 means that no line was recorded.
int throwLine(const boost::exception& e) {
    const int* line = boost::get_error_info<boost::throw_line>(e);
    return line ? *line : -1;
}

}  // namespace nuvex::orvo

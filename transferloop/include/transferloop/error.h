// The errors of the libcurl wrappers: the categories "curl" (libcurl's easy
// codes, CURLcode) and "curl_multi" (multi-handle codes, CURLMcode), and
// curl::Exception.
//
// Every libcurl call that the wrappers make and libcurl refuses throws
// curl::Exception with libcurl's code; the outcome of a transfer is never
// thrown but handed to its completion as an error code. The codes are
// libcurl's own numbers and the texts libcurl's own; the core maps received
// errors back to these categories by name, so the names never change.
// Everything here is safe to use from any thread.
#pragma once

#include <boost/exception/exception.hpp>

#include <system_error>

namespace nuvex::curl {

const std::error_category& errorCategory();
const std::error_category& multiErrorCategory();

// A std::system_error (what() is the category's text for the code) that also
// carries Boost exception information: the throw location, and whatever the
// caller attaches (the HTTP client attaches the request's URL).
class Exception : public std::system_error, public boost::exception {
public:
    explicit Exception(const std::error_code& ec) : std::system_error(ec) {}
};

}  // namespace nuvex::curl

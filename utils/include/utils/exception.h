// The one exception type of the system's own code.
//
// An Exception is a std::system_error (code + category) that also carries
// Boost exception information: the throwing function, source file, line and
// column, and tagged detail texts such as SpecificErrorMessage. Copies share
// the detail container of their source.
//
// Every throw goes through ORVO_THROW so that the location is recorded and the
// thrown object can travel through std::exception_ptr:
//
//   ORVO_THROW(Exception(UtilsError::InvalidBase64) << SpecificErrorMessage(path));
//
// An Exception belongs to one thread at a time.
#pragma once

#include <boost/exception/error_info.hpp>
#include <boost/exception/exception.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>

#include <string>
#include <system_error>

namespace nuvex::orvo {

class Exception : public std::system_error, public boost::exception {
public:
    explicit Exception(const std::error_code& ec);
    Exception(int code, const std::error_category& category);
    // what() is `message` + ": " + the category's message; an empty message
    // leaves the category's message alone.
    Exception(const std::error_code& ec, const char* message);
    Exception(const std::error_code& ec, const std::string& message);
};

// Detail tags. Each carries one text.
using SpecificErrorMessage = boost::error_info<struct TagSpecificErrorMessage, std::string>;
using TagErrorDetails = boost::error_info<struct TagTagErrorDetails, std::string>;

namespace workflow {
using TagErrorArgumentName = boost::error_info<struct TagArgumentName, std::string>;
using TagErrorDocumentDataPath = boost::error_info<struct TagDocumentDataPath, std::string>;
using TagErrorDocumentDataLocalFilePath = boost::error_info<struct TagDocumentDataLocalFilePath, std::string>;
using TagErrorJsonField = boost::error_info<struct TagJsonField, std::string>;
}  // namespace workflow

// The text of a tag, or null when the exception has none.
template <class Tag>
const std::string* errorInfo(const boost::exception& e) {
    return boost::get_error_info<Tag>(e);
}

inline const std::string* specificErrorMessage(const boost::exception& e) {
    return boost::get_error_info<SpecificErrorMessage>(e);
}

// The throw location recorded by ORVO_THROW (empty / -1 when not thrown so).
const char* throwFunction(const boost::exception& e);
const char* throwFile(const boost::exception& e);
int throwLine(const boost::exception& e);

}  // namespace nuvex::orvo

// Throws `ex` with the current source location; the thrown object is
// clonable, so std::current_exception keeps its dynamic type.
#define ORVO_THROW(ex) ::boost::throw_exception((ex), BOOST_CURRENT_LOCATION)

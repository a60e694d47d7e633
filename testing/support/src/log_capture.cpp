/*
 * Hooks a text sink into the process-wide Boost.Log core for the lifetime of the object. Records
 * are formatted into the object's own stream, which text() copies under the sink's lock and
 * lines() then splits.
 */
#include "testing/log_capture.h"

#include <boost/core/null_deleter.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>

namespace nuvex::orvo::testing {

struct LogCapture::Sink : boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend> {};

LogCapture::LogCapture() : sink_(boost::make_shared<Sink>()) {
    // The stream is a member, so the shared pointer must not delete it.
    sink_->locked_backend()->add_stream(boost::shared_ptr<std::ostream>(&stream_, boost::null_deleter()));
    sink_->locked_backend()->auto_flush(true);
    sink_->set_formatter(boost::log::expressions::stream << boost::log::trivial::severity << " "
                                                         << boost::log::expressions::smessage);
    boost::log::core::get()->add_sink(sink_);
}

LogCapture::~LogCapture() {
    // The core shares ownership of the sink, which would otherwise go on writing to a destroyed
    // stream.
    boost::log::core::get()->remove_sink(sink_);
}

std::string LogCapture::text() {
    const auto locked = sink_->locked_backend();  // no record is being written
    return stream_.str();
}

std::vector<std::string> LogCapture::lines() {
    std::vector<std::string> result;
    std::istringstream in(text());
    // A message with line breaks in it yields several entries.
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

}  // namespace nuvex::orvo::testing

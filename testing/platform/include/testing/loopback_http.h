// A minimal blocking HTTP/1.1 client for tests that talk to servers they
// started themselves on loopback: one request per connection, the whole
// exchange bounded by one time limit, bodies sent and received byte for byte.
// It is the raw peer of such servers, so it adds nothing but "Host" and
// "Content-Length" to what the caller gives.
//
// Thread-safe: every call has its own I/O context and socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvex::orvo::testing {

// Header lines in the order sent or received; a name may occur more than once.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name`, compared without regard to case.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);

struct HttpReply {
    unsigned status = 0;
    HttpHeaders headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

// Sends one request to 127.0.0.1:`port` and reads the reply. Any HTTP status
// is a reply; a failed connection, a broken exchange or the time limit throw
// boost::system::system_error (the limit: boost::beast::error::timeout).
HttpReply httpRequest(std::uint16_t port, std::string_view verb, std::string_view target,
                      std::string_view body = {}, const HttpHeaders& headers = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace nuvex::orvo::testing

// Config: what one local HTTP server listens on and how it treats its
// connections. The server and every connection share it by reference; it is
// filled before the server starts and not changed afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace nuvex::orvo::client::http_server {

class Request;

// Called once per request with the request's connection; it answers with one
// writeResponseHead and one send, at once or later from any thread.
using RequestHandler = std::function<void(const std::shared_ptr<Request>&)>;

struct Config {
    std::string host;
    std::uint16_t port = 80;
    // Whether connections may stay open between requests.
    bool keepAlive = true;
    // Limits for receiving a request head on a kept-open connection and on a
    // new one; the largest value means no limit.
    std::chrono::nanoseconds nextRequestTimeout = std::chrono::nanoseconds::max();
    std::chrono::nanoseconds firstRequestTimeout = std::chrono::nanoseconds::max();
    // Limit for receiving a request's body once its head is in; the largest
    // value means no limit. No limit runs while the handler prepares the
    // answer.
    std::chrono::nanoseconds bodyTimeout = std::chrono::nanoseconds::max();
    // A request head (request line and headers) longer than this is answered
    // 431 and a declared body longer than this 413, both closing the
    // connection, so that no client can make the server buffer without end.
    std::size_t maxHeadSize = 64 * 1024;
    std::uint32_t maxBodySize = 256u * 1024 * 1024;
    // Connections open at once, those waiting for their answer included; a
    // connection beyond it is closed as soon as it is accepted, so that
    // clients that never finish cannot take every descriptor of the process.
    std::size_t maxConnections = std::numeric_limits<std::size_t>::max();
    RequestHandler handler;
};

using ConfigPtr = std::shared_ptr<const Config>;

}  // namespace nuvex::orvo::client::http_server

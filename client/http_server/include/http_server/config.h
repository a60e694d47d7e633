// Config: what one local HTTP server listens on and how it treats its
// connections. The server and every connection share it by reference; it is
// filled before the server starts and not changed afterwards.
#pragma once

#include "http_server/refusal.h"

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

// What is said of a request from its head alone, before its body is read:
// `status` other than 0 refuses it with that status (the connection closes
// after the reply); otherwise it may carry a body of up to `maxBodySize`
// bytes (and never more than Config::maxBodySize), a longer one is refused
// with 413 before a byte of it is read.
// A refusal says why in `reason` and `headers` (see Refusal).
struct Admission {
    unsigned status = 0;
    std::uint32_t maxBodySize = std::numeric_limits<std::uint32_t>::max();
    std::string reason{};
    HeaderLines headers{};
};
// Runs on the connection's strand with the request's head in place (method,
// target, headers, content length); no body yet. It must not block.
using HeadCheck = std::function<Admission(const Request&)>;

// Every limit has a default that a server for a few local clients can live
// with; a limit of the largest value is no limit.
struct Config {
    std::string host;
    std::uint16_t port = 80;
    // Whether connections may stay open between requests.
    bool keepAlive = true;
    // Limits for receiving a request head: on a new connection from its
    // accept, on a kept-open one from the end of the previous response (so
    // the second is also how long an idle kept-open connection is kept).
    std::chrono::nanoseconds firstRequestTimeout = std::chrono::seconds(10);
    std::chrono::nanoseconds nextRequestTimeout = std::chrono::seconds(30);
    // Limit for receiving a request's body once its head is in. No limit
    // runs while the handler prepares the answer (a long poll waits for
    // minutes), but a peer that closes or resets the connection meanwhile
    // ends it at once (Request::whenPeerGone).
    std::chrono::nanoseconds bodyTimeout = std::chrono::seconds(30);
    // Limit for writing an answer out, from send to its last byte: a client
    // that does not read its answer loses the connection, and the answer's
    // buffers go with it.
    std::chrono::nanoseconds sendTimeout = std::chrono::seconds(60);
    // A request head (request line and headers) longer than this, or with
    // more header lines than maxHeaders, is refused with 431, and a
    // declared body longer than this with 413 (refusal.h), each closing the
    // connection, so that no client can make the server buffer or hash
    // without end.
    std::size_t maxHeadSize = 64 * 1024;
    std::size_t maxHeaders = 100;
    std::uint32_t maxBodySize = 256u * 1024 * 1024;
    // Connections open at once, those waiting for their answer included,
    // and those of one machine user (the kernel's owner of the peer's
    // socket; peers whose owner it does not know count as one user, and a
    // connection whose owner cannot be asked for, as when the process has
    // no descriptor left for the question, is closed at once). A new
    // connection of a user at his share closes his own connection that has
    // waited longest for a request, or is closed itself when all of his are
    // busy. At the total, a new connection of a user who holds fewer than
    // the user who holds the most closes that one's oldest connection (an
    // idle one first); otherwise it is treated as at his share. So clients
    // that never finish cannot take every descriptor of the process, and one
    // user's busy connections never keep another user out.
    std::size_t maxConnections = 512;
    std::size_t maxConnectionsPerUser = std::numeric_limits<std::size_t>::max();
    // Answers 421 to a request whose "Host" is not the loopback address or
    // "localhost" with the port listened on: a page of another site whose
    // name a rebinding resolver points at the loopback address gives itself
    // away by its own name.
    bool loopbackHostOnly = false;
    RequestHandler handler;
    // Optional; without it every request is admitted with maxBodySize.
    HeadCheck headCheck;
};

using ConfigPtr = std::shared_ptr<const Config>;

}  // namespace nuvex::orvo::client::http_server

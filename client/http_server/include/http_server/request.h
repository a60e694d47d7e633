// Request: one connection of the local HTTP server as its request handler
// sees it, with the request currently being answered.
//
// The server reads one request at a time per connection and hands the
// connection to the handler by shared reference. The handler reads the
// request, then writes the response head (writeResponseHead), writes the
// body into the returned stream and finishes with send. It may do so later
// and from any thread, as long as it holds the reference; the next request
// on the connection is read only after send. Exactly one writeResponseHead
// (or writeRefusal) and one send answer each request, or one respond in
// their place.
//
// The request's members are read-only for the handler and stable until send.
// While the handler holds the request the server keeps reading the
// connection: a peer that closes or resets it has gone (whenPeerGone), and
// the connection closes at once.
#pragma once

#include "http_server/headers.h"
#include "http_server/refusal.h"
#include "localuser/socket_owner.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nuvex::orvo::client::http_server {

class Request {
public:
    virtual ~Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    const std::string& method() const { return method_; }
    // As sent: path and query.
    const std::string& target() const { return target_; }
    // The request line said "HTTP/1.1" (else "HTTP/1.0").
    bool http11() const { return http11_; }
    const Headers& headers() const { return headers_; }
    bool hasContentLength() const { return hasContentLength_; }
    std::uint32_t contentLength() const { return contentLength_; }
    // Whether the connection stays open after this response.
    bool keepAlive() const { return keepAlive_; }
    // The body bytes (contentLength of them).
    std::istream& body() { return body_; }
    // The same bytes in place, for a parser that takes them at once.
    std::string_view bodyBytes() const { return bodyBytes_; }

    // The connection's two ends as its socket names them (family 0 when it
    // could not tell): who is calling is asked of the kernel with these,
    // never taken from the request.
    const platform::localuser::TcpEnds& socketEnds() const { return socketEnds_; }
    // The machine user behind the connection (tcpPeerOwner of socketEnds):
    // the kernel's answer when the connection was accepted, or, when it gave
    // none then, asked once for the request, so that every check of one
    // request sees the same answer. When the kernel cannot be asked, none
    // with `error` set, as tcpPeerOwner gives, and the next call asks again.
    // Any thread.
    std::optional<uid_t> peerOwner(std::error_code& error) const noexcept;

    // The "Authorization" value when it begins with "Basic " (that case).
    std::optional<std::string> basicAuthorization() const;

    // Writes the status line (no reason phrase), `headers`, the "Connection"
    // header and the empty line; the body goes into the returned stream.
    // Handlers set "Content-Length" themselves.
    virtual std::ostream& writeResponseHead(unsigned status, const Headers& headers) = 0;
    // Writes the response out. With `secureClear` the request body and the
    // response bytes are overwritten with random bytes before the
    // connection's buffers are reused or freed.
    virtual void send(bool secureClear) = 0;

    using HeaderLines = http_server::HeaderLines;
    // Writes the whole response at once, as writeResponseHead with `headers`,
    // the body and send(false) do, but on the connection's own strand, so a
    // thread that is not the server's never touches the connection's state.
    virtual void respond(unsigned status, HeaderLines headers, std::string body) = 0;

    // Writes the reply of `refusal` in place of writeResponseHead and the
    // body (the status, its headers, the error headers and the reason);
    // send follows. The connection stays open as negotiated.
    virtual void writeRefusal(const Refusal& refusal) = 0;

    // Calls `callback` once when the peer closes or resets the connection
    // (at once when it has already), so that a handler that waits can give
    // up; send and respond drop a callback that has not been called. It
    // runs on the connection's strand or the calling thread and must not
    // hold the request. A later call replaces an earlier callback. Any
    // thread.
    virtual void whenPeerGone(std::function<void()> callback) = 0;
    // Whether the peer has closed or reset the connection. Any thread.
    virtual bool peerGone() const = 0;
    // Calls `callback` once when the write of the answer to this request
    // ends: with true when the whole answer went to the socket, with false
    // when it did not (the peer reset the connection, the send time-out
    // passed, the connection closed first), so that a handler whose answer
    // hands something over can take it back. Given before send or respond,
    // by the thread that calls them; it runs on the connection's strand, or
    // where the connection goes when its write never began, and must not
    // hold the request. A later call replaces an earlier callback.
    virtual void whenWritten(std::function<void(bool written)> callback) = 0;

protected:
    explicit Request(std::streambuf* bodyBuffer) : body_(bodyBuffer) {}

    std::string method_;
    std::string target_;
    bool http11_ = true;
    Headers headers_;
    std::uint32_t contentLength_ = 0;
    bool hasContentLength_ = false;
    bool keepAlive_ = false;
    platform::localuser::TcpEnds socketEnds_;
    // The kernel's answer for the current request, set anew for each one.
    mutable std::mutex peerOwnerMutex_;
    mutable std::optional<std::optional<uid_t>> peerOwner_;
    std::istream body_;
    std::string_view bodyBytes_;
};

// Writes a response without body: the status and "Content-Length" "0", then
// sends it.
void replyEmpty(Request& request, unsigned status);

// Answers with `refusal` (writeRefusal, then send).
void refuse(Request& request, const Refusal& refusal);

}  // namespace nuvex::orvo::client::http_server

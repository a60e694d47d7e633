// Connection: the Request of one accepted socket, and the read-answer loop
// that serves its requests one after another.
//
// All socket and timer work runs on the connection's strand; send may come
// from any thread and is posted there. Pending operations hold the
// connection by shared reference; the read timer holds it weakly, so an idle
// connection ends when its socket closes.
#pragma once

#include "http_server/config.h"
#include "http_server/request.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <unordered_map>

namespace nuvex::orvo::client::http_server::aux {

// A read area over a caller's bytes.
class RangeBuffer : public std::streambuf {
public:
    void reset(char* begin, char* end) { setg(begin, begin, end); }
};

// Appends what is written to a string.
class AppendBuffer : public std::streambuf {
public:
    explicit AppendBuffer(std::string& out) : out_(out) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    std::string& out_;
};

// The outcome of reading a request head.
// BadHeader: a header name that is no token (a space before the colon, for
// one), a control character other than a tab in a value, or a second "Host".
enum class HeadStatus { Ok, BadVersion, RepeatedContentLength, BadHeader, TooManyHeaders };

// Parses the head `head` (up to and including the empty line) into the
// fields of `request`-like outputs; exposed for the tests.
struct ParsedHead {
    std::string method;
    std::string target;
    bool http11 = true;
    Headers headers;
    // Offsets of the Basic "Authorization" lines within the head, to wipe.
    std::vector<std::pair<std::size_t, std::size_t>> credentialLines;
};
// More than `maxHeaders` header lines stop the parse with TooManyHeaders.
HeadStatus parseHead(std::string_view head, ParsedHead& out,
                     std::size_t maxHeaders = std::numeric_limits<std::size_t>::max());

// Whether `c` may open a request line: the first byte of a method, which is
// a token (a TLS handshake, for one, begins with 0x16).
bool canStartRequest(char c);

// Whether `host` (a "Host" value) names 127.0.0.1, [::1] or localhost with
// `port`.
bool isLoopbackHost(std::string_view host, std::uint16_t port);

class Connection;

// The open connections of one server: their count, and the idle ones (waiting
// for a request head) in the order they began to wait, so that the one that
// has waited longest can make room. Thread-safe.
class ConnectionRegistry {
public:
    explicit ConnectionRegistry(std::size_t maxConnections) : maxConnections_(maxConnections) {}

    // Counts a new connection in. At the cap the longest-idle connection is
    // closed to make room; with none idle the new one is refused (false).
    bool admit();
    // Counts a connection out.
    void release();
    void markIdle(const std::shared_ptr<Connection>& connection);
    void markBusy(const Connection* connection);
    // Closes the connection that has waited longest; false when none waits.
    bool closeOldestIdle();
    std::size_t open() const;

private:
    using IdleList = std::list<std::pair<const Connection*, std::weak_ptr<Connection>>>;

    // REQUIRES: mutex_ held.
    std::shared_ptr<Connection> popOldestIdle();

    const std::size_t maxConnections_;
    mutable std::mutex mutex_;
    std::size_t open_ = 0;
    IdleList idle_;
    std::unordered_map<const Connection*, IdleList::iterator> idleEntries_;
};

// The strict unsigned 32-bit decimal number of "Content-Length".
bool parseContentLength(std::string_view text, std::uint32_t& value);

class Connection final : public Request, public std::enable_shared_from_this<Connection> {
public:
    // The connection was counted into `registry` (when given), and is
    // counted out when it goes.
    Connection(boost::asio::ip::tcp::socket socket, ConfigPtr config,
               std::shared_ptr<ConnectionRegistry> registry = {});
    ~Connection() override;

    void start();
    // Closes the connection on its strand, from any thread.
    void closeSoon();

    std::ostream& writeResponseHead(unsigned status, const Headers& headers) override;
    void send(bool secureClear) override;
    void respond(unsigned status, HeaderLines headers, std::string body) override;
    void writeRefusal(const Refusal& refusal) override;
    bool clientGone() const override;

private:
    void readNext(bool first, bool secureClear);
    void armTimer(std::chrono::nanoseconds limit);
    void readHead();
    void onHeadBytes(const boost::system::error_code& ec, std::size_t size);
    void onHead(std::size_t headSize);
    void onBody(const boost::system::error_code& ec);
    void dispatch();
    // Answers a request that is not served and closes after the reply.
    void refuse(const Refusal& refusal);
    template <class Lines>
    void appendHead(unsigned status, const Lines& headers);
    void startWrite();
    void onWritten(const boost::system::error_code& ec);
    void drain();
    void close() noexcept;
    void wipeBuffers() noexcept;
    // Frees a request or answer buffer too large to keep for the next one.
    void releaseLargeBuffers() noexcept;

    boost::asio::ip::tcp::socket socket_;
    ConfigPtr config_;
    std::shared_ptr<ConnectionRegistry> registry_;
    boost::asio::steady_timer timer_;
    std::string in_;
    // Bytes that came after the request being answered: the beginning of
    // the next one.
    std::string next_;
    std::string out_;
    RangeBuffer bodyBuffer_;
    AppendBuffer outBuffer_;
    std::ostream outStream_;
    // Whether the last response asked for its bytes to be wiped.
    bool secureClear_ = false;
    bool answered_ = false;
    // The socket's descriptor, for clientGone from other threads, and
    // whether close has run.
    const int fd_;
    std::atomic<bool> closed_{false};
};

}  // namespace nuvex::orvo::client::http_server::aux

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

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <system_error>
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
// FoldedHeader: a header line that begins with white space, the obsolete
// folding of a value onto the next line, which parsers read differently.
enum class HeadStatus { Ok, BadVersion, RepeatedContentLength, BadHeader, FoldedHeader, TooManyHeaders };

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

// The open connections of one server by the machine user who owns each
// (the owner of the peer's socket, as the kernel's socket table records it),
// with the idle ones (waiting for a request head) in the order they began to
// wait. Each user holds at most `maxPerUser` connections; when all
// `maxConnections` are open, a new connection of a user who holds fewer than
// the user who holds the most takes the place of that one's oldest
// connection (an idle one first), and otherwise that of its own user's
// longest idle one. So no user, however many connections he opens and keeps
// busy, keeps another out. Thread-safe.
class ConnectionRegistry {
public:
    // A machine user's uid, or kUnknownUser for connections whose owner the
    // kernel does not tell (a peer on another machine, one already gone):
    // those share one share.
    using UserKey = std::int64_t;
    static constexpr UserKey kUnknownUser = -1;

    ConnectionRegistry(std::size_t maxConnections,
                       std::size_t maxPerUser = std::numeric_limits<std::size_t>::max())
        : maxConnections_(maxConnections), maxPerUser_(maxPerUser) {}

    // Counts `connection` of `user` in, closing the connection that makes
    // room for it; false when none may (the new one is not counted).
    bool admit(const std::shared_ptr<Connection>& connection, UserKey user);
    // Counts a connection out (nothing for one that was not admitted).
    void release(const Connection* connection);
    void markIdle(const Connection* connection);
    void markBusy(const Connection* connection);
    // Closes the connection that has waited longest; false when none waits.
    bool closeOldestIdle();
    std::size_t open() const;

private:
    using Order = std::list<const Connection*>;
    struct Entry {
        std::weak_ptr<Connection> weak;
        UserKey user = kUnknownUser;
        // Chosen to make room: counted until it has gone, never chosen again.
        bool leaving = false;
        bool idle = false;
        Order::iterator inUser{}, inIdle{}, inUserIdle{};
    };
    struct User {
        std::size_t count = 0;
        // Its connections in the order they came, and its idle ones.
        Order all, idle;
    };

    // REQUIRES: mutex_ held. Takes the first live connection of `order`
    // out of every list (marking it leaving); null when there is none.
    std::shared_ptr<Connection> takeFirst(Order& order);
    // REQUIRES: mutex_ held.
    void unlinkIdle(Entry& entry);
    void unlink(Entry& entry);

    const std::size_t maxConnections_;
    const std::size_t maxPerUser_;
    mutable std::mutex mutex_;
    std::size_t open_ = 0;
    std::unordered_map<const Connection*, Entry> entries_;
    std::unordered_map<UserKey, User> users_;
    Order idle_;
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
    // The machine user who owns the peer's socket, as the registry counts it.
    ConnectionRegistry::UserKey owner() const { return owner_; }
    // Why the kernel could not be asked who owns the peer's socket (clear
    // when it was, whether or not it knew).
    const std::error_code& ownerUnknown() const { return ownerUnknown_; }

    std::ostream& writeResponseHead(unsigned status, const Headers& headers) override;
    void send(bool secureClear) override;
    void respond(unsigned status, HeaderLines headers, std::string body) override;
    void writeRefusal(const Refusal& refusal) override;
    void whenPeerGone(std::function<void()> callback) override;
    bool peerGone() const override;
    void whenWritten(std::function<void(bool written)> callback) override;

private:
    void readNext(bool first, bool secureClear);
    // The connection closes when `limit` has passed, unless armed again
    // before; nanoseconds::max() for no limit.
    void armTimer(std::chrono::nanoseconds limit);
    void waitTimer(std::chrono::steady_clock::time_point deadline);
    void readHead();
    void onHeadBytes(const boost::system::error_code& ec, std::size_t size);
    void onHead(std::size_t headSize);
    void onBody(const boost::system::error_code& ec);
    void dispatch();
    // While a handler holds the request: reads what the peer sends (the
    // next request, pipelined) so that a peer that closes or resets the
    // connection is seen at once.
    void watch();
    void onWatch(const boost::system::error_code& ec, std::size_t size);
    // Tells the handler, once, that its peer has gone.
    void notifyGone() noexcept;
    // Tells the handler, once, whether its answer was written.
    void notifyWritten(bool written) noexcept;
    // Answers a request that is not served and closes after the reply.
    void refuse(const Refusal& refusal);
    template <class Lines>
    void appendHead(unsigned status, const Lines& headers);
    void startWrite();
    void onWritten(const boost::system::error_code& ec);
    void linger();
    void drain();
    // Closes the socket and tells a handler that waits (notifyGone).
    void close() noexcept;
    void wipeBuffers() noexcept;
    // Frees a request or answer buffer too large to keep for the next one.
    void releaseLargeBuffers() noexcept;

    boost::asio::ip::tcp::socket socket_;
    ConfigPtr config_;
    std::shared_ptr<ConnectionRegistry> registry_;
    ConnectionRegistry::UserKey owner_ = ConnectionRegistry::kUnknownUser;
    std::error_code ownerUnknown_;
    boost::asio::steady_timer timer_;
    // The connection's deadline, none without a limit. Moving it later, or
    // taking it away, leaves the pending wait on timer_ alone: it waits
    // again for the rest when it ends early, or ends with nothing to do.
    // Cancelling it would wake a thread for nothing twice a request.
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool timerWaiting_ = false;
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
    // What the watch reads into, and what comes once its pending read is
    // over (the write of the answer ended while it waited).
    std::array<char, 1024> watchBuffer_{};
    bool watching_ = false;
    // From startWrite to its completion.
    bool writing_ = false;
    // The watch saw the peer's end of the connection (the strand's own flag:
    // keepAlive_ is the handler's to read while it answers).
    bool peerClosed_ = false;
    enum class AfterWatch { Nothing, ReadNext, Linger } afterWatch_ = AfterWatch::Nothing;
    // Guards the handler's callback for a peer that goes, which any thread
    // may set.
    mutable std::mutex goneMutex_;
    std::function<void()> goneCallback_;
    bool gone_ = false;
    // Set by the handler before send, which hands it to the strand.
    std::function<void(bool)> writtenCallback_;
};

}  // namespace nuvex::orvo::client::http_server::aux

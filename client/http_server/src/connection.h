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

#include <memory>
#include <streambuf>
#include <string>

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
enum class HeadStatus { Ok, BadVersion, RepeatedContentLength };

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
HeadStatus parseHead(std::string_view head, ParsedHead& out);

// The strict unsigned 32-bit decimal number of "Content-Length".
bool parseContentLength(std::string_view text, std::uint32_t& value);

class Connection final : public Request, public std::enable_shared_from_this<Connection> {
public:
    // `slot` is released with the connection (the server counts open
    // connections with it).
    Connection(boost::asio::ip::tcp::socket socket, ConfigPtr config, std::shared_ptr<void> slot = {});
    ~Connection() override;

    void start();

    std::ostream& writeResponseHead(unsigned status, const Headers& headers) override;
    void send(bool secureClear) override;
    void respond(unsigned status, HeaderLines headers, std::string body) override;

private:
    void readNext(bool first, bool secureClear);
    void armTimer(std::chrono::nanoseconds limit);
    void onHead(const boost::system::error_code& ec, std::size_t headSize);
    void onBody(const boost::system::error_code& ec);
    void dispatch();
    // Answers a malformed request with `status` and closes after the reply.
    void refuse(unsigned status);
    template <class Lines>
    void appendHead(unsigned status, const Lines& headers);
    void startWrite();
    void onWritten(const boost::system::error_code& ec);
    void drain();
    void close() noexcept;
    void wipeBuffers() noexcept;

    boost::asio::ip::tcp::socket socket_;
    ConfigPtr config_;
    std::shared_ptr<void> slot_;
    boost::asio::steady_timer timer_;
    std::string in_;
    std::string out_;
    RangeBuffer bodyBuffer_;
    AppendBuffer outBuffer_;
    std::ostream outStream_;
    // Whether the last response asked for its bytes to be wiped.
    bool secureClear_ = false;
    bool answered_ = false;
};

}  // namespace nuvex::orvo::client::http_server::aux

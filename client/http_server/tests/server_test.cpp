#include "http_server/server.h"

#include "machine_users.h"

#include "http_server/path_router.h"
#include "http_server/request.h"
#include "testing/loopback_http.h"
#include "testing/tree_paths.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nuvex::orvo::client::http_server {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Answers with the method, the target, the value of "X-Probe" and the body.
void echo(const std::shared_ptr<Request>& request) {
    std::string body(std::istreambuf_iterator<char>(request->body()), {});
    const std::string* probe = request->headers().find("x-probe");
    const std::string text =
        request->method() + " " + request->target() + " " + (probe ? *probe : "-") + " " + body;
    request->writeResponseHead(200, Headers{{"Content-Length", std::to_string(text.size())}}) << text;
    request->send(false);
}

// `count` header lines of distinct names.
std::string headerLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "X-H" + std::to_string(i) + ": v\r\n";
    return lines;
}

// A `receiveBuffer` (bytes) other than 0 is the socket's, set before it
// connects.
int connectTo(std::uint16_t port, int receiveBuffer = 0);
bool endedByServer(int fd, std::chrono::milliseconds limit = std::chrono::seconds(1));
std::string readUntil(int fd, std::string_view part);
void sendAll(int fd, const std::string& bytes);

class ServerTest : public ::testing::Test {
protected:
    ~ServerTest() override { stopServer(); }

    void startServer(std::function<void(Config&)> adjust = {}) {
        auto config = std::make_shared<Config>();
        config->host = "127.0.0.1";
        config->port = 0;
        config->handler = PathRouter({
            {"/echo", echo},
            {"/auth/new", echo},
            {"/throw", [](const std::shared_ptr<Request>&) { throw std::runtime_error("boom"); }},
            {"/thrownumber", [](const std::shared_ptr<Request>&) { throw 42; }},
            {"/later",
             [this](const std::shared_ptr<Request>& request) {
                 // Answered from a thread that is not one of the server's.
                 later_.emplace_back([request] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                     request->writeResponseHead(200, Headers{{"Content-Length", "5"}}) << "later";
                     request->send(false);
                 });
             }},
            {"/respond",
             [this](const std::shared_ptr<Request>& request) {
                 later_.emplace_back([request] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(300));
                     request->respond(
                         201, {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Content-Length", "2"}}, "ok");
                 });
             }},
        });
        if (adjust) adjust(*config);
        server_ = std::make_unique<Server>(io_, config);
        server_->listen();
        port_ = server_->port();
        io_.restart();
        work_.emplace(io_.get_executor());
        for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
    }

    void stopServer() {
        if (server_) server_->stop();
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
        threads_.clear();
        for (auto& t : later_) t.join();
        later_.clear();
        server_.reset();
    }

    struct Exchange {
        std::string reply;
        bool closed = false;
    };

    // Sends raw bytes and reads until the server closes or stays silent for
    // `idle` once it has answered.
    Exchange raw(const std::string& bytes, std::chrono::milliseconds idle = std::chrono::milliseconds(300)) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;  // the server may refuse before it has read everything
            sent += static_cast<std::size_t>(n);
        }
        Exchange result;
        std::array<char, 4096> buffer;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const int wait = result.reply.empty() ? 10000 : static_cast<int>(idle.count());
            if (poll(&p, 1, wait) <= 0) break;
            ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                result.closed = true;
                break;
            }
            result.reply.append(buffer.data(), static_cast<std::size_t>(n));
        }
        close(fd);
        return result;
    }

    std::string curl(const std::string& arguments) {
        const std::string command = "curl -sS -v --max-time 10 " + arguments + " 2>&1";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        std::array<char, 4096> buffer;
        std::size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
        pclose(pipe);
        return output;
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::unique_ptr<Server> server_;
    std::vector<std::thread> threads_;
    std::vector<std::thread> later_;
    std::uint16_t port_ = 0;
};

TEST_F(ServerTest, AnswersRawRequestsAsNegotiated) {
    startServer([](Config& c) {
        c.maxHeadSize = 1024;
        c.maxHeaders = 9;
        c.maxBodySize = 100;
    });
    struct Row {
        std::string request;
        std::string statusLine;
        std::string connection;  // empty: not checked
        bool closed;
        std::string body;  // a part of the reply that must be there
    };
    const std::vector<Row> rows = {
        {"GET /echo?y HTTP/1.1\r\n\r\n", "HTTP/1.1 200 \r\n", "Keep-Alive", false, "GET /echo?y - "},
        {"GET /echo HTTP/1.1\r\nConnection: cLoSe\r\n\r\n", "HTTP/1.1 200 \r\n", "Close", true, ""},
        {"GET /echo HTTP/1.0\r\n\r\n", "HTTP/1.0 200 \r\n", "Close", true, ""},
        {"GET /echo HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.0 200 \r\n", "Keep-Alive", false,
         ""},
        {"GET /echo HTTP/2.0\r\n\r\n", "HTTP/1.1 505 \r\n", "Close", true, ""},
        {"hello\r\n\r\n", "HTTP/1.1 505 \r\n", "Close", true, ""},
        {"POST /echo HTTP/1.1\r\nContent-Length: abc\r\n\r\n", "HTTP/1.1 400 \r\n", "Close", true, ""},
        {"POST /echo HTTP/1.1\r\nContent-Length: 4294967296\r\n\r\n", "HTTP/1.1 400 \r\n", "Close", true, ""},
        {"POST /echo HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\na", "HTTP/1.1 400 \r\n",
         "Close", true, ""},
        {"POST /echo HTTP/1.1\r\nContent-Length: 101\r\n\r\n" + std::string(101, 'b'), "HTTP/1.1 413 \r\n",
         "Close", true, ""},
        {"GET /echo HTTP/1.1\r\nX-Big: " + std::string(2000, 'h') + "\r\n\r\n", "HTTP/1.1 431 \r\n", "Close",
         true, ""},
        {"GET /echo HTTP/1.1\r\nX-Big: " + std::string(2000, 'h'), "HTTP/1.1 431 \r\n", "Close", true, ""},
        {"GET /nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 \r\n", "Keep-Alive", false,
         "X-ORVO-Error-Code: 404\r\n"},
        {"GET /auth HTTP/1.1\r\n\r\n", "HTTP/1.1 404 \r\n", "Keep-Alive", false, ""},
        {"GET /auth/newer HTTP/1.1\r\n\r\n", "HTTP/1.1 200 \r\n", "Keep-Alive", false, "GET /auth/newer"},
        {"GET /throw HTTP/1.1\r\n\r\n", "HTTP/1.1 500 \r\n", "Close", true, ""},
        {"GET /thrownumber HTTP/1.1\r\n\r\n", "HTTP/1.1 500 \r\n", "Close", true, ""},
        {"GET /echo HTTP/1.1\r\nX-Probe: one\r\nx-probe: two\r\n\r\n", "HTTP/1.1 200 \r\n", "", false,
         "GET /echo two "},
        {"POST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\na\0b\r\n"s, "HTTP/1.1 200 \r\n", "", false,
         "POST /echo - a\0b\r\n"s},
        {"POST /echo HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef", "HTTP/1.1 200 \r\n", "", false, " abc"},
        // A chunked body is refused, and its chunks never become a request.
        {"POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nGET /\r\n0\r\n\r\n",
         "HTTP/1.1 501 \r\n", "Close", true, ""},
        {"POST /echo HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc",
         "HTTP/1.1 501 \r\n", "Close", true, ""},
        // Past the number of header lines, even in a short head.
        {"GET /echo HTTP/1.1\r\n" + headerLines(9) + "\r\n", "HTTP/1.1 200 \r\n", "", false, ""},
        {"GET /echo HTTP/1.1\r\n" + headerLines(10) + "\r\n", "HTTP/1.1 431 \r\n", "Close", true, ""},
        // Framing that parsers read differently (RFC 9112).
        {"GET /echo HTTP/1.1\r\nHost: evil.example\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400 \r\n", "Close",
         true, ""},
        {"GET /echo HTTP/1.1\r\nX-Probe : one\r\n\r\n", "HTTP/1.1 400 \r\n", "Close", true, ""},
        {"GET /echo HTTP/1.1\r\nX-Probe: o\0ne\r\n\r\n"s, "HTTP/1.1 400 \r\n", "Close", true, ""},
        {"GET /echo HTTP/1.1\r\nX-Pro\0be: one\r\n\r\n"s, "HTTP/1.1 400 \r\n", "Close", true, ""},
        // A value folded onto a second line (obs-fold) is refused, not dropped.
        {"GET /echo HTTP/1.1\r\nX-Probe: one\r\n two\r\n\r\n", "HTTP/1.1 400 \r\n", "Close", true, "folded"},
        {"GET /echo HTTP/1.1\r\nX-Probe: one\r\n\tX-Other: two\r\n\r\n", "HTTP/1.1 400 \r\n", "Close", true,
         "folded"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request.substr(0, 60));
        const Exchange e = raw(row.request);
        EXPECT_THAT(e.reply, StartsWith(row.statusLine));
        if (!row.connection.empty()) {
            EXPECT_THAT(e.reply, HasSubstr("\r\nConnection: " + row.connection + "\r\n"));
        }
        EXPECT_EQ(e.closed, row.closed);
        EXPECT_THAT(e.reply, HasSubstr(row.body));
    }
}

// Header names whose bytes sum to the same value, as many as asked; with a
// hash of the byte sum every one of them would fall into one bucket.
std::string collidingHeaderLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        // "Xa..." with the letters of the index shifted in opposite pairs.
        std::string name = "X-" + std::string(8, 'm');
        name[2 + i % 8] = static_cast<char>('m' + 1 + i / 8 % 12);
        name[2 + (i % 8 + 1) % 8] = static_cast<char>('m' - 1 - i / 8 % 12);
        lines += name + std::to_string(i % 10) + std::to_string(9 - i % 10) + ": v\r\n";
    }
    return lines;
}

TEST_F(ServerTest, AHeadOfCollidingNamesIsRefusedBeforeItIsHashed) {
    startServer();
    // 3000 lines stay within the head size: only their number is refused.
    const Exchange e = raw("GET /echo HTTP/1.1\r\n" + collidingHeaderLines(3000) + "\r\n");
    EXPECT_THAT(e.reply, StartsWith("HTTP/1.1 431 \r\n"));
    EXPECT_TRUE(e.closed);
    // As many as the cap allows are served.
    EXPECT_THAT(raw("GET /echo HTTP/1.1\r\n" + collidingHeaderLines(99) + "\r\n").reply,
                StartsWith("HTTP/1.1 200 \r\n"));
}

TEST_F(ServerTest, ABytethatCannotStartARequestEndsTheConnectionAtOnce) {
    // A head time-out longer than the wait below: only the first byte can
    // have closed the connection.
    startServer([](Config& c) { c.firstRequestTimeout = std::chrono::seconds(60); });
    struct Row {
        std::string bytes;
        bool closed;
    };
    const std::vector<Row> rows = {
        // The start of a TLS ClientHello.
        {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"s, true},
        {"\x00GET / HTTP/1.1"s, true},
        {" GET / HTTP/1.1", true},
        {"GET / HTTP/1.1\r\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        const int fd = connectTo(port_);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, row.bytes.data(), row.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(row.bytes.size()));
        EXPECT_EQ(endedByServer(fd, std::chrono::seconds(row.closed ? 10 : 1)), row.closed);
        close(fd);
    }
}

TEST_F(ServerTest, KeptOpenConnectionsServeOneRequestAfterAnother) {
    startServer();
    const Exchange e = raw("GET /echo?1 HTTP/1.1\r\n\r\n");
    ASSERT_FALSE(e.closed);
    // Two requests sent at once: the bytes after the first body are the
    // second request, answered after the first.
    const Exchange two = raw("POST /echo HTTP/1.1\r\nContent-Length: 1\r\n\r\naGET /echo?2 HTTP/1.1\r\n\r\n");
    EXPECT_THAT(two.reply, HasSubstr("POST /echo - a"));
    EXPECT_THAT(two.reply, HasSubstr("GET /echo?2 - "));
    EXPECT_LT(two.reply.find("POST /echo - a"), two.reply.find("GET /echo?2 - "));
    // A line break after a body that it does not count, CRLF or a bare LF,
    // is an empty line before the next request line: skipped.
    for (const std::string end : {"\n", "\r\n", "\n\r\n\n"}) {
        SCOPED_TRACE(::testing::PrintToString(end));
        const Exchange e = raw("POST /echo HTTP/1.1\r\nContent-Length: 1\r\n\r\na" + end +
                               "GET /echo?2 HTTP/1.1\r\nConnection: close\r\n\r\n");
        EXPECT_THAT(e.reply, HasSubstr("POST /echo - a"));
        EXPECT_THAT(e.reply, HasSubstr("GET /echo?2 - "));
        EXPECT_TRUE(e.closed);
    }
    // The same line break sent on its own, after the answer.
    const int fd = connectTo(port_);
    ASSERT_GE(fd, 0);
    const auto exchange = [fd](const std::string& request, std::size_t replySize) {
        EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        std::string reply(replySize, '\0');
        EXPECT_EQ(recv(fd, reply.data(), reply.size(), MSG_WAITALL), static_cast<ssize_t>(reply.size()));
        return reply;
    };
    EXPECT_EQ(exchange("POST /echo HTTP/1.1\r\nContent-Length: 1\r\n\r\na", 12), "HTTP/1.1 200");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(::send(fd, "\n", 1, MSG_NOSIGNAL), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // What is left of the first answer, then the second one.
    const std::string second = "GET /echo?3 HTTP/1.1\r\n\r\n";
    EXPECT_EQ(::send(fd, second.data(), second.size(), MSG_NOSIGNAL), static_cast<ssize_t>(second.size()));
    EXPECT_THAT(readUntil(fd, "GET /echo?3 - "), HasSubstr("GET /echo?3 - "));
    close(fd);
}

// Requests sent without waiting for the answers are answered in order: the
// bytes read after one request are the next.
TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
    startServer();
    std::string requests;
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        const std::string id = std::to_string(i);
        if (i % 2 == 0) {
            requests += "GET /echo?" + id + " HTTP/1.1\r\n\r\n";
            expected.push_back("GET /echo?" + id + " - ");
        } else {
            requests += "POST /echo?" + id + " HTTP/1.1\r\nContent-Length: 4\r\n\r\nb" + id + "\r\n";
            expected.push_back("POST /echo?" + id + " - b" + id + "\r\n");
        }
    }
    // One answered later, from another thread, keeps its place too.
    requests += "GET /later HTTP/1.1\r\n\r\nGET /echo?last HTTP/1.1\r\nConnection: close\r\n\r\n";
    expected.push_back("later");
    expected.push_back("GET /echo?last - ");
    const Exchange e = raw(requests, std::chrono::milliseconds(2000));
    EXPECT_TRUE(e.closed);
    std::size_t at = 0;
    for (const std::string& body : expected) {
        SCOPED_TRACE(body);
        const std::size_t status = e.reply.find("HTTP/1.1 200 \r\n", at);
        ASSERT_NE(status, std::string::npos) << e.reply;
        const std::size_t start = e.reply.find("\r\n\r\n", status) + 4;
        EXPECT_EQ(e.reply.compare(start, body.size(), body), 0) << e.reply.substr(status);
        at = start + body.size();
    }
    EXPECT_EQ(e.reply.find("HTTP/1.1", at), std::string::npos) << e.reply.substr(at);

    // A head cut across two reads, after a whole request in the first.
    const Exchange split = raw("GET /echo?a HTTP/1.1\r\n\r\nGET /echo?b HTTP/1.1\r\nX-Probe: p\r\n"s);
    EXPECT_THAT(split.reply, HasSubstr("GET /echo?a - "));
    EXPECT_THAT(split.reply, Not(HasSubstr("/echo?b")));
}

TEST_F(ServerTest, CurlAsTheClient) {
    startServer();
    const std::string ten = curl("--http1.0 " + url("/echo?ten"));
    EXPECT_THAT(ten, HasSubstr("< HTTP/1.0 200"));
    EXPECT_THAT(ten, HasSubstr("GET /echo?ten - "));

    const std::string keep =
        curl(url("/echo?a") + " " + url("/later") + " " + url("/nothing") + " " + url("/echo?b"));
    EXPECT_THAT(keep, HasSubstr("GET /echo?a - "));
    EXPECT_THAT(keep, HasSubstr("later"));
    EXPECT_THAT(keep, HasSubstr("< HTTP/1.1 404"));
    EXPECT_THAT(keep, HasSubstr("GET /echo?b - "));
    EXPECT_THAT(keep, HasSubstr("Re-using existing connection"));
    EXPECT_THAT(keep, Not(HasSubstr("Closing connection 0")));

    const std::string close = curl("-H 'Connection: close' " + url("/echo") + " " + url("/echo?again"));
    EXPECT_THAT(close, HasSubstr("< Connection: Close"));
    EXPECT_THAT(close, Not(HasSubstr("Re-using existing connection")));
    EXPECT_THAT(close, HasSubstr("GET /echo?again - "));

    const std::string post = curl("--data-binary 'x=1&y=2' -H 'X-Probe: p' " + url("/echo"));
    EXPECT_THAT(post, HasSubstr("POST /echo p x=1&y=2"));
}

TEST_F(ServerTest, FirstRequestTimeoutClosesWithoutReply) {
    startServer([](Config& c) { c.firstRequestTimeout = std::chrono::milliseconds(100); });
    const Exchange e = raw("GET /echo HTTP/1.1\r\n");
    EXPECT_TRUE(e.closed);
    EXPECT_EQ(e.reply, "");
}

TEST_F(ServerTest, NextRequestTimeoutClosesAKeptOpenConnection) {
    startServer([](Config& c) { c.nextRequestTimeout = std::chrono::milliseconds(100); });
    const Exchange e = raw("GET /echo HTTP/1.1\r\n\r\n", std::chrono::seconds(5));
    EXPECT_THAT(e.reply, StartsWith("HTTP/1.1 200"));
    EXPECT_TRUE(e.closed);
}

// The wait for the first head, armed first, ends before the later deadline
// of the next head: the connection waits on rather than closing.
TEST_F(ServerTest, AKeptConnectionWaitsForItsNextRequestPastTheFirstRequestTimeout) {
    startServer([](Config& c) {
        c.firstRequestTimeout = std::chrono::milliseconds(150);
        c.nextRequestTimeout = std::chrono::seconds(20);
    });
    const int fd = connectTo(port_);
    ASSERT_GE(fd, 0);
    const auto exchange = [fd](const std::string& request) {
        EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        return readUntil(fd, "\r\n\r\n");
    };
    EXPECT_THAT(exchange("GET /echo?one HTTP/1.1\r\n\r\n"), StartsWith("HTTP/1.1 200"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_THAT(exchange("GET /echo?two HTTP/1.1\r\n\r\n"), StartsWith("HTTP/1.1 200"));
    close(fd);
}

TEST_F(ServerTest, AnAnswerMayTakeLongerThanTheHeadTimeouts) {
    startServer([](Config& c) {
        c.firstRequestTimeout = std::chrono::milliseconds(100);
        c.nextRequestTimeout = std::chrono::milliseconds(100);
    });
    const Exchange e = raw("GET /respond HTTP/1.1\r\n\r\n", std::chrono::seconds(5));
    EXPECT_THAT(e.reply, StartsWith("HTTP/1.1 201 \r\n"));
    EXPECT_THAT(e.reply, HasSubstr("\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n"));
    EXPECT_THAT(e.reply, HasSubstr("\r\n\r\nok"));
    EXPECT_TRUE(e.closed);
}

TEST_F(ServerTest, ABodyThatComesTooSlowlyEndsTheConnection) {
    startServer([](Config& c) { c.bodyTimeout = std::chrono::milliseconds(100); });
    const Exchange e = raw("POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    EXPECT_TRUE(e.closed);
    EXPECT_EQ(e.reply, "");
}

// A connection to 127.0.0.1:`port`, or -1.
int connectTo(std::uint16_t port, int receiveBuffer) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (receiveBuffer != 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// What `fd` reads until `part` has come, the connection ends or it stays
// silent for 10 s.
std::string readUntil(int fd, std::string_view part) {
    std::string got;
    std::array<char, 4096> buffer;
    while (got.find(part) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return got;
}

// Whether the server ends the connection within `limit` without an answer.
bool endedByServer(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char c;
    return recv(fd, &c, 1, 0) <= 0;
}

// Asks until the server answers 200 or `tries` requests of half a second
// each have failed.
unsigned statusWhenServing(std::uint16_t port, int tries = 50) {
    for (int i = 0; i < tries; ++i) {
        try {
            const unsigned status =
                testing::httpRequest(port, "GET", "/echo", {}, {}, std::chrono::milliseconds(500)).status;
            if (status == 200) return status;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

TEST_F(ServerTest, AtTheCapTheLongestIdleConnectionMakesRoom) {
    startServer([](Config& c) { c.maxConnections = 2; });
    const int first = connectTo(port_);
    ASSERT_GE(first, 0);
    // The server has counted the first in before the second comes.
    ASSERT_FALSE(endedByServer(first, std::chrono::milliseconds(200)));
    const int second = connectTo(port_);
    ASSERT_FALSE(endedByServer(second, std::chrono::milliseconds(200)));
    const int third = connectTo(port_);
    EXPECT_TRUE(endedByServer(first));
    EXPECT_FALSE(endedByServer(second));
    EXPECT_FALSE(endedByServer(third));
    // A request on the third is answered.
    const std::string request = "GET /echo HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(third, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    char reply[12] = {};
    ASSERT_EQ(recv(third, reply, sizeof reply, MSG_WAITALL), static_cast<ssize_t>(sizeof reply));
    EXPECT_EQ(std::string(reply, sizeof reply), "HTTP/1.1 200");
    close(first);
    close(second);
    close(third);
}

TEST_F(ServerTest, AtTheCapWithEveryConnectionBusyTheNewOneIsClosed) {
    std::vector<std::shared_ptr<Request>> held;
    std::mutex heldMutex;
    startServer([&](Config& c) {
        c.maxConnections = 2;
        c.handler = [&](const std::shared_ptr<Request>& r) {
            std::lock_guard lock(heldMutex);
            held.push_back(r);
        };
    });
    const std::string request = "GET /hold HTTP/1.1\r\n\r\n";
    const int first = connectTo(port_);
    const int second = connectTo(port_);
    for (int fd : {first, second})
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(heldMutex);
            if (held.size() == 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int third = connectTo(port_);
    EXPECT_TRUE(endedByServer(third));
    EXPECT_FALSE(endedByServer(first, std::chrono::milliseconds(100)));
    {
        std::lock_guard lock(heldMutex);
        ASSERT_EQ(held.size(), 2u);
        for (auto& r : held) replyEmpty(*r, 204);
        held.clear();
    }
    close(first);
    close(second);
    close(third);
}

// The server of tests/limited_server.cpp in a process that may open
// `descriptors` descriptors, serving until it is stopped.
class LimitedServer {
public:
    explicit LimitedServer(int descriptors) {
        int toServer[2], fromServer[2];
        if (pipe(toServer) != 0 || pipe(fromServer) != 0) return;
        // Under UndefinedBehaviorSanitizer the server is built without its
        // vptr check, which needs descriptors of its own (see CMakeLists.txt).
        const std::string server =
            ::nuvex::orvo::testing::buildPath("bin/http_server_limited_server").string();
        const std::string limit = std::to_string(descriptors);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toServer[0], STDIN_FILENO);
            dup2(fromServer[1], STDOUT_FILENO);
            for (int fd : {toServer[0], toServer[1], fromServer[0], fromServer[1]}) close(fd);
            execl(server.c_str(), server.c_str(), limit.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toServer[0]);
        close(fromServer[1]);
        input_ = toServer[1];
        output_ = fromServer[0];
        if (pid_ < 0) return;
        // The port, on a line of its own.
        std::string line;
        char c;
        while (read(output_, &c, 1) == 1 && c != '\n') line.push_back(c);
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            port_ = static_cast<std::uint16_t>(std::stoi(line));
    }
    ~LimitedServer() {
        if (pid_ > 0 && input_ >= 0) stop();
    }
    LimitedServer(const LimitedServer&) = delete;
    LimitedServer& operator=(const LimitedServer&) = delete;

    // 0 when it did not start.
    std::uint16_t port() const { return port_; }
    // The descriptors the server's process holds.
    long openDescriptors() const {
        std::error_code ec;
        const std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid_) + "/fd", ec);
        return ec ? 0 : std::distance(fds, std::filesystem::directory_iterator());
    }
    // Ends the server; its wait status.
    int stop() {
        close(input_);
        input_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        close(output_);
        return status;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::uint16_t port_ = 0;
};

// The server runs in a process that may open 256 descriptors; 300 clients
// that connect and say nothing take them all, and once they have gone the
// server serves again.
TEST(ServerDescriptorsTest, ExhaustedDescriptorsDeafenTheServerOnlyWhileTheyLast) {
    LimitedServer server(256);
    ASSERT_NE(server.port(), 0);
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        const int fd = connectTo(server.port());
        if (fd >= 0) idle.push_back(fd);
    }
    EXPECT_GE(idle.size(), 256u);
    // The server has taken (nearly: it gives idle ones back to accept more)
    // every descriptor it may have before they go.
    for (int i = 0; i < 1000 && server.openDescriptors() < 250; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(server.openDescriptors(), 250);
    for (int fd : idle) close(fd);
    EXPECT_EQ(statusWhenServing(server.port(), 250), 200u);
    const int status = server.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Clients one after another, each keeping its connection once answered. The
// one whose connection takes the server's last descriptor leaves none for
// asking the kernel whose it is: it is closed unanswered, not served as a
// connection of no known owner, and the oldest idle one gives its descriptor
// back, so that the next client is told apart and served.
TEST(ServerDescriptorsTest, AConnectionWhoseOwnerCannotBeLearnedIsClosedUnanswered) {
    LimitedServer server(64);
    ASSERT_NE(server.port(), 0);
    std::vector<int> kept;
    std::vector<bool> answers;
    for (int i = 0; i < 80; ++i) {
        const int fd = connectTo(server.port());
        ASSERT_GE(fd, 0);
        sendAll(fd, "GET / HTTP/1.1\r\n\r\n");
        const bool answered = readUntil(fd, "\r\n\r\nok").find("200") != std::string::npos;
        answers.push_back(answered);
        if (answered) {
            kept.push_back(fd);
        } else {
            close(fd);
        }
    }
    const auto firstRefused = std::find(answers.begin(), answers.end(), false);
    ASSERT_NE(firstRefused, answers.end()) << "every connection was served";
    // Those before had descriptors to spare; the one after is served.
    EXPECT_GT(firstRefused - answers.begin(), 40);
    ASSERT_NE(firstRefused + 1, answers.end());
    EXPECT_TRUE(*(firstRefused + 1));
    for (int fd : kept) close(fd);
    EXPECT_EQ(statusWhenServing(server.port()), 200u);
    const int status = server.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Hundreds of clients that never finish: a head that stops half-way, a body
// announced and never sent, a kept-open connection left idle. Each is closed
// by its time-out while another client is served.
TEST_F(ServerTest, SlowClientsAreClosedByTheirTimeOutsWhileOthersAreServed) {
    startServer([](Config& c) {
        c.firstRequestTimeout = std::chrono::milliseconds(300);
        c.nextRequestTimeout = std::chrono::milliseconds(300);
        c.bodyTimeout = std::chrono::milliseconds(300);
    });
    const std::vector<std::string> starts = {
        "GET /echo HTTP/1.1\r\nX-Probe: ",
        "POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
        "GET /echo HTTP/1.1\r\n\r\n",
    };
    constexpr int kEach = 100;
    std::vector<int> slow;
    for (const auto& start : starts) {
        for (int i = 0; i < kEach; ++i) {
            const int fd = connectTo(port_);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(start.size()));
            slow.push_back(fd);
        }
    }
    EXPECT_EQ(testing::httpRequest(port_, "GET", "/echo").status, 200u);
    // Each is closed: the idle ones after their answer.
    for (std::size_t i = 0; i < slow.size(); ++i) {
        SCOPED_TRACE(starts[i / kEach]);
        std::string got;
        std::array<char, 512> buffer;
        bool closed = false;
        for (;;) {
            pollfd p{slow[i], POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) break;
            const ssize_t n = recv(slow[i], buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            got.append(buffer.data(), static_cast<std::size_t>(n));
        }
        EXPECT_TRUE(closed);
        EXPECT_EQ(got.empty(), i / kEach != 2);
        close(slow[i]);
        if (!closed) break;
    }
}

TEST_F(ServerTest, TheHeadCheckDecidesBeforeTheBodyIsRead) {
    std::atomic<int> handled{0};
    startServer([&](Config& c) {
        c.handler = [&](const std::shared_ptr<Request>& r) {
            ++handled;
            echo(r);
        };
        c.headCheck = [](const Request& r) {
            if (r.target() == "/refused") return Admission{403};
            return Admission{0, 8};
        };
    });
    struct Row {
        std::string request;
        std::string statusLine;
    };
    // No body is sent: a refusal that waited for it would not come.
    const std::vector<Row> rows = {
        {"POST /echo HTTP/1.1\r\nContent-Length: 200000000\r\n\r\n", "HTTP/1.1 413 \r\n"},
        {"POST /echo HTTP/1.1\r\nContent-Length: 9\r\n\r\n", "HTTP/1.1 413 \r\n"},
        {"POST /refused HTTP/1.1\r\nContent-Length: 5\r\n\r\n", "HTTP/1.1 403 \r\n"},
        {"POST /echo HTTP/1.1\r\nContent-Length: 8\r\n\r\n12345678", "HTTP/1.1 200 \r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        EXPECT_THAT(raw(row.request).reply, StartsWith(row.statusLine));
    }
    EXPECT_EQ(handled.load(), 1);
}

// The head lines of a reply by name (last one wins) and its body.
struct ParsedReply {
    std::map<std::string, std::string> headers;
    std::string body;
};
ParsedReply parseReply(const std::string& reply) {
    ParsedReply parsed;
    const std::size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return parsed;
    std::size_t at = reply.find("\r\n") + 2;
    while (at < end) {
        const std::size_t next = reply.find("\r\n", at);
        const std::string line = reply.substr(at, next - at);
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) parsed.headers[line.substr(0, colon)] = line.substr(colon + 2);
        at = next + 2;
    }
    parsed.body = reply.substr(end + 4);
    return parsed;
}

// Every refusal of the server says why, as the system's clients read
// errors: the three error headers, the headers its status calls for and
// the reason as a text body.
TEST_F(ServerTest, RefusalsSayWhyInTheErrorHeadersAndABody) {
    startServer([](Config& c) {
        c.maxHeadSize = 1024;
        c.maxHeaders = 9;
        c.loopbackHostOnly = true;
        c.headCheck = [](const Request& r) {
            if (r.target() == "/refused") return Admission{405, 0, "a call is a POST", {{"Allow", "POST"}}};
            return Admission{0, 8};
        };
    });
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    struct Row {
        std::string request;
        unsigned status;
        std::string category;  // with the code: the status itself when "http"
        std::string message;
        std::pair<std::string, std::string> header{};  // another the reply carries
    };
    const std::vector<Row> rows = {
        {"GET /nothing HTTP/1.1\r\n" + host + "\r\n", 404, "http",
         "not found: nothing is served at this path"},
        {"GET /refused HTTP/1.1\r\n" + host + "\r\n",
         405,
         "http",
         "method not allowed: a call is a POST",
         {"Allow", "POST"}},
        {"POST /echo HTTP/1.1\r\n" + host + "Content-Length: 9\r\n\r\n", 413, "http",
         "request entity too large: the body of 9 bytes is longer than the 8 bytes this request takes"},
        {"GET /echo HTTP/1.1\r\nHost: evil.example\r\n\r\n", 421, "client_core",
         "bad request: the Host header does not name 127.0.0.1, [::1] or localhost with the port " +
             std::to_string(port_)},
        {"GET /echo HTTP/1.1\r\n" + host + "X-Big: " + std::string(2000, 'h') + "\r\n\r\n", 431, "http",
         "request header fields too large: the request head is longer than 1024 bytes"},
        {"GET /echo HTTP/1.1\r\n" + host + headerLines(9) + "\r\n", 431, "http",
         "request header fields too large: more than 9 header lines"},
        {"POST /echo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501, "http",
         "not implemented: a body in Transfer-Encoding (chunked) is not read: send it with Content-Length"},
        {"POST /echo HTTP/1.1\r\n" + host + "Content-Length: x\r\n\r\n", 400, "http",
         "bad request: Content-Length is not a decimal number below 4294967296"},
        {"POST /echo HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 1\r\n\r\na", 400, "http",
         "bad request: more than one Content-Length"},
        {"GET /echo HTTP/2.0\r\n" + host + "\r\n", 505, "http",
         "http version not supported: the request line does not end in HTTP/1.0 or HTTP/1.1"},
        {"GET /throw HTTP/1.1\r\n" + host + "\r\n", 500, "http",
         "internal server error: the request failed in the server (the log says why)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request.substr(0, 60));
        const Exchange e = raw(row.request);
        EXPECT_THAT(e.reply, StartsWith("HTTP/1.1 " + std::to_string(row.status) + " \r\n"));
        const ParsedReply reply = parseReply(e.reply);
        EXPECT_EQ(reply.headers.at("X-ORVO-Error-Code"),
                  row.category == "http" ? std::to_string(row.status) : "27");
        EXPECT_EQ(reply.headers.at("X-ORVO-Error-Category"), row.category);
        EXPECT_EQ(reply.headers.at("X-ORVO-Error-Message"), row.message);
        EXPECT_EQ(reply.headers.at("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(reply.headers.at("Content-Length"), std::to_string(reply.body.size()));
        EXPECT_EQ(reply.body, row.message.substr(row.message.find(": ") + 2) + "\n");
        if (!row.header.first.empty()) {
            EXPECT_EQ(reply.headers.at(row.header.first), row.header.second);
        }
    }
}

TEST_F(ServerTest, OnlyLoopbackHostNamesAreServedWhenAsked) {
    startServer([](Config& c) { c.loopbackHostOnly = true; });
    const std::string port = std::to_string(port_);
    struct Row {
        std::string host;  // empty: no Host line
        bool served;
    };
    const std::vector<Row> rows = {
        {"127.0.0.1:" + port, true},
        {"localhost:" + port, true},
        {"LocalHost:" + port, true},
        {"[::1]:" + port, true},
        {"", false},
        {"127.0.0.1", false},
        {"127.0.0.1:1", false},
        {"evil.example:" + port, false},
        {"localhost.evil:" + port, false},
        {"x127.0.0.1:" + port, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        const std::string host = row.host.empty() ? "" : "Host: " + row.host + "\r\n";
        const Exchange e = raw("GET /echo HTTP/1.1\r\n" + host + "\r\n");
        EXPECT_THAT(e.reply, StartsWith(row.served ? "HTTP/1.1 200 \r\n" : "HTTP/1.1 421 \r\n"));
    }
}

TEST_F(ServerTest, KeepAliveOffClosesEveryConnection) {
    startServer([](Config& c) { c.keepAlive = false; });
    const Exchange e = raw("GET /echo HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_THAT(e.reply, HasSubstr("Connection: Close"));
    EXPECT_TRUE(e.closed);
}

TEST_F(ServerTest, ATakenPortIsReportedNotThrownIntoTheLoop) {
    startServer();
    auto config = std::make_shared<Config>();
    config->host = "127.0.0.1";
    config->port = port_;
    Server second(io_, config);
    try {
        second.listen();
        FAIL() << "listen on a taken port succeeded";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::address_in_use);
        EXPECT_THAT(e.what(), StartsWith("bind"));
    }
    std::promise<std::error_code> failed;
    second.start([&](const std::system_error& e) { failed.set_value(e.code()); });
    auto future = failed.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), std::errc::address_in_use);
    // The loop still serves.
    EXPECT_EQ(testing::httpRequest(port_, "GET", "/echo").status, 200u);
}

TEST_F(ServerTest, ARestartBindsWhileClosedConnectionsLinger) {
    startServer();
    // The server closes first, so its side of the connection waits in TIME_WAIT.
    EXPECT_TRUE(raw("GET /echo HTTP/1.0\r\n\r\n").closed);
    const std::uint16_t port = port_;
    stopServer();
    startServer([port](Config& c) { c.port = port; });
    EXPECT_EQ(port_, port);
    EXPECT_EQ(testing::httpRequest(port_, "GET", "/echo").status, 200u);
}

// A connection to 127.0.0.1:`port` whose socket machine user `uid` owns, as
// the kernel records it: the socket is made under that file-system user.
int connectAs(uid_t uid, std::uint16_t port) {
    const int before = setfsuid(uid);
    const int fd = connectTo(port);
    setfsuid(static_cast<uid_t>(before));
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// The status line of the answer to a GET of /echo on `fd`, read whole, or
// what came instead.
std::string echoStatus(int fd) {
    sendAll(fd, "GET /echo HTTP/1.1\r\n\r\n");
    const std::string got = readUntil(fd, "GET /echo - ");
    return got.empty() ? "(closed)" : got.substr(0, 12);
}

// Waits (boundedly) until `done` holds.
template <class Condition>
bool eventually(Condition done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Busy connections of one machine user (each with a head that announces a
// body it never sends) keep no other user out: at his share his next one
// is closed, and when they fill the server, a connection of another user
// takes the place of his oldest.
TEST_F(ServerTest, BusyConnectionsOfOneUserKeepNoOtherUserOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for machine users";
    core::testing::MachineAccounts accounts({"connb", "conna"});
    const uid_t b = accounts.uid(0), a = accounts.uid(1);
    struct Row {
        std::size_t perUser;
        std::size_t bOpens;
        // B's connections that the server closes, oldest first.
        std::size_t closedOfB;
    };
    // The server takes 6; B may hold 4 of them, or all 6.
    for (const Row& row : {Row{4, 6, 2}, Row{std::numeric_limits<std::size_t>::max(), 6, 1}}) {
        SCOPED_TRACE(row.perUser);
        stopServer();
        startServer([&](Config& c) {
            c.maxConnections = 6;
            c.maxConnectionsPerUser = row.perUser;
        });
        std::vector<int> held;
        for (std::size_t i = 0; i < row.bOpens; ++i) {
            const int fd = connectAs(b, port_);
            ASSERT_GE(fd, 0);
            sendAll(fd, "POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\n");
            // Counted in before the next comes.
            EXPECT_EQ(endedByServer(fd, std::chrono::milliseconds(100)), i >= row.perUser);
            held.push_back(fd);
        }
        const int fromA = connectAs(a, port_);
        ASSERT_GE(fromA, 0);
        EXPECT_EQ(echoStatus(fromA), "HTTP/1.1 200");
        EXPECT_EQ(echoStatus(fromA), "HTTP/1.1 200");
        // B's oldest made room when the server was full.
        std::size_t closed = 0;
        for (int fd : held) closed += endedByServer(fd, std::chrono::milliseconds(200)) ? 1 : 0;
        EXPECT_EQ(closed, row.closedOfB);
        if (row.perUser == 4) {
            EXPECT_FALSE(endedByServer(held.front(), std::chrono::milliseconds(10)));
        } else {
            EXPECT_TRUE(endedByServer(held.front(), std::chrono::milliseconds(10)));
        }
        for (int fd : held) close(fd);
        close(fromA);
    }
}

// An answer that its client never reads holds the connection and its
// buffers only as long as the send time-out.
TEST_F(ServerTest, AnAnswerNobodyReadsGoesWithItsConnectionAfterTheSendTimeout) {
    std::mutex mutex;
    std::weak_ptr<Request> answering;
    std::atomic<bool> called{false};
    startServer([&](Config& c) {
        c.sendTimeout = std::chrono::milliseconds(200);
        c.handler = [&](const std::shared_ptr<Request>& request) {
            {
                std::lock_guard lock(mutex);
                answering = request;
            }
            called = true;
            const std::string body(32 << 20, 'x');
            request->writeResponseHead(200, Headers{{"Content-Length", std::to_string(body.size())}}) << body;
            request->send(false);
        };
    });
    const int fd = connectTo(port_);
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /big HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(eventually([&] { return called.load(); }));
    // The connection, and with it the 32 MiB of the answer, is gone...
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return answering.expired();
    }));
    // ... and its client reads what the kernel held, then the end.
    std::vector<char> buffer(1 << 20);
    std::size_t got = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            got = got == 0 ? 1 : got;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    EXPECT_LT(got, std::size_t{32} << 20);
    close(fd);
}

// A client that closes (FIN) or resets (RST) its connection while the
// handler holds the request: the handler is told and the connection closes,
// so that nothing waits for a client that has gone.
TEST_F(ServerTest, APeerThatGoesWhileTheHandlerHoldsTheRequestEndsTheConnection) {
    std::mutex mutex;
    std::vector<std::shared_ptr<Request>> held;
    std::atomic<int> told{0};
    startServer([&](Config& c) {
        c.handler = [&](const std::shared_ptr<Request>& request) {
            if (request->target().starts_with("/echo")) return echo(request);
            request->whenPeerGone([&told] { ++told; });
            std::lock_guard lock(mutex);
            held.push_back(request);
        };
    });
    const auto heldCount = [&] {
        std::lock_guard lock(mutex);
        return held.size();
    };
    enum class Leave { HalfClose, Close, Reset };
    for (const Leave leave : {Leave::HalfClose, Leave::Close, Leave::Reset}) {
        SCOPED_TRACE(static_cast<int>(leave));
        const std::size_t before = heldCount();
        const int before_told = told.load();
        const int fd = connectTo(port_);
        ASSERT_GE(fd, 0);
        sendAll(fd, "GET /hold HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(eventually([&] { return heldCount() == before + 1; }));
        const std::shared_ptr<Request> request = [&] {
            std::lock_guard lock(mutex);
            return held.back();
        }();
        EXPECT_FALSE(request->peerGone());
        if (leave == Leave::HalfClose) {
            ::shutdown(fd, SHUT_WR);
            EXPECT_TRUE(endedByServer(fd, std::chrono::seconds(10)));
            close(fd);
        } else {
            if (leave == Leave::Reset) {
                const linger reset{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            close(fd);
        }
        EXPECT_TRUE(eventually([&] { return told.load() == before_told + 1; }));
        EXPECT_TRUE(request->peerGone());
        // Its answer goes nowhere, and harms nothing.
        replyEmpty(*request, 204);
    }
    // The callback comes at once for a peer already gone, never after the answer.
    {
        std::lock_guard lock(mutex);
        held.back()->whenPeerGone([&told] { told += 10; });
    }
    EXPECT_EQ(told.load(), 13);
    // A request that comes while the handler holds the one before is read,
    // and answered after it.
    const int fd = connectTo(port_);
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /hold HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(eventually([&] { return heldCount() == 4; }));
    sendAll(fd, "GET /echo?next HTTP/1.1\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(held.back()->peerGone());
        replyEmpty(*held.back(), 204);
    }
    const std::string got = readUntil(fd, "GET /echo?next - ");
    EXPECT_THAT(got, StartsWith("HTTP/1.1 204 \r\n"));
    EXPECT_THAT(got, HasSubstr("GET /echo?next - "));
    close(fd);
    EXPECT_EQ(told.load(), 13);
}

// The handler learns whether its answer went to the socket: yes for one
// its client reads; no for one whose client resets the connection after
// its head, for one nobody reads within the send time-out, and for one
// given after the client had gone.
TEST_F(ServerTest, TheHandlerLearnsWhetherItsAnswerWasWritten) {
    std::mutex mutex;
    std::optional<bool> outcome;
    std::shared_ptr<Request> held;
    startServer([&](Config& c) {
        c.sendTimeout = std::chrono::milliseconds(300);
        c.handler = [&](const std::shared_ptr<Request>& request) {
            request->whenWritten([&](bool written) {
                std::lock_guard lock(mutex);
                outcome = written;
            });
            if (request->target() == "/gone") {
                std::lock_guard lock(mutex);
                held = request;
                return;
            }
            // More than the socket buffers of both ends hold.
            const std::string body(request->target() == "/big" ? std::size_t{32} << 20 : 5, 'x');
            request->writeResponseHead(200, Headers{{"Content-Length", std::to_string(body.size())}}) << body;
            request->send(false);
        };
    });
    enum class Client { Reads, ResetsAfterTheHead, NeverReads, ResetsBeforeTheAnswer };
    struct Row {
        const char* target;
        Client client;
        bool written;
    };
    const Row rows[] = {
        {"/small", Client::Reads, true},
        {"/big", Client::ResetsAfterTheHead, false},
        {"/big", Client::NeverReads, false},
        {"/gone", Client::ResetsBeforeTheAnswer, false},
    };
    const auto reset = [](int fd) {
        const linger now{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        close(fd);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.client));
        {
            std::lock_guard lock(mutex);
            outcome.reset();
            held.reset();
        }
        const int fd = connectTo(port_, 4096);
        ASSERT_GE(fd, 0);
        sendAll(fd, "GET "s + row.target + " HTTP/1.1\r\n\r\n");
        switch (row.client) {
            case Client::Reads:
                EXPECT_THAT(readUntil(fd, "xxxxx"), HasSubstr("\r\n\r\nxxxxx"));
                break;
            case Client::ResetsAfterTheHead:
                EXPECT_THAT(readUntil(fd, "\r\n\r\n"), StartsWith("HTTP/1.1 200 \r\n"));
                reset(fd);
                break;
            case Client::NeverReads:
                break;
            case Client::ResetsBeforeTheAnswer: {
                ASSERT_TRUE(eventually([&] {
                    std::lock_guard lock(mutex);
                    return held != nullptr;
                }));
                const std::shared_ptr<Request> request = [&] {
                    std::lock_guard lock(mutex);
                    return held;
                }();
                reset(fd);
                ASSERT_TRUE(eventually([&] { return request->peerGone(); }));
                replyEmpty(*request, 204);
                break;
            }
        }
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(mutex);
            return outcome.has_value();
        }));
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(*outcome, row.written);
            held.reset();
        }
        if (row.client == Client::Reads || row.client == Client::NeverReads) close(fd);
    }
}

}  // namespace
}  // namespace nuvex::orvo::client::http_server

#include "http_server/server.h"

#include "http_server/path_router.h"
#include "http_server/request.h"
#include "testing/loopback_http.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <future>
#include <poll.h>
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
        {"GET /nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 \r\n", "Keep-Alive", false, "Content-Length: 0\r\n"},
        {"GET /auth HTTP/1.1\r\n\r\n", "HTTP/1.1 404 \r\n", "Keep-Alive", false, ""},
        {"GET /auth/newer HTTP/1.1\r\n\r\n", "HTTP/1.1 200 \r\n", "Keep-Alive", false, "GET /auth/newer"},
        {"GET /throw HTTP/1.1\r\n\r\n", "HTTP/1.1 500 \r\n", "Close", true, ""},
        {"GET /thrownumber HTTP/1.1\r\n\r\n", "HTTP/1.1 500 \r\n", "Close", true, ""},
        {"GET /echo HTTP/1.1\r\nX-Probe: one\r\nx-probe: two\r\n\r\n", "HTTP/1.1 200 \r\n", "", false,
         "GET /echo two "},
        {"POST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\na\0b\r\n"s, "HTTP/1.1 200 \r\n", "", false,
         "POST /echo - a\0b\r\n"s},
        {"POST /echo HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef", "HTTP/1.1 200 \r\n", "", false, " abc"},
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

TEST_F(ServerTest, KeptOpenConnectionsServeOneRequestAfterAnother) {
    startServer();
    const Exchange e = raw("GET /echo?1 HTTP/1.1\r\n\r\n");
    ASSERT_FALSE(e.closed);
    // Two requests sent at once: the second is discarded, not pipelined.
    const Exchange two = raw("POST /echo HTTP/1.1\r\nContent-Length: 1\r\n\r\naGET /echo?2 HTTP/1.1\r\n\r\n");
    EXPECT_THAT(two.reply, HasSubstr("POST /echo - a"));
    EXPECT_THAT(two.reply, Not(HasSubstr("?2")));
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

TEST_F(ServerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
    startServer([](Config& c) { c.maxConnections = 2; });
    auto connect = [this] {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    // Whether the server ends the connection within a second without a request.
    auto endedByServer = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
        char c;
        return recv(fd, &c, 1, 0) <= 0;
    };
    const int first = connect();
    const int second = connect();
    const int third = connect();
    EXPECT_TRUE(endedByServer(third));
    EXPECT_FALSE(endedByServer(second));
    close(third);
    close(first);
    // The freed slot serves again once the server has seen the close.
    unsigned status = 0;
    for (int i = 0; i < 50 && status != 200; ++i) {
        try {
            status =
                testing::httpRequest(port_, "GET", "/echo", {}, {}, std::chrono::milliseconds(500)).status;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_EQ(status, 200u);
    close(second);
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

}  // namespace
}  // namespace nuvex::orvo::client::http_server

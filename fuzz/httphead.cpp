// Request heads of the local HTTP server, in three ways:
// - the head parse and the "Content-Length" number, with what a parsed head
//   promises: every name a token, no control character but a tab in a
//   value, and no more than one "Host" line in the head;
// - the whole input sent at once on one connection to a server on loopback
//   that echoes every request, so that the bytes after one request are read
//   as the next (pipelined requests, bodies, blank lines between them): the
//   answers are whole, in order, and are the ones the head parse itself
//   gives for the requests one after another, a refusal last;
// - the log's escaping of the same bytes (no control character but a tab
//   in the line, never longer than its limit and the size that follows).
#include "connection.h"
#include "reached.h"

#include "http_server/config.h"
#include "http_server/request.h"
#include "http_server/server.h"
#include "utils/log_text.h"

#include <arpa/inet.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace nuvex::orvo;
using namespace nuvex::orvo::client::http_server;

constexpr std::size_t kMaxHeaders = 100;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "httphead: %s\n", what);
    std::abort();
}

// The text every request is answered with.
std::string echoOf(std::string_view method, std::string_view target, std::string_view body) {
    std::string text(method);
    text += ' ';
    text += target;
    text += ' ';
    text += body;
    return text;
}

// A server for the whole run, on a port the system picks. Its head limit
// lies above any input, so that whether a head fits never depends on how
// the bytes were split into reads.
class Loopback {
public:
    Loopback() : work_(io_.get_executor()) {
        auto config = std::make_shared<Config>();
        config->host = "127.0.0.1";
        config->port = 0;
        config->maxHeadSize = 16 * 1024 * 1024;
        config->maxHeaders = kMaxHeaders;
        config->handler = [](const std::shared_ptr<Request>& request) {
            const std::string body(std::istreambuf_iterator<char>(request->body()), {});
            const std::string text = echoOf(request->method(), request->target(), body);
            request->writeResponseHead(200, Headers{{"Content-Length", std::to_string(text.size())}}) << text;
            request->send(false);
        };
        server_.emplace(io_, config);
        server_->listen();
        thread_ = std::thread([this] { io_.run(); });
        thread_.detach();
    }
    std::uint16_t port() const { return server_->port(); }

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::optional<Server> server_;
    std::thread thread_;
};

std::vector<struct Answer> answersOf(std::string_view reply, bool reset);

// Sends `input` on a new connection and reads until `wanted` answers are in
// or the server closes its side; reading goes on while sending, so that
// neither side waits for the other. The connection stays open while answers
// are due: the server takes a client that closes its end for one that has
// gone, and answers nothing it has not answered yet. With none due it is
// half-closed once the input is sent, so that the server ends it. `reset`:
// the server closed with bytes of the input unread, and the kernel may have
// dropped the end of the reply.
std::string exchange(std::uint16_t port, std::string_view input, std::size_t wanted, bool& reset) {
    reset = false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) fail("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS)
        fail("no connection to the server");
    std::string reply;
    std::size_t sent = 0;
    bool writing = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        if (writing && sent == input.size()) {
            if (wanted == 0) ::shutdown(fd, SHUT_WR);
            writing = false;
        }
        pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) fail("the server neither answered nor closed the connection");
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) fail("poll");
        if (writing && (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (errno != EAGAIN && errno != EINTR) {
                reset = true;
                writing = false;
            }
        }
        if ((p.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            char buffer[16384];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                reply.append(buffer, static_cast<std::size_t>(n));
                if (!writing && wanted > 0 && answersOf(reply, true).size() >= wanted) break;
            } else if (n == 0) {
                break;
            } else if (errno != EAGAIN && errno != EINTR) {
                reset = true;
                break;
            }
        }
    }
    ::close(fd);
    return reply;
}

struct Answer {
    bool http11 = true;
    unsigned status = 0;
    std::string body;
    bool operator==(const Answer&) const = default;
};

// The answers of `reply`, which must be nothing but whole answers; after a
// reset the last one may be cut, and is left out.
std::vector<Answer> answersOf(std::string_view reply, bool reset) {
    std::vector<Answer> answers;
    while (!reply.empty()) {
        if (reset && (reply.find("\r\n\r\n") == std::string_view::npos || reply.size() < 9)) break;
        Answer answer;
        if (reply.starts_with("HTTP/1.0 ")) {
            answer.http11 = false;
        } else if (!reply.starts_with("HTTP/1.1 ")) {
            fail("an answer that is no HTTP/1.x status line");
        }
        const std::size_t end = reply.find("\r\n\r\n");
        if (end == std::string_view::npos) fail("an answer cut in its head");
        const std::string_view head = reply.substr(0, end + 4);
        answer.status = static_cast<unsigned>(std::atoi(std::string(head.substr(9, 3)).c_str()));
        if (answer.status < 100 || head.compare(12, 3, " \r\n") != 0) fail("a malformed status line");
        const std::size_t at = head.find("\r\nContent-Length: ");
        if (at == std::string_view::npos) fail("an answer without Content-Length");
        const std::size_t length = std::strtoul(std::string(head.substr(at + 18)).c_str(), nullptr, 10);
        if (reply.size() - head.size() < length) {
            if (reset) break;
            fail("an answer cut in its body");
        }
        answer.body = std::string(reply.substr(head.size(), length));
        reply.remove_prefix(head.size() + length);
        answers.push_back(std::move(answer));
    }
    return answers;
}

// What the server must answer to `input` sent on one connection: the
// requests one after another as the head parse reads them, each answered
// with its echo while the connection is kept open, the first refused one
// with its status and nothing after it. A request that begins with a line
// break after another request may be read past (blank lines a client adds
// after a body) or end the connection: `sure` is how many answers come
// before the first such one.
std::vector<Answer> expectedFor(std::string_view input, std::size_t& sure) {
    std::vector<Answer> expected;
    sure = std::string_view::npos;
    bool first = true;
    for (;;) {
        if (!first && input.starts_with('\r')) {
            if (sure == std::string_view::npos) sure = expected.size();
            while (input.starts_with("\r\n")) input.remove_prefix(2);
        }
        first = false;
        if (input.empty() || !aux::canStartRequest(input.front())) break;
        const std::size_t end = input.find("\r\n\r\n");
        if (end == std::string_view::npos) break;
        const std::string_view head = input.substr(0, end + 4);
        input.remove_prefix(head.size());
        aux::ParsedHead parsed;
        switch (aux::parseHead(head, parsed, kMaxHeaders)) {
            case aux::HeadStatus::Ok:
                break;
            case aux::HeadStatus::BadVersion:
                expected.push_back({true, 505, {}});
                return expected;
            case aux::HeadStatus::RepeatedContentLength:
            case aux::HeadStatus::BadHeader:
            case aux::HeadStatus::FoldedHeader:
                expected.push_back({true, 400, {}});
                return expected;
            case aux::HeadStatus::TooManyHeaders:
                expected.push_back({true, 431, {}});
                return expected;
        }
        if (parsed.headers.find("Transfer-Encoding") != nullptr) {
            expected.push_back({parsed.http11, 501, {}});
            return expected;
        }
        std::uint32_t length = 0;
        if (const std::string* text = parsed.headers.find("Content-Length")) {
            if (!aux::parseContentLength(*text, length)) {
                expected.push_back({parsed.http11, 400, {}});
                return expected;
            }
        }
        if (length > Config{}.maxBodySize) {
            expected.push_back({parsed.http11, 413, {}});
            return expected;
        }
        // A body cut short waits for bytes that never come.
        if (input.size() < length) break;
        expected.push_back(
            {parsed.http11, 200, echoOf(parsed.method, parsed.target, input.substr(0, length))});
        input.remove_prefix(length);
        const std::string* connection = parsed.headers.find("Connection");
        if (connection == nullptr ? !parsed.http11 : CaseBlindEqual()(*connection, "Close")) break;
    }
    return expected;
}

// The refusals carry a body of their own, not compared.
bool sameAnswer(const Answer& got, const Answer& expected) {
    if (got.status != expected.status || got.http11 != expected.http11) return false;
    return expected.status != 200 || got.body == expected.body;
}

void checkPipelined(std::string_view input) {
    static Loopback* const server = new Loopback;
    std::size_t sure = 0;
    const std::vector<Answer> expected = expectedFor(input, sure);
    bool reset = false;
    const std::string reply = exchange(server->port(), input, expected.size(), reset);
    const std::vector<Answer> answers = answersOf(reply, reset);
    if (sure == std::string_view::npos) sure = expected.size();
    if (reset) sure = 0;
    if (answers.size() < sure || answers.size() > expected.size())
        fail("not the answers the requests ask for");
    for (std::size_t i = 0; i < answers.size(); ++i)
        if (!sameAnswer(answers[i], expected[i])) fail("an answer that is not the one its request asks for");
    if (answers.size() > 1) fuzz::reached();
}

// Header lines named "Host" (any case), as the head's own lines give them.
std::size_t hostLines(std::string_view head) {
    std::size_t count = 0;
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos) {
        head.remove_prefix(at + 2);
        at = head.find("\r\n");
        const std::string_view line = head.substr(0, at);
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && CaseBlindEqual()(line.substr(0, colon), "Host")) ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // As the server hands it over: up to and with the first empty line.
    const std::size_t end = input.find("\r\n\r\n");
    const std::string_view head = end == std::string_view::npos ? input : input.substr(0, end + 4);

    aux::ParsedHead parsed;
    const aux::HeadStatus status = aux::parseHead(head, parsed, kMaxHeaders);
    if (status == aux::HeadStatus::Ok) {
        fuzz::reached();
        for (const auto& [name, value] : parsed.headers) {
            if (name.empty()) std::abort();
            for (char c : name)
                if (!aux::canStartRequest(c)) std::abort();
            for (char c : value) {
                const auto u = static_cast<unsigned char>(c);
                if ((u < 0x20 && u != '\t') || u == 0x7f) std::abort();
            }
        }
        if (hostLines(head) > 1) fail("a head with two Host lines was taken");
        for (const auto& [start, length] : parsed.credentialLines)
            if (start + length > head.size()) std::abort();
        if (const std::string* length = parsed.headers.find("Content-Length")) {
            std::uint32_t value = 0;
            if (aux::parseContentLength(*length, value) && std::to_string(value) != *length &&
                (*length)[0] != '0')
                std::abort();
        }
    }

    checkPipelined(input);

    const std::size_t limit = size == 0 ? 0 : data[0];
    const std::string line = escapedForLog(input, limit);
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) std::abort();
    }
    const std::string suffix = "... (" + std::to_string(size) + " bytes)";
    if (line.size() > limit && !(line.size() <= limit + suffix.size() && line.ends_with(suffix)))
        std::abort();
    return 0;
}

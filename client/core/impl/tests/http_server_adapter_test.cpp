/*
 * Tests the HTTP server adapter over real loopback sockets: routing, listener lifetime, response
 * framing, limits and threads. A test opens a listener, usually on port 0 so that the system picks
 * a free port, reads the number back and sends requests through the HTTP helper, a raw socket,
 * Python or curl. Handlers either answer at once or park the exchange in an inbox, from which the
 * test's own thread answers or drops it. Where the test answers itself, the client has to run in a
 * second thread, because it blocks until the reply comes.
 */
#include "core/http_server_adapter.h"

#include "testing/error_matchers.h"
#include "testing/loopback_http.h"
#include "testing/peer.h"
#include "utils/errors/client_core.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace nuvex::orvo::client::core::aux {
namespace {

using nuvex::orvo::testing::httpRequest;
using nuvex::orvo::testing::runPeer;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Exchange = http::server::IRequestHandler;
using ExchangePtr = std::shared_ptr<Exchange>;

// Status and body must be in place before send(), which puts the response on the wire as it stands
// then; later changes have no effect there.
void answer(const ExchangePtr& exchange, unsigned status, const std::string& body) {
    exchange->response().status = status;
    exchange->response().body.assign(body.begin(), body.end());
    exchange->send();
}

// Answers "<tag> <method> <target> <body size>" at once.
workflow::IHttpServer::Handler echo(std::string tag) {
    // The tag is captured by value, so the handler stays valid after echo() has returned and each
    // listener can be told apart by its replies.
    return [tag](const ExchangePtr& exchange) {
        const auto& request = exchange->request();
        answer(exchange, 200,
               tag + " " + request.method + " " + request.target + " " + std::to_string(request.body.size()));
    };
}

// Requests that the test answers itself, from its own thread.
class Inbox {
public:
    // The handler holds a plain pointer to the inbox, so no request may come in once the inbox is
    // gone.
    workflow::IHttpServer::Handler handler() {
        return [this](const ExchangePtr& exchange) {
            std::lock_guard lock(mutex_);
            exchanges_.push_back(exchange);
            arrived_.notify_all();
        };
    }

    // Waits up to 10 seconds and returns null if no request came, which callers check before they
    // use the exchange. The pointer is moved out of the queue, so the inbox keeps no reference
    // that would hold a dropped exchange alive.
    ExchangePtr next() {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, std::chrono::seconds(10), [this] { return !exchanges_.empty(); }))
            return {};
        ExchangePtr exchange = std::move(exchanges_.front());
        exchanges_.pop_front();
        return exchange;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<ExchangePtr> exchanges_;
};

// Gives the port really bound, which matters when listen() was asked for port 0. It works for
// listeners made by HttpServer; for another type the cast would give null.
std::uint16_t portOf(const std::shared_ptr<workflow::IHttpServer::IListener>& listener) {
    return std::dynamic_pointer_cast<HttpServer::Listener>(listener)->port();
}

// Returns a connected socket that the caller must close, or -1 after closing the failed one
// itself.
int connectTo(std::uint16_t port, const char* address = "127.0.0.1") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, address, &addr.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends `bytes` on a new connection and reads until the server closes or
// has been silent for `idle` after its first bytes.
std::string exchangeRaw(std::uint16_t port, const std::string& bytes,
                        std::chrono::milliseconds idle = std::chrono::milliseconds(300)) {
    const int fd = connectTo(port);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The first byte may take 10 seconds, since a handler can be slow. After that a silence of
        // `idle` ends the reading, because a kept-alive connection gives no end of stream to wait
        // for.
        if (poll(&p, 1, reply.empty() ? 10000 : static_cast<int>(idle.count())) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // Zero means the peer closed and a negative value that the connection broke; both end the
        // reading with what has come so far.
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return reply;
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(WorkflowHttpServerTest, DispatchesByExactPathAndMethod) {
    HttpServer server;
    auto a = server.listen(0, "/a", "POST", echo("a"));
    const std::uint16_t port = portOf(a);
    auto b = server.listen(port, "/b", "GET", echo("b"));
    auto ab = server.listen(port, "/a/b", "POST", echo("ab"));
    struct Row {
        std::string method, target, body;
        unsigned status;
        std::string reply;
    };
    // The path ends at the first question mark, and the rest takes no part in the match, yet the
    // handler sees the whole target. Method and path are compared with case, a trailing slash
    // makes another path, and HEAD does not fall back to GET.
    const std::vector<Row> rows = {
        {"POST", "/a", "xyz", 200, "a POST /a 3"},
        {"POST", "/a?x=1", "", 200, "a POST /a?x=1 0"},
        {"POST", "/a?x=1?y=/b", "", 200, "a POST /a?x=1?y=/b 0"},
        {"POST", "/a/b?", "", 200, "ab POST /a/b? 0"},
        {"GET", "/b?q=%20", "", 200, "b GET /b?q=%20 0"},
        {"GET", "/a", "", 404, ""},
        {"POST", "/A", "", 404, ""},
        {"post", "/a", "", 404, ""},
        {"POST", "/a/", "", 404, ""},
        {"POST", "/", "", 404, ""},
        {"POST", "/ab", "", 404, ""},
        {"HEAD", "/b", "", 404, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method + " " + row.target);
        // Raw, since no client library sends a lower-case method.
        const std::string reply = exchangeRaw(
            port, row.method + " " + row.target + " HTTP/1.1\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(row.body.size()) + "\r\n\r\n" + row.body);
        // The status line carries no reason phrase, so a blank stands right before the line end. A
        // 404 has an empty body and still states its length, 0.
        EXPECT_THAT(reply, StartsWith("HTTP/1.1 " + std::to_string(row.status) + " \r\n"));
        EXPECT_THAT(reply, HasSubstr("\r\nContent-Length: " + std::to_string(row.reply.size()) + "\r\n"));
        EXPECT_THAT(reply, EndsWith("\r\n\r\n" + row.reply));
    }
}

TEST(WorkflowHttpServerTest, ListenerSequences) {
    // Each step: a listen or close of one named listener on the port, then
    // which tag answers GET /x and GET /y (empty: 404).
    struct Step {
        std::string action;  // "listen <name> <path>" or "close <name>"
        std::string x, y;
    };
    struct Row {
        std::string name;
        std::vector<Step> steps;
    };
    // Listeners on one path do not stack up. When x2 has replaced x1, closing x2 leaves /x
    // unanswered instead of bringing x1 back, and closing x1 must not remove the route that x2 now
    // owns.
    const std::vector<Row> rows = {
        {"two paths share a port",
         {{"listen x1 /x", "x1", ""},
          {"listen y1 /y", "x1", "y1"},
          {"close x1", "", "y1"},
          {"close y1", "", ""}}},
        {"a later listener takes over, the earlier one's close leaves it",
         {{"listen x1 /x", "x1", ""},
          {"listen x2 /x", "x2", ""},
          {"close x1", "x2", ""},
          {"close x2", "", ""}}},
        {"the later one's close removes it",
         {{"listen x1 /x", "x1", ""},
          {"listen x2 /x", "x2", ""},
          {"close x2", "", ""},
          {"close x1", "", ""}}},
        {"closing twice, then listening again on the running server",
         {{"listen x1 /x", "x1", ""},
          {"close x1", "", ""},
          {"close x1", "", ""},
          {"listen x2 /x", "x2", ""}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HttpServer server;
        // The port stays the same for the whole row.
        auto first = server.listen(0, "/unused", "GET", echo("unused"));
        // The /unused listener stays open for the row, so the server still answers 404 on this
        // port after the last named listener has closed.
        const std::uint16_t port = portOf(first);
        std::map<std::string, std::shared_ptr<workflow::IHttpServer::IListener>> listeners;
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.action);
            std::istringstream words(step.action);
            std::string verb, name, path;
            // A close step has two words, which leaves the path empty.
            words >> verb >> name >> path;
            if (verb == "listen") {
                listeners[name] = server.listen(port, path, "GET", echo(name));
                EXPECT_EQ(portOf(listeners[name]), port);
            } else {
                // Closed listeners stay in the map, so a second close of the same name reaches the
                // same object and must do no harm.
                listeners.at(name)->close();
            }
            for (const auto& [target, tag] : {std::pair{"/x", step.x}, std::pair{"/y", step.y}}) {
                const auto reply = httpRequest(port, "GET", target);
                EXPECT_EQ(reply.status, tag.empty() ? 404u : 200u) << target;
                if (!tag.empty()) {
                    EXPECT_THAT(reply.body, StartsWith(tag + " ")) << target;
                }
            }
        }
    }
}

TEST(WorkflowHttpServerTest, AHandlerMayListenAndCloseOnItsPortAtOnce) {
    HttpServer server;
    std::shared_ptr<workflow::IHttpServer::IListener> once, next;
    std::uint16_t port = 0;
    // The handler closes its own route and adds another while it runs, so the server must not hold
    // a lock that listen() or close() needs while it calls a handler. The port is captured by
    // reference, as it becomes known after this call and before the first request.
    once = server.listen(0, "/once", "GET", [&](const ExchangePtr& exchange) {
        once->close();
        next = server.listen(port, "/next", "GET", echo("next"));
        answer(exchange, 200, "once");
    });
    port = portOf(once);
    EXPECT_EQ(httpRequest(port, "GET", "/once").body, "once");
    EXPECT_EQ(httpRequest(port, "GET", "/once").status, 404u);
    EXPECT_EQ(httpRequest(port, "GET", "/next").status, 200u);
}

TEST(WorkflowHttpServerTest, ResponsesCarryOneContentLengthAndTheirOwnHeaders) {
    HttpServer server;
    Inbox inbox;
    // The returned listener is not kept here, and the route is expected to answer all the same:
    // letting the pointer go is not a close.
    const std::uint16_t port = portOf(server.listen(0, "/r", "GET", inbox.handler()));
    std::thread client([&] {
        const std::string reply = exchangeRaw(port, "GET /r HTTP/1.1\r\n\r\n");
        EXPECT_THAT(reply, StartsWith("HTTP/1.1 200 \r\n"));
        // Header names are case-insensitive, so the count runs on a lower-case copy; otherwise a
        // second "content-length" in another spelling would slip by.
        std::string lower = reply;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(count(lower, "content-length"), 1u) << reply;
        EXPECT_THAT(reply, HasSubstr("\r\nContent-Length: 2\r\n"));
        EXPECT_THAT(reply, HasSubstr("Set-Cookie: a=1\r\n"));
        EXPECT_THAT(reply, HasSubstr("Set-Cookie: b=2\r\n"));
        EXPECT_THAT(reply, HasSubstr("\r\n\r\nok"));
    });
    ExchangePtr exchange = inbox.next();
    ASSERT_TRUE(exchange);
    // The handler's own length of 999 must give way to the real body size of 2, while the two
    // cookies must stay two separate lines and not be merged.
    exchange->response().headers = {{"content-length", "999"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}};
    answer(exchange, 200, "ok");
    // A second send changes nothing on the wire.
    exchange->response().body.assign(5, 'x');
    exchange->send();
    client.join();
}

TEST(WorkflowHttpServerTest, FaultyAnswersAreRefusedWith500) {
    HttpServer server;
    Inbox inbox;
    const std::uint16_t port = portOf(server.listen(0, "/r", "GET", inbox.handler()));
    struct Row {
        std::string name;
        unsigned status;
        http::client::IRequest::Headers headers;
    };
    // Each row has one fault, either in a header or in the status. Control characters and colons
    // would let a value or name start new header lines or the body.
    const std::vector<Row> rows = {
        {"LF in a value", 200, {{"X-A", "1\nX-Injected: 1"}}},
        {"CR LF in a value", 200, {{"X-A", "1\r\n\r\nbody"}}},
        {"CR in a name", 200, {{"X\rA", "1"}}},
        {"NUL in a value", 200, {{"X-A", std::string("1\0", 2)}}},
        {"colon in a name", 200, {{"X-A: 1\r\nX", "1"}}},
        {"empty name", 200, {{"", "1"}}},
        {"no status", 0, {}},
        {"status 600", 600, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string reply;
        std::thread client(
            [&] { reply = exchangeRaw(port, "GET /r HTTP/1.1\r\nConnection: close\r\n\r\n"); });
        ExchangePtr exchange = inbox.next();
        ASSERT_TRUE(exchange);
        exchange->response().headers = row.headers;
        exchange->response().status = row.status;
        // The fault shows on both sides: send() throws to the code that answered, and the waiting
        // client still gets a 500 instead of hanging.
        EXPECT_THAT([&] { exchange->send(); },
                    orvo::testing::ThrowsError(errorCategory(), Error::InvalidArgument));
        // The client thread writes the reply, so it may be read after the join and not before.
        client.join();
        EXPECT_THAT(reply, StartsWith("HTTP/1.1 500 \r\n"));
        EXPECT_THAT(reply, Not(HasSubstr("Injected")));
        EXPECT_THAT(reply, Not(HasSubstr("body")));
    }
}

TEST(WorkflowHttpServerTest, UnansweredRequestsGet500) {
    HttpServer server;
    // This handler returns without sending or keeping the exchange; once the last reference is
    // gone, the server has to answer for it.
    auto dropped = server.listen(0, "/dropped", "GET", [](const ExchangePtr&) {});
    const std::uint16_t port = portOf(dropped);
    auto thrown =
        server.listen(port, "/thrown", "GET", [](const ExchangePtr&) { throw std::runtime_error("x"); });
    Inbox inbox;
    auto later = server.listen(port, "/later", "GET", inbox.handler());
    EXPECT_EQ(httpRequest(port, "GET", "/dropped").status, 500u);
    EXPECT_EQ(httpRequest(port, "GET", "/thrown").status, 500u);
    std::thread client([&] { EXPECT_EQ(httpRequest(port, "GET", "/later").status, 500u); });
    // Here the exchange outlives its handler and is dropped from the test's thread, the third way
    // for a request to go unanswered.
    inbox.next().reset();
    client.join();
}

TEST(WorkflowHttpServerTest, HandlersRunOnTheAdaptersNamedThreads) {
    HttpServer server;
    std::string name;
    const std::uint16_t port = portOf(server.listen(0, "/t", "GET", [&](const ExchangePtr& exchange) {
        // Linux thread names take at most 15 characters and a closing NUL, so 16 bytes suffice for
        // the 13 of "wf_http_srv_0".
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        answer(exchange, 204, "");
    }));
    EXPECT_EQ(httpRequest(port, "GET", "/t").status, 204u);
    EXPECT_THAT(name, ::testing::MatchesRegex("wf_http_srv_[0-3]"));
}

TEST(WorkflowHttpServerTest, PortsListenOnLoopbackUnlessOpened) {
    {
        HttpServer server;
        const std::uint16_t port = portOf(server.listen(0, "/p", "GET", echo("p")));
        EXPECT_EQ(connectTo(port, "127.0.0.2"), -1);
        EXPECT_EQ(httpRequest(port, "GET", "/p").status, 200u);
    }
    HttpServerOptions options;
    // The entry is matched against the port asked for, here 0, and not the number the system then
    // assigns.
    options.openPorts = {0};
    HttpServer server(options);
    const std::uint16_t port = portOf(server.listen(0, "/p", "GET", echo("p")));
    const int fd = connectTo(port, "127.0.0.2");
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
}

TEST(WorkflowHttpServerTest, AFailedBindThrowsAndKeepsNoServer) {
    // A port that another socket holds.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 from the zeroed address, so the system picks a free one; getsockname()
    // below tells which.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t size = sizeof addr;
    getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &size);
    const std::uint16_t port = ntohs(addr.sin_port);

    HttpServer server;
    try {
        server.listen(port, "/f", "GET", echo("f"));
        ADD_FAILURE() << "listen on a held port succeeded";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::address_in_use);
        EXPECT_THAT(e.what(), HasSubstr(std::to_string(port)));
    }
    // Frees the port, so the next listen() fails only if the server kept something of its failed
    // attempt.
    close(holder);
    // Nothing of the failure stays: the port is bound anew and serves.
    auto listener = server.listen(port, "/f", "GET", echo("f"));
    EXPECT_EQ(httpRequest(port, "GET", "/f").status, 200u);
}

// An exchange that waits for its answer keeps its connection occupied. With a cap of 2 and two
// requests parked in the inbox, the third client gets no reply bytes.
TEST(WorkflowHttpServerTest, WaitingRequestsCountAgainstTheConnectionCap) {
    HttpServerOptions options;
    options.maxConnectionsPerPort = 2;
    HttpServer server(options);
    Inbox inbox;
    const std::uint16_t port = portOf(server.listen(0, "/w", "GET", inbox.handler()));
    std::vector<std::thread> clients;
    for (int i = 0; i < 2; ++i)
        clients.emplace_back([&] { EXPECT_EQ(httpRequest(port, "GET", "/w").status, 200u); });
    std::vector<ExchangePtr> waiting = {inbox.next(), inbox.next()};
    ASSERT_TRUE(waiting[0] && waiting[1]);
    EXPECT_EQ(exchangeRaw(port, "GET /w HTTP/1.1\r\n\r\n"), "");
    for (auto& exchange : waiting) answer(exchange, 200, "");
    for (auto& client : clients) client.join();
}

// The peer's side of the body rules, from Python's raw sockets.
constexpr const char* kRawClient = R"(
import socket, sys, threading, time
port = int(sys.argv[1])

def exchange(parts, pause=0.0):
    s = socket.create_connection(('127.0.0.1', port))
    s.settimeout(10)
    try:
        for part in parts:
            s.sendall(part)
            time.sleep(pause)
        reply = b''
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
            if b'\r\n\r\n' in reply:
                head, _, body = reply.partition(b'\r\n\r\n')
                length = [l for l in head.split(b'\r\n') if l.lower().startswith(b'content-length:')]
                if length and len(body) >= int(length[0].split(b':')[1]):
                    break
        return reply
    except (ConnectionResetError, BrokenPipeError):
        return b'reset'
    finally:
        s.close()

def status(reply):
    return reply.split(b'\r\n', 1)[0].decode()

body = bytes(range(256)) * 39 + b'0123456789012345'
assert len(body) == 10000
head = b'POST /body HTTP/1.1\r\nContent-Length: 10000\r\n\r\n'
print('exact', status(exchange([head + body])), exchange([head + body]).endswith(b'10000 ok'))
print('slow', status(exchange([head] + [body[i:i + 2500] for i in range(0, 10000, 2500)], 0.1)))
print('twice', status(exchange([b'POST /body HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 10\r\n\r\n12345'])))
print('same twice', status(exchange([b'POST /body HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n12345'])))
print('too big', status(exchange([b'POST /body HTTP/1.1\r\nContent-Length: 20001\r\n\r\n'])))

# A client that stops halfway through its body is dropped, and others are
# served meanwhile.
stalled = socket.create_connection(('127.0.0.1', port))
stalled.sendall(head + body[:100])
print('meanwhile', status(exchange([head + body])))
stalled.settimeout(10)
print('stalled', stalled.recv(100) == b'')
)";

TEST(WorkflowHttpServerTest, BodiesFromARawPeer) {
    HttpServerOptions options;
    // The peer's body of 10000 bytes fits, while its announced 20001 is one over the limit and is
    // refused with 413 from the header alone, as no body follows.
    options.maxBodySize = 20000;
    // The slow client sends its last part about 0.4 seconds after its head, just within this
    // limit. The stalled one stops after 100 of 10000 bytes and runs into it.
    options.bodyTimeout = std::chrono::milliseconds(500);
    HttpServer server(options);
    const std::uint16_t port = portOf(server.listen(0, "/body", "POST", [](const ExchangePtr& exchange) {
        const auto& body = exchange->request().body;
        std::string expected;
        // Builds the same bytes as the script: 39 times 256 is 9984, and the 16 digits bring it to
        // 10000. Covering each byte value shows that the body is not treated as text.
        for (int i = 0; i < 39; ++i)
            for (int c = 0; c < 256; ++c) expected.push_back(static_cast<char>(c));
        expected += "0123456789012345";
        const bool same = std::string(body.begin(), body.end()) == expected;
        answer(exchange, 200, std::to_string(body.size()) + (same ? " ok" : " differs"));
    }));
    const auto result = runPeer({"python3", "-c", kRawClient, std::to_string(port)});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The status line ends in a blank, and Python's print adds another between its arguments,
    // hence the two blanks before the first True. Two Content-Length headers give 400 even when
    // they agree.
    EXPECT_EQ(result.out,
              "exact HTTP/1.1 200  True\n"
              "slow HTTP/1.1 200 \n"
              "twice HTTP/1.1 400 \n"
              "same twice HTTP/1.1 400 \n"
              "too big HTTP/1.1 413 \n"
              "meanwhile HTTP/1.1 200 \n"
              "stalled True\n");
}

TEST(WorkflowHttpServerTest, CurlKeepsTheConnectionAcrossAnswersFromAnotherThread) {
    HttpServer server;
    std::vector<std::thread> answering;
    std::mutex mutex;
    const std::uint16_t port = portOf(server.listen(0, "/k", "POST", [&](const ExchangePtr& exchange) {
        std::lock_guard lock(mutex);
        // The exchange is captured by value, which keeps the request and the connection's answer
        // open after the handler has returned. The lock is needed because handlers may run on
        // several server threads.
        answering.emplace_back([exchange] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto& body = exchange->request().body;
            answer(exchange, 201, std::string(body.begin(), body.end()));
        });
    }));
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    // "-:" starts a new request with fresh options within the same curl process, so connections
    // can be reused; the last one has no data and is a GET. The verbose log goes to stderr, which
    // is merged so that it can be searched below.
    const auto result = runPeer({"curl", "-sS", "-v", "--max-time", "10", "--data-binary", "hi", url + "/k?1",
                                 "-:", "--data-binary", "yo", url + "/k?2", "-:", url + "/none"},
                                {.cwd = {}, .input = {}, .mergeStderr = true});
    {
        // The answering threads don't take this mutex, so joining them under the lock cannot
        // deadlock.
        std::lock_guard lock(mutex);
        for (auto& thread : answering) thread.join();
    }
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(count(result.out, "< HTTP/1.1 201"), 2u) << result.out;
    EXPECT_THAT(result.out, HasSubstr("< Content-Length: 2"));
    EXPECT_THAT(result.out, HasSubstr("hi"));
    EXPECT_THAT(result.out, HasSubstr("yo"));
    EXPECT_THAT(result.out, HasSubstr("< HTTP/1.1 404"));
    EXPECT_THAT(result.out, HasSubstr("Re-using existing connection"));
}

}  // namespace
}  // namespace nuvex::orvo::client::core::aux

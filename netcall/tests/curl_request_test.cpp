// Requests against real peers on loopback, through a factory without an
// event loop (blocking transfers) and through one on an I/O context run by
// four threads.
#include "curl_request.h"

#include "first_bytes.h"
#include "peers.h"

#include "netcall/curl_request_factory.h"
#include "netcall/http_error.h"
#include "netcall/settings_values.h"
#include "testing/error_matchers.h"
#include "testing/log_capture.h"
#include "transferloop/easy.h"
#include "transferloop/error.h"
#include "transferloop/string_list.h"
#include "utils/exception.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace nuvex::orvo::http::client {
namespace {

using namespace std::chrono_literals;
using orvo::testing::ThrowsError;
using transfer_testing::NginxPeer;
using transfer_testing::PeerUnavailable;
using transfer_testing::ProxyPeer;
using transfer_testing::PythonHttpPeer;

struct TestProxy : IProxySettings {
    std::string address_;
    std::uint32_t port_ = 0;
    std::optional<std::string> username_, password_, noProxy_;
    const std::string& address() const override { return address_; }
    std::uint32_t port() const override { return port_; }
    const std::optional<std::string>& username() const override { return username_; }
    const std::optional<std::string>& password() const override { return password_; }
    const std::optional<std::string>& noProxy() const override { return noProxy_; }
};

struct TestSettings : ISettings {
    std::optional<std::int64_t> connectTimeout_, timeout_;
    bool keepAlive_ = true;
    std::optional<TestProxy> proxy_;
    std::optional<std::string> userAgent_;
    bool verbose_ = false;
    const std::optional<std::int64_t>& connectTimeout() const override { return connectTimeout_; }
    const std::optional<std::int64_t>& timeout() const override { return timeout_; }
    bool keepAlive() const override { return keepAlive_; }
    const IProxySettings* proxy() const override { return proxy_ ? &*proxy_ : nullptr; }
    const std::optional<std::string>& userAgent() const override { return userAgent_; }
    bool verbose() const override { return verbose_; }
    std::optional<std::int64_t> totalTimeout_;
    std::optional<std::int64_t> totalTimeout() const override { return totalTimeout_; }
};

std::string header(const IRequest::Headers& headers, const std::string& name) {
    const auto it = headers.find(name);
    return it == headers.end() ? "<none>" : it->second;
}

// What a request's transfer ended with.
struct Result {
    int status = 0;
    std::string category;
    int code = 0;
    std::string detail;
};

Result outcome(const std::function<int()>& transfer) {
    Result result;
    try {
        result.status = transfer();
    } catch (const std::system_error& e) {
        result.category = e.code().category().name();
        result.code = e.code().value();
        if (const auto* boostError = dynamic_cast<const boost::exception*>(&e)) {
            if (const auto* detail = specificErrorMessage(*boostError)) result.detail = *detail;
        }
    }
    return result;
}

using orvo::transfer_testing::FirstBytes;

enum class Mode { Blocking, Loop };

class CurlRequestTest : public ::testing::TestWithParam<Mode> {
protected:
    static void SetUpTestSuite() { peer_ = new PythonHttpPeer(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }

    void SetUp() override {
        if (GetParam() == Mode::Loop) {
            guard_.emplace(io_.get_executor());
            for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
            factory_ = std::make_unique<CurlRequestFactory>(io_);
        } else {
            factory_ = std::make_unique<CurlRequestFactory>();
        }
        factory_->setBaseUrl(peer_->url());
    }

    void TearDown() override {
        factory_.reset();
        guard_.reset();
        for (auto& t : threads_) t.join();
    }

    // Runs the request through asyncPerform and waits for its one completion.
    Result asyncOutcome(IRequest& request, IRequest::Method method) {
        std::promise<Result> done;
        std::atomic<int> calls{0};
        request.asyncPerform(method, [&](int status, const std::exception_ptr& error) {
            if (calls++) return;
            done.set_value(outcome([&] {
                if (error) std::rethrow_exception(error);
                return status;
            }));
        });
        auto future = done.get_future();
        if (future.wait_for(30s) != std::future_status::ready) return {-1, "timeout", 0, ""};
        auto result = future.get();
        EXPECT_EQ(calls, 1);
        return result;
    }

    static PythonHttpPeer* peer_;
    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
    std::vector<std::thread> threads_;
    std::unique_ptr<CurlRequestFactory> factory_;
};

PythonHttpPeer* CurlRequestTest::peer_ = nullptr;

INSTANTIATE_TEST_SUITE_P(Modes, CurlRequestTest, ::testing::Values(Mode::Blocking, Mode::Loop),
                         [](const auto& info) { return info.param == Mode::Blocking ? "Blocking" : "Loop"; });

TEST_P(CurlRequestTest, StatusesBelow400AndFrom600AreReturnedTheRestThrow) {
    const struct {
        int status;
        bool error;
    } rows[] = {{200, false}, {203, false}, {399, false}, {400, true}, {404, true},
                {500, true},  {599, true},  {600, false}, {299, false}};
    for (const auto& row : rows) {
        for (bool async : {false, true}) {
            auto request = factory_->create();
            std::ostringstream body;
            request->setResponseBody(body);
            request->setPathQuery("/status?code=" + std::to_string(row.status) +
                                  "&header=X-ORVO-Error-Code:%2011%20");
            const auto result =
                async ? asyncOutcome(*request, IRequest::Get) : outcome([&] { return request->get(); });
            if (row.error) {
                EXPECT_EQ(result.category, "http") << row.status;
                EXPECT_EQ(result.code, row.status);
                EXPECT_EQ(result.status, 0);
                EXPECT_EQ(result.detail, request->fullUrl());
            } else {
                EXPECT_EQ(result.status, row.status) << row.status;
                EXPECT_EQ(result.category, "");
            }
            // Error bodies and headers are there for the caller.
            EXPECT_EQ(body.str(), "status " + std::to_string(row.status));
            EXPECT_EQ(header(request->responseHeaders(), "x-orvo-error-code"), "11 ");
            EXPECT_EQ(header(request->finalResponseHeaders(), "X-ORVO-Error-Code"), "11");
        }
    }
}

TEST_P(CurlRequestTest, ResponseHeaderLines) {
    auto request = factory_->create();
    request->setPathQuery("/headers");
    EXPECT_EQ(request->get(), 200);
    const auto& headers = request->responseHeaders();
    EXPECT_EQ(header(headers, "Content-Type"), "text/plain");
    EXPECT_EQ(header(headers, "X-Empty"), "");
    EXPECT_EQ(header(headers, "X-Trailing"), "value  ");
    EXPECT_EQ(header(request->finalResponseHeaders(), "X-Trailing"), "value");
    EXPECT_EQ(headers.count("X-TWICE"), 2u);
    for (const auto& [name, value] : headers) EXPECT_EQ(name.rfind("HTTP/", 0), std::string::npos);
    // The names are kept as received.
    EXPECT_EQ(headers.find("x-twice")->first.size(), 7u);
}

TEST_P(CurlRequestTest, MethodsAndBodies) {
    const std::string text = "0123456789abcdefghij";
    const struct {
        IRequest::Method method;
        const char* sent;
        int sizedFrom;  // -1: unsized; else the stream position of a 10-byte body
        const char* expected;
    } rows[] = {
        {IRequest::Post, "POST", -1, "0123456789abcdefghij"},
        {IRequest::Post, "POST", 5, "56789abcde"},
        {IRequest::Put, "PUT", -1, "0123456789abcdefghij"},
        {IRequest::Put, "PUT", 0, "0123456789"},
        {IRequest::Get, "GET", -1, ""},
        {IRequest::Delete, "DELETE", -1, ""},
        {IRequest::Head, "HEAD", -1, ""},
    };
    for (const auto& row : rows) {
        auto request = factory_->create();
        std::istringstream in(text);
        std::ostringstream out;
        if (row.sizedFrom >= 0) {
            in.seekg(row.sizedFrom);
            request->setRequestBody(in, 10);
        } else {
            // An unsized stream in the middle is sent whole from its start.
            in.seekg(7);
            request->setRequestBody(in);
        }
        request->setResponseBody(out);
        request->setPathQuery("/echo");
        EXPECT_EQ(request->perform(row.method), 200) << row.sent;
        EXPECT_EQ(header(request->responseHeaders(), "X-Echo-Method"), row.sent);
        const bool sendsBody = row.method == IRequest::Post || row.method == IRequest::Put;
        EXPECT_EQ(header(request->responseHeaders(), "X-Echo-Length"),
                  std::to_string(sendsBody ? std::string(row.expected).size() : 0))
            << row.sent;
        if (row.method != IRequest::Head) {
            EXPECT_EQ(out.str(), sendsBody ? row.expected : "") << row.sent;
        }
    }

    // Without a body a POST says its length is 0; the same stream can go
    // twice.
    auto request = factory_->create();
    request->setPathQuery("/echo");
    EXPECT_EQ(request->post(), 200);
    EXPECT_EQ(header(request->responseHeaders(), "X-Echo-Content-Length"), "0");
    std::istringstream again("twice");
    request->setRequestBody(again);
    EXPECT_EQ(request->post(), 200);
    EXPECT_EQ(request->post(), 200);
    EXPECT_EQ(header(request->responseHeaders(), "X-Echo-Length"), "5");
}

// A stream buffer that holds one byte at a time, so that no body ever sits
// whole in its read area and the request reads it through the read hook.
class TrickleBuffer : public std::streambuf {
public:
    explicit TrickleBuffer(std::string text) : text_(std::move(text)) {}

protected:
    int_type underflow() override {
        if (next_ >= text_.size()) return traits_type::eof();
        char* byte = &text_[next_++];
        setg(byte, byte, byte + 1);
        return traits_type::to_int_type(*byte);
    }
    pos_type seekoff(off_type offset, std::ios::seekdir dir, std::ios::openmode) override {
        const auto here = static_cast<off_type>(next_) - (egptr() - gptr());
        const off_type target = offset + (dir == std::ios::beg   ? 0
                                          : dir == std::ios::cur ? here
                                                                 : off_type(text_.size()));
        if (target < 0 || target > static_cast<off_type>(text_.size())) return pos_type(off_type(-1));
        next_ = static_cast<std::size_t>(target);
        setg(nullptr, nullptr, nullptr);
        return pos_type(target);
    }
    pos_type seekpos(pos_type position, std::ios::openmode which) override {
        return seekoff(off_type(position), std::ios::beg, which);
    }

private:
    std::string text_;
    std::size_t next_ = 0;
};

// A body sent from the stream's memory and one read through the read hook
// reach the peer alike, and leave the stream where reading it would.
TEST_P(CurlRequestTest, BodiesInMemoryAndReadThroughTheHook) {
    const std::string text = "0123456789abcdefghij";
    for (const bool inMemory : {true, false}) {
        for (const int sizedFrom : {-1, 5}) {
            std::istringstream memory(text);
            TrickleBuffer trickle(text);
            std::istream device(&trickle);
            std::istream& in = inMemory ? static_cast<std::istream&>(memory) : device;
            auto request = factory_->create();
            std::ostringstream out;
            if (sizedFrom >= 0) {
                in.seekg(sizedFrom);
                request->setRequestBody(in, 10);
            } else {
                request->setRequestBody(in);
            }
            request->setResponseBody(out);
            request->setPathQuery("/echo");
            const std::string expected = sizedFrom >= 0 ? text.substr(5, 10) : text;
            const std::string row =
                std::string(inMemory ? "memory" : "hook") + " from " + std::to_string(sizedFrom);
            EXPECT_EQ(request->post(), 200) << row;
            EXPECT_EQ(out.str(), expected) << row;
            // Reading an unsized body through the hook meets the stream's end.
            in.clear();
            EXPECT_EQ(static_cast<long>(in.tellg()), sizedFrom >= 0 ? 15 : 20) << row;
            // A sized body is used up; an unsized one goes again whole.
            out.str("");
            EXPECT_EQ(request->post(), 200) << row;
            EXPECT_EQ(out.str(), sizedFrom >= 0 ? "" : text) << row;
            // The same request then runs a GET without a body.
            EXPECT_EQ(request->get(), 200) << row;
            EXPECT_EQ(header(request->responseHeaders(), "X-Echo-Method"), "GET") << row;
            EXPECT_EQ(header(request->responseHeaders(), "X-Echo-Length"), "0") << row;
        }
    }
}

TEST_P(CurlRequestTest, SettingsReachTheTransfer) {
    auto settings = std::make_shared<TestSettings>();
    settings->keepAlive_ = false;
    settings->userAgent_ = "orvo-test/1";
    factory_->setSettings(settings);
    IRequest::Headers defaults;
    defaults.emplace("X-Custom", "from factory");
    factory_->setRequestHeaders(defaults, true);

    auto request = factory_->create();
    const std::string body(3000, 'u');
    std::istringstream in(body);
    request->setRequestBody(in);
    request->setPathQuery("/echo");
    // A PUT over HTTP/1.0 needs its length up front.
    EXPECT_EQ(request->put(), 200);
    EXPECT_EQ(header(request->responseHeaders(), "X-Echo-Version"), "HTTP/1.0");
    EXPECT_EQ(header(request->responseHeaders(), "X-Echo-Length"), "3000");
    EXPECT_EQ(header(request->responseHeaders(), "X-Echo-User-Agent"), "orvo-test/1");
    EXPECT_EQ(header(request->responseHeaders(), "X-Echo-X-Custom"), "from factory");

    // Later settings reach only later requests; no user agent sends none.
    factory_->setSettings(std::make_shared<TestSettings>());
    auto later = factory_->create();
    later->setPathQuery("/echo");
    EXPECT_EQ(later->get(), 200);
    EXPECT_EQ(header(later->responseHeaders(), "X-Echo-Version"), "HTTP/1.1");
    EXPECT_EQ(header(later->responseHeaders(), "X-Echo-User-Agent"), "<none>");
    EXPECT_EQ(request->get(), 200);
    EXPECT_EQ(header(request->responseHeaders(), "X-Echo-Version"), "HTTP/1.0");
}

TEST_P(CurlRequestTest, RedirectsKeepCredentialsOnTheirHost) {
    factory_->setSettings(std::make_shared<TestSettings>());
    const std::string sameHost = peer_->url("/echo");
    const std::string otherHost = "http://localhost:" + std::to_string(peer_->port()) + "/echo";
    const struct {
        std::string target;
        bool credentialsSent;
    } rows[] = {{sameHost, true}, {otherHost, false}};
    for (const auto& row : rows) {
        auto request = factory_->create();
        request->setBasicAuth("user", "secret");
        request->requestHeaders().emplace("Cookie", "session=1");
        request->requestHeaders().emplace("X-Custom", "kept");
        request->setPathQuery("/redirect?to=" + row.target);
        EXPECT_EQ(request->get(), 200) << row.target;
        const auto& headers = request->finalResponseHeaders();
        EXPECT_EQ(header(headers, "X-Echo-Authorization") != "<none>", row.credentialsSent) << row.target;
        EXPECT_EQ(header(headers, "X-Echo-Cookie") != "<none>", row.credentialsSent) << row.target;
        EXPECT_EQ(header(headers, "X-Echo-X-Custom"), "kept");
        // The redirect's own header is in the whole list, not in the final
        // block.
        EXPECT_EQ(header(request->responseHeaders(), "X-Stage"), "redirect ");
        EXPECT_EQ(header(headers, "X-Stage"), "<none>");
    }
    // Another protocol is refused.
    auto request = factory_->create();
    request->setPathQuery("/redirect?to=ftp://127.0.0.1:1/x");
    const auto result = outcome([&] { return request->get(); });
    EXPECT_EQ(result.category, "curl");
    EXPECT_EQ(result.code, CURLE_UNSUPPORTED_PROTOCOL);
}

// One request sent again and again: each send carries the method, headers
// and credentials it has then, whatever an earlier send or its redirect to
// another origin left on the handle, and its response headers are its own.
TEST_P(CurlRequestTest, ARequestSentAgainSendsWhatItHasNow) {
    factory_->setSettings(std::make_shared<TestSettings>());
    const std::string otherHost = "http://localhost:" + std::to_string(peer_->port()) + "/echo";
    auto request = factory_->create();
    request->setBasicAuth("user", "secret");
    request->requestHeaders().emplace("X-Custom", "one");
    request->requestHeaders().emplace("Cookie", "session=1");
    request->setPathQuery("/redirect?to=" + otherHost);
    EXPECT_EQ(request->get(), 200);
    EXPECT_EQ(header(request->finalResponseHeaders(), "X-Echo-Authorization"), "<none>");
    EXPECT_EQ(header(request->finalResponseHeaders(), "X-Echo-Cookie"), "<none>");
    EXPECT_EQ(header(request->finalResponseHeaders(), "X-Echo-X-Custom"), "one");
    EXPECT_EQ(header(request->responseHeaders(), "X-Stage"), "redirect ");

    request->setPathQuery("/echo");
    request->requestHeaders().clear();
    request->requestHeaders().emplace("X-Custom", "two");
    std::istringstream body("abc");
    request->setRequestBody(body);
    for (const IRequest::Method method : {IRequest::Post, IRequest::Post, IRequest::Get, IRequest::Post}) {
        body.clear();
        body.seekg(0);
        EXPECT_EQ(request->perform(method), 200);
        const auto& headers = request->finalResponseHeaders();
        EXPECT_EQ(header(headers, "X-Echo-Method"), method == IRequest::Post ? "POST" : "GET");
        EXPECT_EQ(header(headers, "X-Echo-Length"), method == IRequest::Post ? "3" : "0");
        EXPECT_NE(header(headers, "X-Echo-Authorization"), "<none>");
        EXPECT_EQ(header(headers, "X-Echo-Cookie"), "<none>");
        EXPECT_EQ(header(headers, "X-Echo-X-Custom"), "two");
        EXPECT_EQ(header(request->responseHeaders(), "X-Stage"), "<none>");
        EXPECT_EQ(request->responseHeaders().size(), headers.size());
    }
}

// The echo's view of what reached the final hop when libcurl itself follows
// the redirect with the same credentials and headers.
std::map<std::string, bool> libcurlForwards(const std::string& url) {
    curl::Easy easy;
    easy.setFollowLocation(true);
    easy.setUsername("user");
    easy.setPassword("secret");
    curl::StringList lines;
    lines.add("Cookie: session=1");
    lines.add("X-ORVO-Token: token-1");
    easy.setHttpHeader(std::move(lines), false);
    std::string headers;
    easy.setHeaderCallback([&](std::string_view line) { headers += line; });
    easy.setUrl(url);
    EXPECT_EQ(easy.perform().get(), std::error_code());
    std::map<std::string, bool> sent;
    for (const char* name : {"Authorization", "Cookie", "X-ORVO-Token"})
        sent[name] = headers.find(std::string("X-Echo-") + name + ":") != std::string::npos;
    return sent;
}

TEST_P(CurlRequestTest, RedirectsToAnotherOriginDropTheTokenAsLibcurlDropsItsOwn) {
    PythonHttpPeer otherPort;
    factory_->setSettings(std::make_shared<TestSettings>());
    const struct {
        std::string target;
        bool sameOrigin;
    } rows[] = {
        {peer_->url("/echo"), true},
        {"http://localhost:" + std::to_string(peer_->port()) + "/echo", false},
        {otherPort.url("/echo"), false},
    };
    for (const auto& row : rows) {
        const std::string path = "/redirect?to=" + row.target;
        auto request = factory_->create();
        request->setBasicAuth("user", "secret");
        request->requestHeaders().emplace("Cookie", "session=1");
        request->requestHeaders().emplace("x-orvo-token", "token-1");
        request->setPathQuery(path);
        std::ostringstream body;
        request->setResponseBody(body);
        const auto result = GetParam() == Mode::Loop ? asyncOutcome(*request, IRequest::Get)
                                                     : outcome([&] { return request->get(); });
        EXPECT_EQ(result.status, 200) << row.target << " " << result.code;
        const auto& headers = request->finalResponseHeaders();
        const auto libcurl = libcurlForwards(peer_->url(path));
        for (const char* name : {"Authorization", "Cookie", "X-ORVO-Token"}) {
            const bool sent = header(headers, std::string("X-Echo-") + name) != "<none>";
            EXPECT_EQ(sent, row.sameOrigin) << row.target << " " << name;
            // libcurl keeps its own credentials and cookies on their origin
            // the same way, but sends any other header on.
            EXPECT_EQ(libcurl.at(name), std::string(name) == "X-ORVO-Token" || row.sameOrigin)
                << row.target << " " << name;
        }
        // Only the final response's body reaches the sink.
        EXPECT_EQ(body.str(), "");
    }
}

TEST_P(CurlRequestTest, RedirectMethodsBodiesAndHopLimit) {
    factory_->setSettings(std::make_shared<TestSettings>());
    const std::string text = "request body";
    const struct {
        IRequest::Method method;
        int code;
        const char* methodSeen;
        std::size_t lengthSeen;
    } rows[] = {
        {IRequest::Post, 302, "GET", 0}, {IRequest::Post, 303, "GET", 0},  {IRequest::Post, 307, "POST", 12},
        {IRequest::Put, 308, "PUT", 12}, {IRequest::Head, 303, "HEAD", 0},
    };
    for (const auto& row : rows) {
        auto request = factory_->create();
        std::istringstream body(text);
        request->setRequestBody(body);
        request->setPathQuery("/redirect?code=" + std::to_string(row.code) + "&to=" + peer_->url("/echo"));
        EXPECT_EQ(request->perform(row.method), 200) << row.code;
        EXPECT_EQ(header(request->finalResponseHeaders(), "X-Echo-Method"), row.methodSeen) << row.code;
        if (row.method != IRequest::Head) {
            EXPECT_EQ(header(request->finalResponseHeaders(), "X-Echo-Length"),
                      std::to_string(row.lengthSeen))
                << row.code;
        }
    }
    // A redirect to itself ends after 30 hops.
    auto endless = factory_->create();
    endless->setPathQuery("/loop");
    EXPECT_THAT([&] { endless->get(); }, ThrowsError(curl::errorCategory(), CURLE_TOO_MANY_REDIRECTS));
}

TEST_P(CurlRequestTest, TotalDeadlineEndsATricklingPeer) {
    // Two bytes a second never meet the idle limit of one byte a second;
    // the deadline ends the transfer, given by a settings object of its
    // own or by the value fields.
    auto own = std::make_shared<TestSettings>();
    own->timeout_ = 1;
    own->totalTimeout_ = 1;
    SettingsFields fields;
    fields.timeout = 1;
    fields.totalTimeout = 1;
    const std::shared_ptr<ISettings> rows[] = {own, std::make_shared<ValueSettings>(fields)};
    for (const auto& settings : rows) {
        factory_->setSettings(settings);
        auto request = factory_->create();
        request->setPathQuery("/slowbody?chunks=50&ms=500");
        const auto result = GetParam() == Mode::Loop ? asyncOutcome(*request, IRequest::Get)
                                                     : outcome([&] { return request->get(); });
        EXPECT_EQ(result.category, "curl");
        EXPECT_EQ(result.code, CURLE_OPERATION_TIMEDOUT);
    }
    EXPECT_GT(ISettings::kDefaultTotalTimeout, 0);
}

TEST_P(CurlRequestTest, InterruptAndCancelMidTransfer) {
    // interrupt() on the request: cancelled at once on an event loop, at the
    // next progress call when blocking.
    {
        auto request = factory_->create();
        FirstBytes first;
        request->setProgressCallback([&](std::uint32_t, std::uint32_t dlNow, std::uint32_t, std::uint32_t) {
            if (dlNow > 0) first.hit();
        });
        request->setPathQuery("/slowbody?chunks=100&ms=50");
        std::thread interrupter([&] {
            first.wait();
            request->interrupt(true);
        });
        const auto started = std::chrono::steady_clock::now();
        const auto result = outcome([&] { return request->get(); });
        interrupter.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
        if (GetParam() == Mode::Loop) {
            EXPECT_EQ(result.category, std::generic_category().name());
            EXPECT_EQ(result.code, static_cast<int>(std::errc::operation_canceled));
        } else {
            EXPECT_EQ(result.category, "curl");
            EXPECT_EQ(result.code, CURLE_ABORTED_BY_CALLBACK);
        }
        EXPECT_EQ(result.detail, request->fullUrl());
    }
    // The factory's flag stops only requests with a progress hook.
    factory_->interrupt(true);
    {
        auto plain = factory_->create();
        plain->setPathQuery("/slowbody?chunks=3&ms=10");
        EXPECT_EQ(plain->get(), 200);
        auto hooked = factory_->create();
        hooked->setProgressCallback({});
        hooked->setPathQuery("/slowbody?chunks=3&ms=10");
        EXPECT_THAT([&] { hooked->get(); }, ThrowsError(curl::errorCategory(), CURLE_ABORTED_BY_CALLBACK));
        factory_->interrupt(false);
        std::atomic<int> calls{0};
        hooked->setProgressCallback(
            [&](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { ++calls; });
        EXPECT_EQ(hooked->get(), 200);
        EXPECT_GT(calls, 0);
    }
    // Destroying the factory aborts a running transfer with a progress hook;
    // the request outlives it.
    {
        auto request = factory_->create();
        FirstBytes first;
        request->setProgressCallback([&](std::uint32_t, std::uint32_t dlNow, std::uint32_t, std::uint32_t) {
            if (dlNow > 0) first.hit();
        });
        request->setPathQuery("/slowbody?chunks=100&ms=50");
        std::promise<Result> done;
        std::thread runner([&] { done.set_value(outcome([&] { return request->get(); })); });
        EXPECT_TRUE(first.wait());
        auto factory = std::move(factory_);
        factory.reset();
        runner.join();
        const auto result = done.get_future().get();
        EXPECT_EQ(result.category, "curl");
        EXPECT_EQ(result.code, CURLE_ABORTED_BY_CALLBACK);
    }
}

TEST_P(CurlRequestTest, StalledServerMeetsTheInactivityLimit) {
    auto settings = std::make_shared<TestSettings>();
    settings->timeout_ = 1;
    factory_->setSettings(settings);
    auto request = factory_->create();
    request->setPathQuery("/stall?after=0");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT([&] { request->get(); }, ThrowsError(curl::errorCategory(), CURLE_OPERATION_TIMEDOUT));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
}

TEST_P(CurlRequestTest, FiftyParallelTransfers) {
    constexpr int kCount = 50;
    std::vector<std::shared_ptr<IRequest>> requests;
    std::vector<std::ostringstream> bodies(kCount);
    std::vector<std::promise<int>> statuses(kCount);
    std::atomic<int> calls{0};
    for (int i = 0; i < kCount; ++i) {
        requests.push_back(factory_->create());
        requests.back()->setResponseBody(bodies[i]);
        requests.back()->setPathQuery("/big?size=" + std::to_string(100 + i));
    }
    for (int i = 0; i < kCount; ++i) {
        requests[i]->asyncPerform(IRequest::Get, [&, i](int status, const std::exception_ptr& error) {
            ++calls;
            statuses[i].set_value(error ? -1 : status);
        });
    }
    for (int i = 0; i < kCount; ++i) {
        auto future = statuses[i].get_future();
        ASSERT_EQ(future.wait_for(30s), std::future_status::ready) << i;
        EXPECT_EQ(future.get(), 200);
        EXPECT_EQ(bodies[i].str().size(), static_cast<std::size_t>(100 + i));
    }
    EXPECT_EQ(calls, kCount);
}

TEST_P(CurlRequestTest, FailuresCarryTheUrlWithoutCredentials) {
    const std::uint16_t closed = transfer_testing::freePort();
    auto request = factory_->create();
    request->setFullUrl("http://user:secret@127.0.0.1:" + std::to_string(closed) + "/path?q=1");
    const auto result = outcome([&] { return request->get(); });
    EXPECT_EQ(result.category, "curl");
    EXPECT_EQ(result.code, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(result.detail, "http://127.0.0.1:" + std::to_string(closed) + "/path?q=1");
}

// A sink that takes `room` bytes and then fails, like a full disk.
class FullDisk : public std::streambuf {
public:
    explicit FullDisk(std::size_t room) : room_(room) {}

protected:
    int_type overflow(int_type c) override {
        if (room_ == 0) return traits_type::eof();
        --room_;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        const auto taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_));
        room_ -= static_cast<std::size_t>(taken);
        return taken;
    }

private:
    std::size_t room_;
};

TEST_P(CurlRequestTest, SinkWriteErrorsFailTheTransfer) {
    for (bool async : {false, true}) {
        FullDisk disk(1000);
        std::ostream sink(&disk);
        auto request = factory_->create();
        request->setResponseBody(sink);
        request->setPathQuery("/big?size=100000");
        const auto result =
            async ? asyncOutcome(*request, IRequest::Get) : outcome([&] { return request->get(); });
        EXPECT_EQ(result.category, "curl");
        EXPECT_EQ(result.code, CURLE_WRITE_ERROR);
    }
}

TEST_P(CurlRequestTest, CompletionThatThrowsStaysInside) {
    auto request = factory_->create();
    request->setPathQuery("/status?code=200");
    if (GetParam() == Mode::Blocking) {
        // Without an event loop the completion runs inside the call.
        EXPECT_THROW(request->asyncPerform(IRequest::Get,
                                           [](int, const std::exception_ptr&) {
                                               throw std::runtime_error("completion failed");
                                           }),
                     std::runtime_error);
        return;
    }
    std::promise<void> ran;
    request->asyncPerform(IRequest::Get, [&](int, const std::exception_ptr&) {
        ran.set_value();
        throw std::runtime_error("completion failed");
    });
    ran.get_future().wait();
    // The loop's threads live on and serve the next transfer.
    auto next = factory_->create();
    next->setPathQuery("/status?code=200");
    EXPECT_EQ(asyncOutcome(*next, IRequest::Get).status, 200);
}

TEST(CurlRequestUrl, FullUrlSplits) {
    CurlRequestFactory factory;
    const struct {
        const char* url;
        const char* base;
        const char* pathQuery;
    } rows[] = {
        {"https://host.example:8443/a/b?x=1", "https://host.example:8443", "/a/b?x=1"},
        {"http://h", "http://h", "/earlier"},
        {"http://h/", "http://h", "/"},
        {"x:///abs", "x:///abs", "/earlier"},
        {"http://", "http://", "/earlier"},
    };
    for (const auto& row : rows) {
        auto request = factory.create();
        request->setPathQuery("/earlier");
        request->setFullUrl(row.url);
        EXPECT_EQ(request->fullUrl(), std::string(row.base) + row.pathQuery) << row.url;
    }
    auto request = factory.create();
    request->setBaseUrl("http://kept");
    request->setPathQuery("/kept");
    for (const char* bad : {"", "ab", "host/path", "http:/x"}) {
        try {
            request->setFullUrl(bad);
            ADD_FAILURE() << bad;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.code().category().name(), "curl");
            EXPECT_EQ(e.code().value(), 3);
            ASSERT_NE(specificErrorMessage(e), nullptr);
            EXPECT_EQ(*specificErrorMessage(e), bad);
        }
        EXPECT_EQ(request->fullUrl(), "http://kept/kept");
    }
}

TEST(CurlRequestFactoryDefaults, ReachLaterRequests) {
    CurlRequestFactory factory;
    EXPECT_FALSE(factory.baseUrl().has_value());
    factory.setBaseUrl("http://base");
    EXPECT_EQ(factory.create()->fullUrl(), "http://base");
    factory.setPathQuery("/p?q");
    auto request = factory.create();
    EXPECT_EQ(request->fullUrl(), "http://base/p?q");
    EXPECT_TRUE(request->requestHeaders().empty());
    IRequest::Headers headers;
    headers.emplace("A", "1");
    factory.setRequestHeaders(headers, true);
    EXPECT_EQ(factory.create()->requestHeaders().count("a"), 1u);
    EXPECT_TRUE(request->requestHeaders().empty());
}

TEST(CurlRequestTls, VerificationStaysOn) {
    std::unique_ptr<NginxPeer> nginx;
    try {
        nginx = std::make_unique<NginxPeer>();
    } catch (const PeerUnavailable& e) {
        GTEST_SKIP() << e.what();
    }
    // The test CA is not one the system trusts, and nothing turns the check
    // off.
    CurlRequestFactory factory;
    factory.setSettings(std::make_shared<TestSettings>());
    auto request = factory.create();
    request->setFullUrl(nginx->tlsUrl("/ok"));
    EXPECT_THAT([&] { request->get(); }, ThrowsError(curl::errorCategory(), CURLE_PEER_FAILED_VERIFICATION));
    // Plain HTTP to the same server works, and a redirect from it to TLS
    // reaches the same check.
    auto plain = factory.create();
    plain->setFullUrl(nginx->url("/ok"));
    EXPECT_EQ(plain->get(), 200);
    plain->setFullUrl(nginx->url("/redirect-to-tls"));
    EXPECT_THAT([&] { plain->get(); }, ThrowsError(curl::errorCategory(), CURLE_PEER_FAILED_VERIFICATION));
}

TEST(CurlRequestProxy, BasicAuthenticationAndNoProxy) {
    std::unique_ptr<ProxyPeer> proxy;
    std::unique_ptr<PythonHttpPeer> origin;
    try {
        proxy = std::make_unique<ProxyPeer>("proxyuser", "proxy-secret");
        origin = std::make_unique<PythonHttpPeer>();
    } catch (const PeerUnavailable& e) {
        GTEST_SKIP() << e.what();
    }
    const struct {
        const char* address;
        const char* password;
        std::optional<std::string> noProxy;
        int status;
        bool viaProxy;
    } rows[] = {
        {"127.0.0.1", "proxy-secret", std::nullopt, 200, true},
        {"http://127.0.0.1", "proxy-secret", std::nullopt, 200, true},
        // tinyproxy answers a wrong proxy password with 401.
        {"127.0.0.1", "wrong", std::nullopt, 401, true},
        {"127.0.0.1", "wrong", std::string("127.0.0.1"), 200, false},
        // An empty address means no proxy whatever the list says.
        {"", "wrong", std::string("nothing"), 200, false},
    };
    for (const auto& row : rows) {
        auto settings = std::make_shared<TestSettings>();
        settings->proxy_.emplace();
        settings->proxy_->address_ = row.address;
        settings->proxy_->port_ = proxy->port();
        settings->proxy_->username_ = "proxyuser";
        settings->proxy_->password_ = row.password;
        settings->proxy_->noProxy_ = row.noProxy;
        CurlRequestFactory factory;
        factory.setSettings(settings);
        auto request = factory.create();
        request->setFullUrl(origin->url("/echo"));
        const auto result = outcome([&] { return request->get(); });
        if (row.status == 200) {
            EXPECT_EQ(result.status, 200) << row.address << " " << row.password << " " << result.code;
            // tinyproxy adds a Via header to what it forwards.
            EXPECT_EQ(header(request->responseHeaders(), "Via") != "<none>", row.viaProxy) << row.address;
        } else {
            EXPECT_EQ(result.category, "http");
            EXPECT_EQ(result.code, row.status);
        }
    }
}

using orvo::testing::LogCapture;

TEST(CurlRequestVerbose, TraceHoldsNoSecrets) {
    PythonHttpPeer peer;
    LogCapture log;
    CurlRequestFactory factory;
    auto request = factory.create();
    request->setVerbose(true);
    request->setSecureClear(true);
    request->setBasicAuth("alice", "basic-password");
    request->requestHeaders().emplace("X-ORVO-Token", "token-value-123");
    std::istringstream body("secret-request-body");
    request->setRequestBody(body);
    // A route that echoes nothing, so that only our side could leak.
    request->setFullUrl(peer.url("/status?code=200"));
    EXPECT_EQ(request->post(), 200);
    const auto text = log.text();
    EXPECT_THAT(text, ::testing::HasSubstr("=> Send header"));
    EXPECT_THAT(text, ::testing::HasSubstr("=> Send data"));
    // Not in the hex columns either: "secret" is 73 65 63 72 65 74.
    for (const char* secret : {"YWxpY2U6YmFzaWMtcGFzc3dvcmQ=", "alice", "token-value-123",
                               "secret-request-body", "73 65 63 72 65 74", "74 6f 6b 65 6e"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
}  // namespace nuvex::orvo::http::client

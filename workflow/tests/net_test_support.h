// What the tests of the network actions share: the Python peer on a loopback
// address, transfer settings, a run-time with a few probe actions, and a
// fixture that runs definitions on it with a real request factory on its own
// I/O threads ("netio") and a loopback workflow HTTP server.
#pragma once

#include "loopback_http_server.h"
#include "peers.h"
#include "test_runtime.h"

#include "netcall/curl_request_factory.h"
#include "netcall/settings.h"
#include "testing/temp_dir.h"
#include "utils/thread_pool.h"
#include "workflow/http_actions.h"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nuvex::orvo::workflow::test {

// workflow/tests/peers/net_peer.py on `address`.
class NetPeer {
public:
    explicit NetPeer(const std::string& address = "127.0.0.1");
    std::string url(const std::string& pathQuery) const;
    std::uint16_t port() const { return port_; }

private:
    std::unique_ptr<transfer_testing::Process> process_;
    std::string address_;
    std::uint16_t port_ = 0;
};

struct TestSettings : http::client::ISettings {
    const std::optional<std::int64_t>& connectTimeout() const override { return connect; }
    const std::optional<std::int64_t>& timeout() const override { return stall; }
    bool keepAlive() const override { return true; }
    const http::client::IProxySettings* proxy() const override { return nullptr; }
    const std::optional<std::string>& userAgent() const override { return agent; }
    bool verbose() const override { return false; }
    std::optional<std::int64_t> totalTimeout() const override { return total; }

    std::optional<std::int64_t> connect = 10;
    std::optional<std::int64_t> stall = 30;
    std::optional<std::int64_t> total;
    std::optional<std::string> agent;
};

// Threads started by "stop_soon", joined by the fixture.
std::vector<std::thread>& stoppers();
std::mutex& stoppersMutex();

// "thread_name": the name of the thread the event runs on.
class ThreadName : public abstract_workflow::Functor<Traits, ThreadName, Args_<>, std::string> {
public:
    static constexpr const char* kName = "thread_name";
    std::string operator()(Context&) const;
};

// "stop_soon": starts stopping the workflow on another thread and returns
// once the stop has begun, so that the next action runs in a stopping
// workflow.
class StopSoon : public abstract_workflow::Functor<Traits, StopSoon, Args_<>, void> {
public:
    static constexpr const char* kName = "stop_soon";
    void operator()(Context& context) const;
};

// "await_pending": waits (suspended) until the listener holds `count`
// requests; 10 s at most.
class AwaitPending : public abstract_workflow::Functor<Traits, AwaitPending,
                                                       Args_<action::HttpServerRequestsQueuePtr, int>, int> {
public:
    static constexpr const char* kName = "await_pending";
    AwaitPending() : Functor({"server", "count"}) {}
    int operator()(Context& context, const action::HttpServerRequestsQueuePtr& server, int count) const;
};

// "serve_all": answers every request 200 "ok", pausing `delay_ms` after
// each, until the wait returns no request (the workflow stops); returns how
// many it answered.
class ServeAll : public abstract_workflow::Functor<Traits, ServeAll,
                                                   Args_<action::HttpServerRequestsQueuePtr, int>, int> {
public:
    static constexpr const char* kName = "serve_all";
    ServeAll() : Functor({"server", "delay_ms"}) {}
    int operator()(Context& context, const action::HttpServerRequestsQueuePtr& server, int delayMs) const;
};

// "test_envelope": a new envelope document of envelopeText(count).
class TestEnvelope
    : public abstract_workflow::Functor<Traits, TestEnvelope, Args_<int>, std::shared_ptr<xml::Document>> {
public:
    static constexpr const char* kName = "test_envelope";
    TestEnvelope() : Functor({"count"}) {}
    std::shared_ptr<xml::Document> operator()(Context& context, int count) const;
};

class NetRuntime : public TestRuntime {
public:
    NetRuntime() {
        registerFunctor<TestEnvelope>("test_envelope");
        registerFunctor<ThreadName>("thread_name");
        registerFunctor<StopSoon>("stop_soon");
        registerFunctor<AwaitPending>("await_pending");
        registerFunctor<ServeAll>("serve_all");
    }
};

// "!<category>:<code>" of a system error, "!<what>" of another.
std::string describe(const std::exception_ptr& error);

struct Outcome {
    std::any value;
    std::exception_ptr error;
    std::string failure() const { return error ? describe(error) : "ok"; }
    http::client::NetqueryResponsePtr record() const;
};

class NetTest : public ::testing::Test {
protected:
    NetTest();
    ~NetTest() override;

    // A definition whose "run" event enters a state running `body`; its
    // last value is the event's result. Before start().
    void define(const std::string& type, const std::string& body);
    void start() { runtime_.start(); }
    FlowPtr create(const std::string& type) { return runtime_.createWorkflow(type); }
    // Runs the event of a new workflow of `type` and waits for it.
    Outcome run(const std::string& type, std::chrono::seconds limit = std::chrono::seconds(20));
    static Outcome await(std::future<abstract_workflow::EventProcessingResult>& future,
                         std::chrono::seconds limit = std::chrono::seconds(20));

    ThreadPool io_{2, "netio"};
    std::shared_ptr<TestSettings> settings_ = std::make_shared<TestSettings>();
    std::shared_ptr<http::client::CurlRequestFactory> factory_;
    std::shared_ptr<LoopbackHttpServer> server_ = std::make_shared<LoopbackHttpServer>();
    ::nuvex::orvo::testing::TempDir dir_;
    NetRuntime runtime_;
};

// An envelope with `count` attachment containers; container i holds the
// bytes "attachment i" (Base64) under the id "file-i".
std::string envelopeText(int count);

}  // namespace nuvex::orvo::workflow::test

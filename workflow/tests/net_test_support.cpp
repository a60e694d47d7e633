/*
 * Provides the surroundings in which network actions are tested: a peer process, probe actions and
 * a fixture. A test calls define(), start() and then run(), which creates a workflow, sends it the
 * "run" event and turns the value or exception into an Outcome. StopSoon leaves its threads in a
 * list shared by the whole process, guarded by stoppersMutex(), and the fixture's destructor joins
 * and empties it.
 */
#include "net_test_support.h"

#include "testing/tree_paths.h"
#include "utils/base64.h"

#include <boost/algorithm/string/replace.hpp>

#include <cstdlib>
#include <fstream>
#include <future>
#include <pthread.h>

namespace nuvex::orvo::workflow::test {

using namespace std::chrono_literals;

NetPeer::NetPeer(const std::string& address) : address_(address) {
    const std::string script =
        ::nuvex::orvo::testing::sourcePath("workflow/tests/peers/net_peer.py").string();
    process_ = std::make_unique<transfer_testing::Process>(
        std::vector<std::string>{"/usr/bin/python3", script, address}, true);
    // The peer reports its port as its first output line, so the constructor blocks until that
    // line arrives, and stoi throws if it does not start with a number.
    port_ = static_cast<std::uint16_t>(std::stoi(process_->readLine()));
}

std::string NetPeer::url(const std::string& pathQuery) const {
    return "http://" + address_ + ":" + std::to_string(port_) + pathQuery;
}

std::vector<std::thread>& stoppers() {
    static std::vector<std::thread> threads;
    return threads;
}

std::mutex& stoppersMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string ThreadName::operator()(Context&) const {
    // Zero-filled, so the result is an empty string if the name cannot be read.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

void StopSoon::operator()(Context& context) const {
    // The thread captures this local pointer and not the context, which belongs to the running
    // event. The wait below has no time limit and keeps its thread busy.
    auto workflow = context.workflow;
    {
        std::lock_guard lock(stoppersMutex());
        stoppers().emplace_back([workflow] { workflow->stop(); });
    }
    while (!workflow->stopped()) std::this_thread::yield();
}

int AwaitPending::operator()(Context& context, const action::HttpServerRequestsQueuePtr& server,
                             int count) const {
    // On timeout the smaller count is returned, so the caller has to compare it. A negative count
    // converts to a huge size_t and waits the full 10 s.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server->pendingCount() < static_cast<std::size_t>(count) &&
           std::chrono::steady_clock::now() < deadline)
        context.yield->sleepFor(5ms);
    return static_cast<int>(server->pendingCount());
}

int ServeAll::operator()(Context& context, const action::HttpServerRequestsQueuePtr& server,
                         int delayMs) const {
    int served = 0;
    for (;;) {
        auto request = net::httpGetRequest(linkOf(context), server);
        if (!request) return served;
        net::httpResponse(request, 200, {}, {'o', 'k'});
        net::httpSendResponse(request);
        ++served;
        // The pause follows the answer, so the first request is served without delay.
        context.yield->sleepFor(std::chrono::milliseconds(delayMs));
    }
}

std::shared_ptr<xml::Document> TestEnvelope::operator()(Context&, int count) const {
    const std::string text = envelopeText(count);
    return std::make_shared<xml::Document>(text.data(), text.size());
}

std::string describe(const std::exception_ptr& error) {
    try {
        // The error must not be null; Outcome::failure() checks that first. The system_error
        // handler has to precede the one for its base class, or codes such as "!generic:22" would
        // be lost.
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return "!" + std::string(e.code().category().name()) + ":" + std::to_string(e.code().value());
    } catch (const std::exception& e) {
        return std::string("!") + e.what();
    }
}

http::client::NetqueryResponsePtr Outcome::record() const {
    // The pointer form of any_cast gives null for another type or an empty value, so a failed
    // outcome yields a null record and no exception.
    if (const auto* record = std::any_cast<http::client::NetqueryResponsePtr>(&value)) return *record;
    return nullptr;
}

NetTest::NetTest() : factory_(std::make_shared<http::client::CurlRequestFactory>(io_.ioContext())) {
    factory_->setSettings(settings_);
    runtime_.environment().setRequestFactory(factory_);
    runtime_.environment().setHttpServer(server_);
}

NetTest::~NetTest() {
    // Stop the run-time before joining. The list outlives the fixture, so it must be cleared, or
    // the next test would join the same threads again.
    runtime_.stop();
    std::lock_guard lock(stoppersMutex());
    for (auto& thread : stoppers()) thread.join();
    stoppers().clear();
}

void NetTest::define(const std::string& type, const std::string& body) {
    std::string xml = R"(<wf><document_data/><states initial="idle">
  <state id="idle"><on_enter><noop/></on_enter><transition event="run" target="probe"/></state>
  <state id="probe"><on_enter><sequence>BODY</sequence></on_enter></state>
</states></wf>)";
    boost::algorithm::replace_first(xml, "BODY", body);
    const auto file = dir_ / (type + ".xml");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(file) << xml;
    // A failed ASSERT leaves only define(); the calling test goes on.
    ASSERT_TRUE(runtime_.loadWorkflow(file)) << body;
}

Outcome NetTest::await(std::future<abstract_workflow::EventProcessingResult>& future,
                       std::chrono::seconds limit) {
    Outcome outcome;
    if (future.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the event did not end in time";
        outcome.error = std::make_exception_ptr(std::runtime_error("timeout"));
        return outcome;
    }
    try {
        // get() rethrows what the event threw, and the handler below keeps it as the outcome's
        // error.
        outcome.value = future.get().result;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

Outcome NetTest::run(const std::string& type, std::chrono::seconds limit) {
    auto workflow = create(type);
    auto future = workflow->processEventAsync({{}, "run", {}});
    return await(future, limit);
}

std::string envelopeText(int count) {
    std::string containers;
    for (int i = 0; i < count; ++i) {
        // For i = 0 the text "attachment 0" becomes "YXR0YWNobWVudCAw" under the id "file-0". A
        // count of 0 gives an empty m:Req.
        const std::string data = "attachment " + std::to_string(i);
        containers += "<m:AttachmentContent><m:Id>file-" + std::to_string(i) + "</m:Id><m:Content>" +
                      toBase64(std::vector<char>(data.begin(), data.end())) +
                      "</m:Content></m:AttachmentContent>";
    }
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><m:Req "
           "xmlns:m=\"urn:test\">" +
           containers + "</m:Req></s:Body></s:Envelope>";
}

}  // namespace nuvex::orvo::workflow::test

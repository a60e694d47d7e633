// The workflow listener: the request queue on a fake server (bounds, weak
// holds, stops, take-overs), then the actions on a loopback server with curl
// and Python as clients.
#include "net_test_support.h"

#include "testing/error_matchers.h"
#include "testing/log_capture.h"
#include "testing/peer.h"
#include "utils/errors/workflow.h"

#include <boost/uuid/uuid_io.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace nuvex::orvo::workflow::test {
namespace {

using namespace std::chrono_literals;
using ::nuvex::orvo::testing::ThrowsError;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Queue = action::HttpServerRequestsQueue;

// Members are public so a test can read the answer directly. send() only counts, so 0 means the
// request is still unanswered and 1 means it was answered exactly once.
class FakeHandler : public http::server::IRequestHandler {
public:
    explicit FakeHandler(std::string target) { request_.target = std::move(target); }
    const Request& request() const override { return request_; }
    Response& response() override { return response_; }
    void send() override { ++sends; }

    Request request_;
    Response response_;
    int sends = 0;
};

// Records every listen; `naive` listeners' close removes whatever holds
// their key.
class FakeServer : public IHttpServer {
public:
    // Shared by the server's list and the Listener handed to the queue, so the close count and the
    // callback stay readable after the queue has dropped its listener.
    struct Listening {
        std::uint16_t port;
        std::string path;
        std::string method;
        Handler handler;
        int closes = 0;
    };
    class Listener : public IListener {
    public:
        explicit Listener(std::shared_ptr<Listening> listening) : listening_(std::move(listening)) {}
        // Closing counts but does not drop the stored handler. That lets a test deliver a request
        // after the queue's release, as a real server could with one already in flight.
        void close() override { ++listening_->closes; }

    private:
        std::shared_ptr<Listening> listening_;
    };

    std::shared_ptr<IListener> listen(std::uint16_t port, const std::string& path, const std::string& method,
                                      Handler handler) override {
        // Thrown before the push, so a failed listen leaves no entry in listens.
        if (fail) ORVO_THROW(Exception(std::make_error_code(std::errc::permission_denied)));
        listens.push_back(std::make_shared<Listening>(Listening{port, path, method, std::move(handler)}));
        return std::make_shared<Listener>(listens.back());
    }

    std::vector<std::shared_ptr<Listening>> listens;
    bool fail = false;
};

class QueueTest : public ::testing::Test {
protected:
    QueueTest() {
        environment_.setHttpServer(server_);
        link_.id = boost::uuids::uuid{{1}};
        link_.notification = &signal_;
        // Reads stopped_ at each call, so a test sets the flag first and fires signal_ afterwards.
        // This lambda and the environment one capture the fixture, and link_ points at signal_, so
        // queues are kept as locals of the tests and go before the fixture does.
        link_.stopped = [this] { return stopped_; };
        link_.environment = [this]() -> Environment& { return environment_; };
    }

    std::shared_ptr<Queue> make(int port = 8080) { return Queue::create(link_, port, "/in", "POST"); }
    // A request through the callback of the `index`th listen.
    std::shared_ptr<FakeHandler> deliver(std::size_t index, const std::string& target = "/in") {
        auto handler = std::make_shared<FakeHandler>(target);
        server_->listens.at(index)->handler(handler);
        return handler;
    }

    std::shared_ptr<FakeServer> server_ = std::make_shared<FakeServer>();
    Environment environment_;
    NotificationSignal signal_;
    bool stopped_ = false;
    WorkflowLink link_;
};

// The values are chosen to expose a silent cut to 16 bits: 65536 would become 0, -1 would become
// 65535, and 73616 - 65536 = 8080 would listen on a port that looks right. A refusal must come
// with nothing registered and no stop slot connected; 65535 is the highest port accepted.
TEST_F(QueueTest, PortsOutsideSixteenBitsAreRefused) {
    for (int port : {0, -1, 65536, 73616})
        EXPECT_THAT([&] { make(port); }, ThrowsError(errorCategory(), 21)) << port;
    EXPECT_TRUE(server_->listens.empty());
    EXPECT_EQ(signal_.num_slots(), 0u);
    auto last = make(65535);
    EXPECT_EQ(server_->listens.at(0)->port, 65535);
}

// With a bound of 3, requests 0 to 2 are held without an answer, while 3 and 4 find the queue full
// and get their 503 inside the delivery itself. The bound counts waiting requests only, so one
// that is taken leaves it.
TEST_F(QueueTest, PendingRequestsAreBoundedThenAnswered503OnRelease) {
    environment_.setHttpLimits(HttpLimits{1024, 3});
    auto queue = make();
    std::vector<std::shared_ptr<FakeHandler>> handlers;
    for (int i = 0; i < 5; ++i) handlers.push_back(deliver(0, "/in?n=" + std::to_string(i)));
    EXPECT_EQ(queue->pendingCount(), 3u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(handlers[i]->sends, i < 3 ? 0 : 1) << i;
    EXPECT_EQ(handlers[4]->response_.status, 503u);

    // The oldest first, with what the request carried.
    http::client::NetqueryResponsePtr taken;
    // A request is already pending, so the callback runs before waitRequest returns; the
    // assertions right below depend on that.
    queue->waitRequest([&](Queue::CallbackData data) { taken = data.request; }, link_.stopped);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->url, "/in?n=0");
    EXPECT_EQ(taken->handler, handlers[0]);
    EXPECT_FALSE(taken->response);

    // Dropping the last reference closes the listener once and answers what is still queued, here
    // requests 1 and 2, with a bare 503. Without this their clients would hang until their own
    // timeout.
    queue.reset();
    EXPECT_EQ(server_->listens.at(0)->closes, 1);
    for (int i : {1, 2}) {
        EXPECT_EQ(handlers[i]->sends, 1) << i;
        EXPECT_EQ(handlers[i]->response_.status, 503u);
        EXPECT_TRUE(handlers[i]->response_.body.empty());
    }
    EXPECT_EQ(handlers[0]->sends, 0);  // taken: its workflow answers it
}

// Both the server's callback and the stop slot outlive a moment in which the queue may go, so
// neither may own it: a strong hold would keep the port open for good. The last signal checks that
// firing after the release reaches nothing that was freed.
TEST_F(QueueTest, CallbackAndStopSlotDoNotKeepTheQueue) {
    auto queue = make();
    std::weak_ptr<Queue> weak = queue;
    EXPECT_EQ(signal_.num_slots(), 1u);
    queue.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(signal_.num_slots(), 0u);
    // A request still in flight in the server meets a released queue.
    const auto late = deliver(0);
    EXPECT_EQ(late->sends, 1);
    EXPECT_EQ(late->response_.status, 503u);
    signal_(abstract_workflow::Notification::Stopping, std::nullopt);
}

// A second wait is refused with an error instead of replacing the first, whose callback would
// otherwise never run. The request then goes straight to the first waiter without staying in the
// queue, hence a pending count of 0.
TEST_F(QueueTest, OneWaiterAtATime) {
    auto queue = make();
    http::client::NetqueryResponsePtr first;
    int calls = 0;
    queue->waitRequest(
        [&](Queue::CallbackData data) {
            first = data.request;
            ++calls;
        },
        link_.stopped);
    EXPECT_EQ(calls, 0);
    bool secondCalled = false;
    EXPECT_THAT([&] { queue->waitRequest([&](Queue::CallbackData) { secondCalled = true; }, link_.stopped); },
                ThrowsError(errorCategory(), 21));
    const auto handler = deliver(0, "/in?x=1");
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->url, "/in?x=1");
    EXPECT_EQ(queue->pendingCount(), 0u);
    EXPECT_FALSE(secondCalled);
}

TEST_F(QueueTest, StopWakesTheWaiterAndIsNotLostBeforeAWait) {
    auto queue = make();
    int woken = 0;
    // Starts non-null so that the later check for null proves the callback delivered an empty
    // record; a pointer that began empty would pass even if nothing had been assigned.
    http::client::NetqueryResponsePtr got = std::make_shared<http::client::NetqueryResponse>();
    queue->waitRequest(
        [&](Queue::CallbackData data) {
            got = data.request;
            ++woken;
        },
        link_.stopped);
    // A notification that comes while stopped_ is still false must leave the waiter in place.
    signal_(abstract_workflow::Notification::StateChanged, std::nullopt);
    EXPECT_EQ(woken, 0);
    // The flag is raised before the signal, so whoever is woken and asks link_.stopped already
    // sees the stop.
    stopped_ = true;
    signal_(abstract_workflow::Notification::Stopping, std::nullopt);
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(got);

    // Requests that come now stay for the release; a wait after the stop
    // began takes them first, then returns at once with nothing.
    deliver(0);
    int later = 0;
    // Adds 1 for a request and 10 for an empty record, so 11 means one of each over the two waits.
    // Losing the queued request would give 20, and a second wait that never returned its callback
    // would leave 1.
    queue->waitRequest([&](Queue::CallbackData data) { later += data.request ? 1 : 10; }, link_.stopped);
    queue->waitRequest([&](Queue::CallbackData data) { later += data.request ? 1 : 10; }, link_.stopped);
    EXPECT_EQ(later, 11);
}

// Two live queues share port, path and method. The old one has lost the key, so its release must
// not call close: on a server that closes by key this would remove the registration of the new
// owner. The new queue still closes its own listener once.
TEST_F(QueueTest, ATakeOverIsLoggedAndTheOldQueueLeavesTheNewRegistration) {
    ::nuvex::orvo::testing::LogCapture log;
    auto old = make();
    WorkflowLink second = link_;
    second.id = boost::uuids::uuid{{2}};
    auto taking = Queue::create(second, 8080, "/in", "POST");
    const std::string logged = log.text();
    EXPECT_THAT(logged, HasSubstr(boost::uuids::to_string(link_.id)));
    EXPECT_THAT(logged, HasSubstr(boost::uuids::to_string(second.id)));
    old.reset();
    EXPECT_EQ(server_->listens.at(0)->closes, 0);
    taking.reset();
    EXPECT_EQ(server_->listens.at(1)->closes, 1);
    // Another port or path is another key.
    auto other = make(8081);
    // The first take-over is logged as made by the second workflow, so this phrase with the id of
    // link_ could appear only if listening on 8081 were mistaken for another take-over.
    EXPECT_THAT(log.text(), Not(HasSubstr("taken over by workflow " + boost::uuids::to_string(link_.id))));
}

// The server's own category and code reach the caller unchanged, not wrapped in the workflow's
// error 21. The stop slot must be gone too, or the signal would keep a connection for a queue that
// was never handed out.
TEST_F(QueueTest, ListenFailurePassesOnAndLeavesNoSlot) {
    server_->fail = true;
    EXPECT_THAT([&] { make(); },
                ThrowsError(std::generic_category(), static_cast<int>(std::errc::permission_denied)));
    EXPECT_EQ(signal_.num_slots(), 0u);
}

TEST(HttpResponseTest, AnswersGoOnceWithAStatusAndOnlyThroughAListener) {
    auto handler = std::make_shared<FakeHandler>("/in");
    auto received = std::make_shared<http::client::NetqueryResponse>();
    received->handler = handler;
    EXPECT_THAT([&] { net::httpSendResponse(received); }, ThrowsError(errorCategory(), 21));  // no response

    net::httpResponse(received, 202, {std::string("X-First:1")}, {'a'});
    // A second httpResponse replaces the whole prepared answer: X-First disappears and the body
    // becomes "bc". Within one answer equal names are kept side by side, and the space after the
    // colon is optional.
    net::httpResponse(received, 201, {std::string("X-Second: 2"), std::string("X-Second:3")}, {'b', 'c'});
    EXPECT_EQ(received->response->headers.count("X-First"), 0u);
    EXPECT_EQ(received->response->headers.count("X-Second"), 2u);
    // 99 and 600 lie just outside the range 100 to 599. A refused send does not use up the single
    // answer, since the same record goes out with 201 further down.
    for (int code : {99, 600, 700, -1}) {
        received->response->code = code;
        EXPECT_THAT([&] { net::httpSendResponse(received); }, ThrowsError(errorCategory(), 21)) << code;
    }
    EXPECT_EQ(handler->sends, 0);
    received->response->code = 201;
    net::httpSendResponse(received);
    EXPECT_EQ(handler->sends, 1);
    EXPECT_EQ(handler->response_.status, 201u);
    EXPECT_EQ(handler->response_.headers.count("X-Second"), 2u);
    EXPECT_EQ(std::string(handler->response_.body.begin(), handler->response_.body.end()), "bc");
    // The handler has been used, so the second send throws before it reaches the handler and the
    // count stays at 1.
    EXPECT_THAT([&] { net::httpSendResponse(received); }, ThrowsError(errorCategory(), 21));
    EXPECT_EQ(handler->sends, 1);

    // This record did not come through a listener, so it has no client to answer. Preparing a
    // response on it is allowed; the send is what fails.
    const auto built = net::netquery("http://127.0.0.1:1/", {}, {});
    net::httpResponse(built, 200, {}, {});
    EXPECT_THAT([&] { net::httpSendResponse(built); }, ThrowsError(errorCategory(), 21));
    // A line break inside a value would add a second header of the caller's choosing to the
    // answer, so it is refused while the response is being built.
    EXPECT_THAT([&] { net::httpResponse(received, 200, {std::string("X-A: 1\r\nX-B: 2")}, {}); },
                ThrowsError(errorCategory(), 21));
}

// ---------------------------------------------------------------- actions

class ListenerActionsTest : public NetTest {
protected:
    // Waits until a workflow listens on `port`.
    void awaitListener(std::uint16_t port) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // realPort gives 0 until something listens under the workflow's port number, so this polls
        // every 5 ms for up to 10 s. The ASSERT below leaves only this helper: after a timeout the
        // calling test goes on with a failure recorded.
        while (server_->realPort(port) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_NE(server_->realPort(port), 0) << port;
    }
    // curl's body, then a space and the status.
    static std::future<std::string> curl(std::vector<std::string> arguments) {
        // launch::async gives each client its own thread, so several can wait for answers at once.
        // The destructor of such a future blocks until curl ends; the 20 second limit passed to
        // curl keeps that finite.
        return std::async(std::launch::async, [arguments = std::move(arguments)] {
            std::vector<std::string> argv = {"curl", "-s", "-m", "20", "-w", " %{http_code}"};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            return ::nuvex::orvo::testing::runPeer(argv).out;
        });
    }
};

TEST_F(ListenerActionsTest, RequestsQueuedBeforeTheFirstWaitComeInOrder) {
    // The await_pending step holds the workflow until three requests are queued, so none of the
    // later waits has to suspend. The loop then adds one take, answer and send for each of a, b
    // and c, echoing the request body and marking the answer with the variable's name.
    std::string body =
        "<var name='q'><value><http_server port='i{8080}' url='/in' method='POST'/></value></var>"
        "<await_pending server='${q}' count='i{3}'/>";
    for (const char* name : {"a", "b", "c"}) {
        const std::string n(name);
        body += "<var name='" + n +
                "'><value><http_get_request server='${q}'/></value></var><http_response request='${" + n +
                "}' code='i{201}'><headers><collection><to_string value='X-Seen:" + n +
                "'/></collection></headers><body><netquery_body request='${" + n +
                "}'/></body></http_response><http_send_response request='${" + n + "}'/>";
    }
    body += "<collection><get_var name='a'/><get_var name='b'/><get_var name='c'/></collection>";
    define("queued", body);
    start();
    auto workflow = create("queued");
    auto future = workflow->processEventAsync({{}, "run", {}});
    awaitListener(8080);
    std::vector<std::future<std::string>> clients;
    for (const char* word : {"one", "two", "three"}) {
        clients.push_back(
            curl({"-i", "--data-binary", word, server_->url(8080, std::string("/in?w=") + word)}));
        // The clients run in parallel, so this gap is what fixes the order of arrival. Without it
        // "two" could reach the queue before "one" and the comparison by index would be unstable.
        std::this_thread::sleep_for(150ms);
    }
    const auto outcome = await(future);
    ASSERT_EQ(outcome.failure(), "ok");
    const auto records = std::any_cast<std::vector<std::any>>(outcome.value);
    const std::vector<std::string> words = {"one", "two", "three"};
    const std::vector<std::string> seen = {"a", "b", "c"};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto record = std::any_cast<http::client::NetqueryResponsePtr>(records.at(i));
        EXPECT_EQ(record->url, "/in?w=" + words[i]);
        EXPECT_EQ(std::string(record->requestBody.begin(), record->requestBody.end()), words[i]);
        const std::string answer = clients[i].get();
        EXPECT_THAT(answer, StartsWith("HTTP/1.1 201")) << answer;
        EXPECT_THAT(answer, HasSubstr("X-Seen: " + seen[i]));
        // For "one" the text is the blank line ending the headers, the echoed body, then the
        // status added by -w: "\r\n\r\none 201".
        EXPECT_THAT(answer, HasSubstr("\r\n\r\n" + words[i] + " 201"));
    }
}

TEST_F(ListenerActionsTest, ARequestWhileWaitingResumesTheEventOnTheRuntimesThread) {
    define("wait",
           "<var name='q'><value><http_server port='i{8081}' url='/w' method='GET'/></value></var>"
           "<var name='r'><value><http_get_request server='${q}'/></value></var>"
           "<var name='t'><value><thread_name/></value></var>"
           "<http_response request='${r}' code='i{200}'><body><to_buffer value='hi'/></body></http_response>"
           "<http_send_response request='${r}'/>"
           "<collection><get_var name='t'/><try_catch><try><http_send_response request='${r}'/></try>"
           "<catch><to_string value='refused'/></catch></try_catch></collection>");
    start();
    auto workflow = create("wait");
    auto future = workflow->processEventAsync({{}, "run", {}});
    awaitListener(8081);
    // Neither request matches the registration: the first has another method, the second a path
    // that differs in case. Both get 404 and leave the workflow waiting. The query string of the
    // third plays no part in matching.
    EXPECT_EQ(curl({"-X", "POST", server_->url(8081, "/w")}).get(), " 404");
    EXPECT_EQ(curl({server_->url(8081, "/W")}).get(), " 404");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(curl({server_->url(8081, "/w?x=1")}).get(), "hi 200");
    const auto outcome = await(future);
    ASSERT_EQ(outcome.failure(), "ok");
    const auto values = std::any_cast<std::vector<std::any>>(outcome.value);
    // The steps after the wait run on a thread named for the runtime, so the server's thread that
    // delivered the request is not used to continue the event.
    EXPECT_THAT(std::any_cast<std::string>(values.at(0)), StartsWith("runtime"));
    // A second send of one record.
    EXPECT_EQ(std::any_cast<std::string>(values.at(1)), "refused");
}

TEST_F(ListenerActionsTest, StopWhileWaitingGivesAnEmptyRecord) {
    // http_response refuses an empty record with error 21. The event failing with that code
    // therefore shows that the wait returned an empty record and that the workflow went on to its
    // next step.
    define("stop",
           "<var name='q'><value><http_server port='i{8082}' url='/s' method='GET'/></value></var>"
           "<var name='r'><value><http_get_request server='${q}'/></value></var>"
           "<http_response request='${r}' code='i{200}'/>");
    define("stopfirst",
           "<var name='q'><value><http_server port='i{8085}' url='/s' method='GET'/></value></var>"
           "<stop_soon/><http_get_request server='${q}'/>");
    start();
    auto workflow = create("stop");
    // Far longer than the 10 s allowed for the event, so an end in time comes from waking the wait
    // and not from the grace period running out.
    workflow->setStopGracePeriod(60s);
    auto future = workflow->processEventAsync({{}, "run", {}});
    awaitListener(8082);
    std::this_thread::sleep_for(100ms);
    // Runs on its own thread so that the test can watch the event finish while stop() is still
    // under way.
    auto stopping = std::async(std::launch::async, [&] { workflow->stop(); });
    EXPECT_EQ(await(future, 10s).failure(), "!workflow:21");
    EXPECT_EQ(stopping.wait_for(10s), std::future_status::ready);

    auto early = create("stopfirst");
    early->setStopGracePeriod(60s);
    auto earlyFuture = early->processEventAsync({{}, "run", {}});
    const auto outcome = await(earlyFuture, 10s);
    ASSERT_EQ(outcome.failure(), "ok");
    EXPECT_FALSE(outcome.record());
}

TEST_F(ListenerActionsTest, ReleasingTheQueueAnswersPendingRequestsWith503) {
    // The event ends with two requests queued and no step to answer them. Its variable q goes with
    // it and releases the queue, which gives both clients 503; a request after that finds no
    // listener and gets 404.
    define("release",
           "<var name='q'><value><http_server port='i{8083}' url='/r' method='GET'/></value></var>"
           "<await_pending server='${q}' count='i{2}'/>");
    start();
    auto workflow = create("release");
    auto future = workflow->processEventAsync({{}, "run", {}});
    awaitListener(8083);
    auto first = curl({server_->url(8083, "/r")});
    auto second = curl({server_->url(8083, "/r")});
    ASSERT_EQ(await(future).failure(), "ok");
    EXPECT_EQ(first.get(), " 503");
    EXPECT_EQ(second.get(), " 503");
    EXPECT_EQ(curl({server_->url(8083, "/r")}).get(), " 404");
}

TEST_F(ListenerActionsTest, ManyParallelRequestsToASlowWorkflowHitTheBound) {
    // The bound of 16 is far below the 200 clients started together, and each request served is
    // given a delay of 20 ms, so the queue fills and the surplus is turned away.
    runtime_.environment().setHttpLimits(HttpLimits{1024 * 1024, 16});
    define("load",
           "<var name='q'><value><http_server port='i{8084}' url='/load' method='GET'/></value></var>"
           "<serve_all server='${q}' delay_ms='i{20}'/>");
    start();
    auto workflow = create("load");
    auto future = workflow->processEventAsync({{}, "run", {}});
    awaitListener(8084);
    // Prints the number of 200s, of 503s and of all results. A timeout or broken connection is
    // returned as text and counts only in the last number, so the first two adding up to 200
    // proves that each client got a proper answer.
    const std::string program = R"(
import collections, concurrent.futures, sys, urllib.error, urllib.request
def get(_):
    try:
        return urllib.request.urlopen(sys.argv[1], timeout=60).status
    except urllib.error.HTTPError as e:
        return e.code
    except Exception as e:
        return repr(e)
with concurrent.futures.ThreadPoolExecutor(200) as pool:
    counts = collections.Counter(pool.map(get, range(200)))
print(counts[200], counts[503], sum(counts.values()))
)";
    const auto result =
        ::nuvex::orvo::testing::runPeer({"python3", "-c", program, server_->url(8084, "/load")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    int ok = 0;
    int unavailable = 0;
    int total = 0;
    std::istringstream(result.out) >> ok >> unavailable >> total;
    EXPECT_EQ(total, 200);
    EXPECT_EQ(ok + unavailable, 200) << result.out;
    EXPECT_GT(unavailable, 0);
    // A full queue holds 16 requests and those are all served in the end, so fewer successes would
    // mean that accepted requests were dropped.
    EXPECT_GE(ok, 16);
    workflow->stop();
    const auto outcome = await(future, 10s);
    ASSERT_EQ(outcome.failure(), "ok");
    // serve_all returns how many requests it answered. Equality with the clients' count of 200s
    // shows that no answer was lost on the way.
    EXPECT_EQ(std::any_cast<int>(outcome.value), ok);
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test

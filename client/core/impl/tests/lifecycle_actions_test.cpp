// Workflows that drive one another and keep their history, on the core's
// run-time against the platform stand-in: "process_event" with every outcome
// and every set of callbacks, rings of waiting workflows, creation, lookups
// and loads, the readers, and history that leaves with saves.
#include "struct_reading.h"

#include "abstract_workflow/asio_yield.h"
#include "abstract_workflow/error.h"
#include "core/workflow_runtime.h"
#include "netcall/curl_request_factory.h"
#include "testing/error_matchers.h"
#include "testing/platform_standin.h"
#include "testing/temp_dir.h"
#include "utils/errors/workflow.h"
#include "workflow/document/file_content_storage.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace nuvex::orvo::client::core {
namespace {

using namespace std::chrono_literals;
using abstract_workflow::EventProcessingResultInfo;
using abstract_workflow::EventProcessingStatus;
using ::nuvex::orvo::testing::PlatformStandin;
using workflow::HistoryItem;
using workflow::WorkflowData;
using workflow::WorkflowPtr;

// What the definitions' test actions read and write.
struct Probe {
    // Guards the fields below, which the test's thread writes while the actions read and write
    // them on other threads.
    std::mutex mutex;
    // What the record action kept, by key. A later record with the same key replaces the earlier
    // one.
    std::map<std::string, std::any> values;
    // This and the next four plain fields are the inputs: a test sets them, and the definitions
    // read them through the functors "peer", "peer_event", "text", "flag" and "list".
    WorkflowPtr peer;
    std::string event;
    std::string text;
    bool flag = false;
    std::vector<std::any> list;
    std::condition_variable gateChanged;
    // Open by default, so the hold action passes straight through unless a test has closed the
    // gate first.
    bool gateOpen = true;

    // Besides clearing the fields this opens the gate and wakes the waiters, so an action still
    // blocked in hold can end. The fixture's destructor relies on that before it destroys the
    // run-time.
    void reset() {
        std::lock_guard lock(mutex);
        values.clear();
        peer.reset();
        event.clear();
        text.clear();
        flag = false;
        list.clear();
        gateOpen = true;
        gateChanged.notify_all();
    }
    void setGate(bool open) {
        {
            std::lock_guard lock(mutex);
            gateOpen = open;
        }
        // Notifies after the lock is released, so a woken waiter does not run straight into a held
        // mutex.
        gateChanged.notify_all();
    }
    // Sets a field that events of other workflows may be reading.
    template <class T, class V>
    void set(T Probe::*member, V&& value) {
        std::lock_guard lock(mutex);
        this->*member = std::forward<V>(value);
    }
    // Nothing means that the key was not recorded, while an engaged result may still hold an empty
    // std::any, when the recorded expression gave no value. The tests tell these two cases apart.
    std::optional<std::any> value(const std::string& key) {
        std::lock_guard lock(mutex);
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
};

// One instance serves the whole process, because the run-time creates the functors itself and they
// need a fixed place to meet the test. Values would leak from test to test without the fixture's
// reset().
Probe& probe() {
    static Probe instance;
    return instance;
}

using Context = abstract_workflow::ExecutionContext<workflow::Traits>;
// Packs the argument types into the fusion vector that the base expects, so that a functor can
// list them plainly after its result type.
template <class Self, class R, class... Args>
using Functor = abstract_workflow::Functor<workflow::Traits, Self, boost::fusion::vector<Args...>, R>;

// record(key, value): keeps the value for the test.
class Record : public Functor<Record, void, std::string, std::any> {
public:
    static constexpr const char* kName = "record";
    // The names are the XML attributes or child elements, in the order of the call operator's
    // parameters.
    Record() : Functor({"key", "value"}) {}
    void operator()(Context&, const std::string& key, const std::any& value) const {
        std::lock_guard lock(probe().mutex);
        probe().values[key] = value;
    }
};

// One template serves each input field: the member pointer picks the field, and its type is the
// result type. The value is copied under the lock, so the action keeps what it read even if the
// test changes the field afterwards.
template <class T, T Probe::*member>
class Read : public Functor<Read<T, member>, T> {
public:
    static constexpr const char* kName = "probe";
    T operator()(Context&) const {
        std::lock_guard lock(probe().mutex);
        return probe().*member;
    }
};

// hold(): blocks its thread, and so its workflow's strand, until the gate opens.
class Hold : public Functor<Hold, void> {
public:
    static constexpr const char* kName = "hold";
    void operator()(Context&) const {
        std::unique_lock lock(probe().mutex);
        // Waiting gives up the mutex, so setGate() and the other probe actions can go on
        // meanwhile. The predicate covers both a gate that is already open and a spurious wake-up.
        probe().gateChanged.wait(lock, [] { return probe().gateOpen; });
    }
};

class Pause : public Functor<Pause, void, std::int64_t> {
public:
    static constexpr const char* kName = "pause";
    Pause() : Functor({"ms"}) {}
    void operator()(Context& context, std::int64_t ms) const {
        // Sleeps through the context's yield and not with a blocking call, in contrast to the hold
        // action.
        context.yield->sleepFor(std::chrono::milliseconds(ms));
    }
};

// Each event leads to one outcome. "ok" gives back the event's data, "bad" throws, "slow" lasts
// three seconds, "hold" waits for the probe's gate, and "finish" enters the final state. An event
// not listed here has no transition and is ignored.
const char* const kTarget = R"(<wf><document_data><title type="string" min_occurs="0"/></document_data>
<states initial="idle">
  <state id="idle"><on_enter/>
    <transition event="ok" target="idle"><action><event_data/></action></transition>
    <transition event="bad" target="idle"><action><throw message="target failed"/></action></transition>
    <transition event="slow" target="idle"><action><pause ms="i{3000}"/></action></transition>
    <transition event="hold" target="idle"><action><hold/></action></transition>
    <transition event="finish" target="end"/>
  </state>
  <state id="end" final="true"><on_enter/></state>
</states></wf>)";

// Sends "relay" on to the workflow whose id stands in its own internal flow state, and waits for
// the outcome. A test can therefore link instances into a ring just by setting that field.
const char* const kRelay = R"(<wf><document_data/>
<states initial="idle">
  <state id="idle"><on_enter/>
    <transition event="relay" target="idle"><action>
      <process_event id="relay"><workflow><get_workflow><id><internal_flow_state/></id></get_workflow></workflow>
      </process_event></action></transition>
  </state>
</states></wf>)";

// The key is also the suffix of the caller's "send_" event. Each callback records which branch
// ran, and the failure branch keeps the error's message as well.
const std::map<std::string, std::string> kCallbacks = {
    {"none", ""},
    {"processed", R"(<on_processed><record key="branch" value="processed"/></on_processed>)"},
    {"ignored", R"(<on_ignored><record key="branch" value="ignored"/></on_ignored>)"},
    {"failed", R"(<on_failed><sequence><record key="branch" value="failed"/>
       <record key="error"><value><last_error_message/></value></record></sequence></on_failed>)"},
};

// Builds a single workflow with one event per action under test, so a test picks the action by the
// event's name and its inputs through the probe.
std::string callerDefinition() {
    std::string transitions;
    // By default an event returns to "idle", so the same caller can take many events in a row and
    // is not saved by its state.
    auto add = [&](const std::string& event, const std::string& action, const char* target = "idle") {
        transitions += "<transition event=\"" + event + "\" target=\"" + target + "\"><action>" + action +
                       "</action></transition>\n";
    };
    // Wrapping process_event in a record keeps its result, which is how a test sees whether the
    // target's data came back.
    for (const auto& [name, callbacks] : kCallbacks)
        add("send_" + name,
            R"(<record key="result"><value><process_event id="@{peer_event}" workflow="@{peer}"
            data="payload">)" +
                callbacks + "</process_event></value></record>");
    add("send_all", R"(<record key="result"><value><process_event id="@{peer_event}" workflow="@{peer}"
        data="payload">)" +
                        kCallbacks.at("processed") + kCallbacks.at("ignored") + kCallbacks.at("failed") +
                        "</process_event></value></record>");
    // Waiting for an event on the workflow that is itself busy with this one could not end.
    add("self", R"(<process_event id="ok" workflow="@{current_workflow}"/>)");
    add("unbound", R"(<process_event id="ok"/>)");
    // "went_on" is recorded right after the enqueue, while "ticked" comes from the queued event
    // itself, so the two show separately that the sender went on and that the event ran.
    add("enqueue_self",
        R"(<sequence><enqueue_event id="tick"/><record key="went_on" value="yes"/></sequence>)");
    add("tick", R"(<record key="ticked" value="yes"/>)");
    add("enqueue_bad", R"(<sequence><enqueue_event id="bad" workflow="@{peer}"/>
        <record key="went_on" value="yes"/></sequence>)");
    add("create", R"(<record key="created"><value><create_workflow type="target" person_group="@{text}"/>
        </value></record>)");
    add("child", R"(<record key="created"><value><create_child_workflow type="target"/></value></record>)");
    add("create_unknown", R"(<create_workflow type="nowhere"/>)");
    add("get", R"(<record key="found"><value><get_workflow id="@{text}" is_need_reload="@{flag}"
        reload_for_types="@{list}"/></value></record>)");
    // Reads each property of the peer, then some of the caller's own. The id, type and state
    // readers are called without a workflow for that, so they must fall back to the current one.
    add("read", R"(<sequence>
        <record key="running"><value><workflow_running workflow="@{peer}"/></value></record>
        <record key="finished"><value><workflow_finished workflow="@{peer}"/></value></record>
        <record key="id"><value><workflow_id workflow="@{peer}"/></value></record>
        <record key="type"><value><workflow_type workflow="@{peer}"/></value></record>
        <record key="state"><value><workflow_state workflow="@{peer}"/></value></record>
        <record key="flow"><value><internal_flow_state workflow="@{peer}"/></value></record>
        <record key="own_running"><value><workflow_running workflow="@{current_workflow}"/></value></record>
        <record key="own_id"><value><workflow_id/></value></record>
        <record key="own_type"><value><workflow_type/></value></record>
        <record key="own_state"><value><workflow_state/></value></record></sequence>)");
    add("set_flow", R"(<set_internal_flow_state workflow="@{peer}" state="@{text}"/>)");
    // Without a state the flow state is cleared, not set to an empty text.
    add("clear_flow", R"(<set_internal_flow_state workflow="@{peer}"/>)");
    // Unlike the id, type and state readers, this one and the next have no default workflow and
    // must fail without one.
    add("running_of_nothing", R"(<workflow_running/>)");
    add("finished_of_nothing", R"(<workflow_finished/>)");
    add("unique", R"(<record key="unique"><value><unique_attachment_ids ids="@{list}"/></value></record>)");
    // The one event that ends in "stored", whose persist flag makes the run-time save the
    // workflow; the three messages should leave with that save.
    add("three_messages", R"(<sequence><history_message message="one"/><history_message message="two"/>
        <history_message message="three"/></sequence>)",
        "stored");
    add("message_to_peer", R"(<history_message workflow="@{peer}" message="for the peer"/>)");
    add("soap", R"(<soap_history_item message="soap" save_immediately="@{flag}">
        <http_response><netquery url="http://127.0.0.1:9/soap"/></http_response></soap_history_item>)");
    add("soap_of_nothing", R"(<soap_history_item message="soap"/>)");
    add("soap_info_text", R"(<soap_history_item_info soap_request_info="not a record"/>)");
    add("soap_info_of_nothing", R"(<soap_history_item_info message="info"/>)");
    // Caught, so that the history stays as the failing action left it.
    add("epgu",
        R"(<try_catch><try><epgu_status_history_item message="status" order_id="@{text}" event_type="SEND"
        status="OK" extra="@{peer_event}" epgu_workflow="@{peer}" save_immediately="@{flag}"/></try>
        <catch><record key="epgu_error"><value><last_error/></value></record></catch></try_catch>)");
    return R"(<wf><document_data/><states initial="idle"><state id="idle"><on_enter/>)" + transitions +
           R"(</state><state id="stored" persist="true"><on_enter/></state></states></wf>)";
}

using struct_reading::at;
using struct_reading::parse;
using struct_reading::text;

// Turns an error into a text that tests can compare, such as "workflow 21" for a category and its
// code, or "other: " and the message for the rest. The system_error branch has to stand first, as
// that type is a std::exception too. The pointer must not be null, because rethrowing a null one
// is undefined.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return std::string(e.code().category().name()) + " " + std::to_string(e.code().value());
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
}

class LifecycleActionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<PlatformStandin>(); }
    static void TearDownTestSuite() { standin_.reset(); }

    // The guard is made before the threads start, or run() could return for lack of work. The
    // functors are registered before the definitions that name them are loaded, and the run-time
    // starts after both.
    LifecycleActionsTest() : work_(io_.get_executor()) {
        standin_->reset();
        probe().reset();
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
        factory_ = std::make_shared<http::client::CurlRequestFactory>(io_);
        factory_->setBaseUrl(standin_->baseUrl());
        runtime_ = std::make_unique<WorkflowRuntime>(std::make_shared<EventBroadcast>());
        runtime_->registerFunctor<Record>("record");
        runtime_->registerFunctor<Read<WorkflowPtr, &Probe::peer>>("peer");
        runtime_->registerFunctor<Read<std::string, &Probe::event>>("peer_event");
        runtime_->registerFunctor<Read<std::string, &Probe::text>>("text");
        runtime_->registerFunctor<Read<bool, &Probe::flag>>("flag");
        runtime_->registerFunctor<Read<std::vector<std::any>, &Probe::list>>("list");
        runtime_->registerFunctor<Pause>("pause");
        runtime_->registerFunctor<Hold>("hold");
        const std::vector<std::pair<std::string, std::string>> definitions = {
            {"target", kTarget}, {"relay", kRelay}, {"caller", callerDefinition()}};
        for (const auto& [type, definition] : definitions) {
            // The temporary stream is closed at the end of this statement, so the file is complete
            // on disk when the next line loads it.
            std::ofstream(dir_ / (type + ".xml")) << definition;
            EXPECT_TRUE(runtime_->loadWorkflow(dir_ / (type + ".xml"))) << type;
        }
        runtime_->start();
        runtime_->setRequestFactory(factory_);
    }

    // Resetting the probe first lets go of its workflow and frees an action blocked in hold. The
    // run-time is then destroyed while the io threads still run; after that the guard goes, the
    // context stops and the threads are joined.
    ~LifecycleActionsTest() override {
        probe().reset();
        runtime_.reset();
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }

    std::future<EventProcessingResultInfo> post(const WorkflowPtr& workflow, const std::string& name,
                                                std::optional<boost::uuids::uuid> person = {}) {
        // The callback shares the promise, so it lives until the event ends even if the test has
        // given up on the future by then.
        auto done = std::make_shared<std::promise<EventProcessingResultInfo>>();
        workflow->processEvent({{person}, name, {}},
                               [done](EventProcessingResultInfo info) { done->set_value(std::move(info)); });
        return done->get_future();
    }

    // Posts an event and waits for its end. After 10 seconds it reports a test failure and returns
    // a failed outcome without an error, so that a hanging event does not hang the suite.
    EventProcessingResultInfo run(const WorkflowPtr& workflow, const std::string& name,
                                  std::optional<boost::uuids::uuid> person = {}) {
        auto future = post(workflow, name, person);
        if (future.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "event " << name << " did not end";
            return {EventProcessingStatus::Failed, {}, nullptr};
        }
        return future.get();
    }

    // Gives the error as describe() words it, or "did not fail", which equals none of the expected
    // texts. Checking the pointer here keeps a null one away from describe().
    std::string failure(const WorkflowPtr& workflow, const std::string& name) {
        auto outcome = run(workflow, name);
        if (outcome.status != EventProcessingStatus::Failed || !outcome.error) return "did not fail";
        return describe(outcome.error);
    }

    // Copies the entries inside withData(), so the caller can look at them without holding the
    // workflow's data.
    std::vector<HistoryItem> history(const WorkflowPtr& workflow) {
        std::vector<HistoryItem> items;
        workflow->withData([&](WorkflowData& data) { items = data.history; });
        return items;
    }

    // Takes a fresh snapshot with each call; whoever keeps references into it must keep the Struct
    // itself too.
    google::protobuf::Struct store() { return parse(standin_->workflowStore()); }

    // The event's completion comes just before its workflow lets go.
    static void waitIdle(const WorkflowPtr& workflow) {
        // Gives up silently after 30 seconds, so a test that depends on the idle state has to
        // check busy() itself.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (workflow->busy() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    }

    static inline std::unique_ptr<PlatformStandin> standin_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
    std::shared_ptr<http::client::CurlRequestFactory> factory_;
    ::nuvex::orvo::testing::TempDir dir_;
    std::unique_ptr<WorkflowRuntime> runtime_;
};

// These three are in the form that describe() gives: the error category's name, then its code. The
// first is for a workflow that was stopped, the second for an error thrown by the throw action.
const std::string kNotStarted = "abstract_workflow 7";
const std::string kThrown = "abstract_workflow 9";
const std::string kInvalidArgument = "workflow 21";

// Runs each outcome of the target against each set of callbacks. With no callbacks a failed target
// fails the caller too; as soon as one is given, the caller goes on, even if none matches the
// outcome. A matching callback runs, and the others do not.
TEST_F(LifecycleActionsTest, ProcessEventTakesTheBranchOfTheOutcome) {
    // The values index the array of names further down, so both must keep the same order.
    enum class Outcome { Processed, Ignored, Failed, Stopped };
    struct Expect {
        std::optional<std::string> branch;
        std::optional<std::string> callerError;  // the caller's event fails so
    };
    const Expect nothing{std::nullopt, std::nullopt};
    auto took = [](const char* branch) { return Expect{branch, std::nullopt}; };
    auto fails = [](const std::string& error) { return Expect{std::nullopt, error}; };
    // Rows: the target's outcome; columns: none, processed, ignored, failed, all.
    const std::vector<std::pair<Outcome, std::map<std::string, Expect>>> table = {
        {Outcome::Processed,
         {{"none", nothing},
          {"processed", took("processed")},
          {"ignored", nothing},
          {"failed", nothing},
          {"all", took("processed")}}},
        {Outcome::Ignored,
         {{"none", nothing},
          {"processed", nothing},
          {"ignored", took("ignored")},
          {"failed", nothing},
          {"all", took("ignored")}}},
        {Outcome::Failed,
         {{"none", fails(kThrown)},
          {"processed", nothing},
          {"ignored", nothing},
          {"failed", took("failed")},
          {"all", took("failed")}}},
        {Outcome::Stopped,
         {{"none", fails(kNotStarted)},
          {"processed", nothing},
          {"ignored", nothing},
          {"failed", took("failed")},
          {"all", took("failed")}}},
    };
    const char* names[] = {"processed", "ignored", "failed", "stopped"};
    for (const auto& [outcome, columns] : table) {
        for (const auto& [callbacks, expect] : columns) {
            SCOPED_TRACE(std::string(names[static_cast<int>(outcome)]) + " with callbacks " + callbacks);
            // Each cell starts from a clean probe, or a branch recorded by the cell before would
            // count for this one.
            probe().reset();
            auto target = runtime_->createWorkflow("target");
            auto caller = runtime_->createWorkflow("caller");
            {
                std::lock_guard lock(probe().mutex);
                probe().peer = target;
                // The target has no transition for "unknown", which makes it ignore the event. A
                // stopped target gets the ordinary "ok", so the failure there comes from the stop
                // alone.
                probe().event = outcome == Outcome::Processed ? "ok"
                                : outcome == Outcome::Ignored ? "unknown"
                                : outcome == Outcome::Failed  ? "bad"
                                                              : "ok";
            }
            std::future<EventProcessingResultInfo> sent;
            if (outcome == Outcome::Stopped) {
                // The target's strand is held, so the sent event is still queued
                // when the stop comes, and the target drops it unprocessed.
                probe().setGate(false);
                // Blocks the target's strand at the closed gate; the loop below waits until this
                // event has really begun.
                auto held = post(target, "hold");
                while (!target->busy()) std::this_thread::sleep_for(1ms);
                sent = post(caller, "send_" + callbacks);
                while (!caller->busy()) std::this_thread::sleep_for(1ms);
                std::this_thread::sleep_for(50ms);  // the caller hands the event over
                // The stop runs in a thread of its own because the held event can't end until this
                // thread opens the gate. The gate opens only once stopped() holds, so the queued
                // event cannot slip in before the stop takes effect.
                auto stopping = std::async(std::launch::async, [&] { target->stop(); });
                while (!target->stopped()) std::this_thread::sleep_for(1ms);
                probe().setGate(true);
                stopping.wait();
                held.wait();
            } else {
                sent = post(caller, "send_" + callbacks);
            }
            ASSERT_EQ(sent.wait_for(10s), std::future_status::ready);
            auto info = sent.get();
            if (expect.callerError) {
                ASSERT_EQ(info.status, EventProcessingStatus::Failed);
                EXPECT_EQ(describe(info.error), *expect.callerError);
                // The action was cut off by the error, so there is no recorded result to look at.
                continue;
            }
            ASSERT_EQ(info.status, EventProcessingStatus::Transitioned) << describe(info.error);
            auto branch = probe().value("branch");
            EXPECT_EQ(branch ? std::any_cast<std::string>(*branch) : "", expect.branch.value_or(""));
            // The record runs for each outcome that lets the caller go on, so the key exists even
            // when process_event gave no value; then the std::any in it is empty.
            auto result = probe().value("result");
            ASSERT_TRUE(result);
            if (outcome == Outcome::Processed)
                EXPECT_EQ(std::any_cast<std::string>(*result), "payload");
            else
                EXPECT_FALSE(result->has_value());
            auto error = probe().value("error");
            // The failure callback alone records the error message, and the message has to tell a
            // thrown error from a stopped target.
            if (expect.branch == "failed") {
                ASSERT_TRUE(error);
                EXPECT_NE(std::any_cast<std::string>(*error).find(
                              outcome == Outcome::Failed ? "target failed" : "workflow not started"),
                          std::string::npos)
                    << std::any_cast<std::string>(*error);
            } else {
                EXPECT_FALSE(error);
            }
        }
    }
}

TEST_F(LifecycleActionsTest, CallsThatCouldNeverEndFailAtOnce) {
    auto caller = runtime_->createWorkflow("caller");
    EXPECT_EQ(failure(caller, "self"), kInvalidArgument);
    EXPECT_EQ(failure(caller, "unbound"), kInvalidArgument);

    auto stopped = runtime_->createWorkflow("target");
    stopped->stop();
    // Plain writes will do here, as no event that reads the probe is under way.
    probe().peer = stopped;
    probe().event = "ok";
    EXPECT_EQ(failure(caller, "send_none"), kNotStarted);

    // Rings of two and three relays, each sending on to the next one's id.
    for (int size : {2, 3}) {
        SCOPED_TRACE(size);
        std::vector<WorkflowPtr> ring;
        for (int i = 0; i < size; ++i) ring.push_back(runtime_->createWorkflow("relay"));
        for (int i = 0; i < size; ++i) {
            // Each relay points to its successor and the last back to the first: with three, 0
            // sends to 1, 1 to 2, and 2 to 0.
            const auto next = text(ring[(i + 1) % size]->id());
            ring[i]->withData([&](WorkflowData& data) { data.internalFlowState = next; });
        }
        // The last relay would send to the first, which is still waiting, so that call is refused.
        // Having no callbacks, each relay fails with the same error in turn, until it reaches the
        // event posted here.
        EXPECT_EQ(failure(ring[0], "relay"), kInvalidArgument);
        for (const auto& relay : ring) {
            // The refusal must release the whole ring; a relay left waiting for another would stay
            // busy.
            waitIdle(relay);
            EXPECT_FALSE(relay->busy());
        }
    }
}

TEST_F(LifecycleActionsTest, EnqueuedEventsRunLaterAndTheirFailureStaysAway) {
    auto caller = runtime_->createWorkflow("caller");
    EXPECT_EQ(run(caller, "enqueue_self").status, EventProcessingStatus::Transitioned);
    EXPECT_TRUE(probe().value("went_on"));
    // Polls for up to 30 seconds, 3000 times 10 ms, since the queued event runs after the one that
    // run() waited for.
    for (int i = 0; i < 3000 && !probe().value("ticked"); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(probe().value("ticked"));

    auto target = runtime_->createWorkflow("target");
    probe().peer = target;
    EXPECT_EQ(run(caller, "enqueue_bad").status, EventProcessingStatus::Transitioned);
    // A thrown error ends the target's life, so alive() turning false is the sign that the queued
    // event has run and failed.
    for (int i = 0; i < 3000 && target->alive(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(target->alive());  // it failed, after the caller had gone on

    target->stop();
    // A workflow already stopped takes no events, and that the sender does learn at once, unlike a
    // failure during the event.
    EXPECT_EQ(failure(caller, "enqueue_bad"), kNotStarted);
}

// The person who sent the event becomes creator and owner. The group counts when there is no
// person: with both given, the person wins and the group stays unset.
TEST_F(LifecycleActionsTest, CreatedWorkflowsBelongToThePersonOrTheGroup) {
    const auto person = boost::uuids::random_generator()();
    const auto group = boost::uuids::random_generator()();
    struct Row {
        bool withPerson;
        bool withGroup;
        bool ownedByPerson;
        bool inGroup;
    };
    for (const auto& row : {Row{false, false, false, false}, Row{true, false, true, false},
                            Row{true, true, true, false}, Row{false, true, false, true}}) {
        SCOPED_TRACE(std::to_string(row.withPerson) + std::to_string(row.withGroup));
        probe().reset();
        probe().text = row.withGroup ? text(group) : "";
        auto caller = runtime_->createWorkflow("caller");
        auto outcome = run(caller, "create", row.withPerson ? std::optional(person) : std::nullopt);
        ASSERT_EQ(outcome.status, EventProcessingStatus::Transitioned) << describe(outcome.error);
        auto created = std::any_cast<WorkflowPtr>(*probe().value("created"));
        EXPECT_EQ(created->chart()->type, "target");
        // A created workflow is also entered among the run-time's workflows, under its id.
        EXPECT_EQ(runtime_->workflows().count(created->id()), 1u);
        created->withData([&](WorkflowData& data) {
            EXPECT_EQ(data.creatorId, row.ownedByPerson ? std::optional(person) : std::nullopt);
            EXPECT_EQ(data.ownerId, row.ownedByPerson ? std::optional(person) : std::nullopt);
            EXPECT_EQ(data.personGroupId, row.inGroup ? std::optional(group) : std::nullopt);
            EXPECT_FALSE(data.parent);
        });
    }

    // A child carries its parent's three, absent ones as absent.
    auto parent = runtime_->createWorkflow("caller");
    // The owner is left unset on purpose for the check: the child must show it as absent and not
    // fill it from the creator.
    parent->withData([&](WorkflowData& data) {
        data.creatorId = person;
        data.personGroupId = group;
    });
    ASSERT_EQ(run(parent, "child").status, EventProcessingStatus::Transitioned);
    auto child = std::any_cast<WorkflowPtr>(*probe().value("created"));
    child->withData([&](WorkflowData& data) {
        EXPECT_EQ(data.parent, parent);
        EXPECT_EQ(data.creatorId, person);
        EXPECT_EQ(data.ownerId, std::nullopt);
        EXPECT_EQ(data.personGroupId, group);
    });

    EXPECT_EQ(failure(parent, "create_unknown"), "abstract_workflow 6");
}

TEST_F(LifecycleActionsTest, GetWorkflowFindsReloadsAndLoads) {
    auto caller = runtime_->createWorkflow("caller");
    // The platform's copy has the title "stored", and a workflow created in memory has no title,
    // so the title tells which of the two a lookup gave.
    auto storedView = [](const boost::uuids::uuid& id) {
        return R"({"views": [{"workflow": {"id": ")" + text(id) +
               R"(", "type": "target", "state": "idle"}, "document": {"data": {"title": "stored"}}}]})";
    };
    auto title = [](const WorkflowPtr& workflow) {
        std::string json;
        workflow->withData([&](WorkflowData& data) { json = data.document->data.saveJson(nullptr); });
        return json.find("stored") != std::string::npos ? "stored" : "memory";
    };
    struct Row {
        const char* name;
        bool flag;
        std::vector<std::string> types;
        const char* title;
    };
    const Row rows[] = {
        {"no reload", false, {}, "memory"},
        {"reload asked", true, {}, "stored"},
        {"its type listed", false, {"other", "target"}, "stored"},
        {"its type not listed", true, {"other"}, "memory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto target = runtime_->createWorkflow("target");
        // The platform has a copy in each row, so "memory" in the result means that no reload took
        // place, not that there was nothing to load.
        standin_->configureWorkflowStore(storedView(target->id()));
        probe().text = text(target->id());
        probe().flag = row.flag;
        probe().list.assign(row.types.begin(), row.types.end());
        ASSERT_EQ(run(caller, "get").status, EventProcessingStatus::Transitioned);
        auto found = std::any_cast<WorkflowPtr>(*probe().value("found"));
        // A reload puts the stored data into the existing instance, and pointers held elsewhere
        // stay good.
        EXPECT_EQ(found, target);
        EXPECT_STREQ(title(found), row.title);
    }

    // A dead instance is dropped and the platform's copy comes in its place.
    auto dead = runtime_->createWorkflow("target");
    standin_->configureWorkflowStore(storedView(dead->id()));
    // The failed event leaves this instance dead though still known by its id, the case in which
    // the lookup must replace it with a new one.
    EXPECT_EQ(run(dead, "bad").status, EventProcessingStatus::Failed);
    probe().text = text(dead->id());
    probe().flag = false;
    probe().list.clear();
    ASSERT_EQ(run(caller, "get").status, EventProcessingStatus::Transitioned);
    auto loaded = std::any_cast<WorkflowPtr>(*probe().value("found"));
    EXPECT_NE(loaded, dead);
    EXPECT_TRUE(loaded->alive());
    EXPECT_STREQ(title(loaded), "stored");

    // Unknown to the platform: "workflow not found"; a platform that fails
    // is no missing workflow, and a list element that is no text is refused.
    probe().text = text(boost::uuids::random_generator()());
    // No view is configured for this random id, so the platform has nothing to give.
    EXPECT_EQ(failure(caller, "get"), "workflow 17");
    const auto down = boost::uuids::random_generator()();
    standin_->configureWorkflowStore(R"({"view_errors": {")" + text(down) +
                                     R"(": {"code": 5, "category": "service.data"}}})");
    probe().text = text(down);
    // The platform's own category and code come through unchanged, so a caller can tell an outage
    // from a missing workflow.
    EXPECT_EQ(failure(caller, "get"), "service.data 5");
    probe().text = text(loaded->id());
    // An int among the type names; the error is no system_error, and so just the "other: " prefix
    // is compared.
    probe().list = {std::any(7)};
    EXPECT_EQ(failure(caller, "get").rfind("other: ", 0), 0u);
}

// More loads wait at once than the run-time has threads: each suspends its
// caller, so an event of another workflow still runs at once.
TEST_F(LifecycleActionsTest, LoadsSuspendTheirCallerOnly) {
    constexpr int kLoads = 14;
    std::string views, delays;
    std::vector<boost::uuids::uuid> ids;
    for (int i = 0; i < kLoads; ++i) {
        ids.push_back(boost::uuids::random_generator()());
        views += std::string(i ? "," : "") + R"({"workflow": {"id": ")" + text(ids.back()) +
                 R"(", "type": "target", "state": "idle"}})";
        // Long enough that every load still waits when the other event is
        // done, however slowly a busy machine starts them.
        delays += std::string(i ? "," : "") + "\"" + text(ids.back()) + "\": 8000";
    }
    standin_->configureWorkflowStore(R"({"views": [)" + views + R"(], "view_delay_ms": {)" + delays + "}}");
    std::vector<std::future<EventProcessingResultInfo>> loads;
    std::vector<WorkflowPtr> callers;
    for (const auto& id : ids) {
        // Earlier callers may be reading the probe at this moment, so the write has to go through
        // the locking setter.
        probe().set(&Probe::text, text(id));
        callers.push_back(runtime_->createWorkflow("caller"));
        loads.push_back(post(callers.back(), "get"));
        // The event reads its id before the next one is set.
        while (!callers.back()->busy()) std::this_thread::sleep_for(1ms);
        // Busy shows that the event has begun, not that it has read the id; the short wait gives
        // it time for that.
        std::this_thread::sleep_for(20ms);
    }
    auto other = runtime_->createWorkflow("caller");
    probe().set(&Probe::list, std::vector<std::any>{std::string("a")});
    EXPECT_EQ(run(other, "unique").status, EventProcessingStatus::Transitioned);
    // Had the event waited for a thread that a load holds, that load would be over.
    for (auto& load : loads) EXPECT_EQ(load.wait_for(0s), std::future_status::timeout);
    for (auto& load : loads) {
        // The loads began together and wait for 8 seconds each, so 60 seconds is ample unless they
        // run one after another.
        ASSERT_EQ(load.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(load.get().status, EventProcessingStatus::Transitioned);
    }
}

TEST_F(LifecycleActionsTest, HistorySavedAtOnceSuspendsItsCallerOnly) {
    // More saves than the run-time has threads, each answered long after
    // another event could be done.
    constexpr int kSaves = 14;
    standin_->configureWorkflowStore(R"({"epgu_delay_ms": 8000})");
    probe().text = "1";
    // Asks for the entry to be saved at once, which makes the action wait for the platform's
    // delayed answer.
    probe().flag = true;
    std::vector<std::future<EventProcessingResultInfo>> saves;
    std::vector<WorkflowPtr> callers;
    for (int i = 0; i < kSaves; ++i) {
        callers.push_back(runtime_->createWorkflow("caller"));
        saves.push_back(post(callers.back(), "epgu"));
    }
    const auto sent = [&] { return at(store(), "epgu_posts").number_value(); };
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (sent() < kSaves && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    // Each save is on its way: had it held a thread, only as many as the
    // run-time has would be.
    ASSERT_EQ(sent(), kSaves);
    auto other = runtime_->createWorkflow("caller");
    probe().set(&Probe::list, std::vector<std::any>{std::string("a")});
    EXPECT_EQ(run(other, "unique").status, EventProcessingStatus::Transitioned);
    for (auto& save : saves) EXPECT_EQ(save.wait_for(0s), std::future_status::timeout);
    for (std::size_t i = 0; i < saves.size(); ++i) {
        ASSERT_EQ(saves[i].wait_for(60s), std::future_status::ready);
        EXPECT_EQ(saves[i].get().status, EventProcessingStatus::Transitioned);
        // The epgu event catches its own errors and would report a transition even for a failed
        // save, so the recorded error has to be checked too.
        EXPECT_FALSE(probe().value("epgu_error"));
        // A saved entry has left the history, or the next save would send it a second time.
        EXPECT_TRUE(history(callers[i]).empty());
    }
    EXPECT_EQ(at(store(), "epgu").list_value().values_size(), kSaves);
}

TEST_F(LifecycleActionsTest, ReadersDescribeAWorkflowBusyElsewhere) {
    auto target = runtime_->createWorkflow("target");
    target->withData([](WorkflowData& data) { data.internalFlowState = "checking"; });
    auto caller = runtime_->createWorkflow("caller");
    probe().peer = target;
    // Keeps the stop further down short: without it that call could wait for the three-second
    // pause of the "slow" event.
    target->setStopGracePeriod(10ms);
    auto slow = post(target, "slow");
    while (!target->busy()) std::this_thread::sleep_for(1ms);
    // The target is in the middle of its event here, so the readers must not wait for its strand.
    ASSERT_EQ(run(caller, "read").status, EventProcessingStatus::Transitioned);
    auto value = [](const char* key) { return *probe().value(key); };
    EXPECT_TRUE(std::any_cast<bool>(value("running")));
    EXPECT_FALSE(std::any_cast<bool>(value("finished")));
    EXPECT_EQ(std::any_cast<boost::uuids::uuid>(value("id")), target->id());
    EXPECT_EQ(std::any_cast<std::string>(value("type")), "target");
    EXPECT_EQ(std::any_cast<std::string>(value("state")), "idle");
    EXPECT_EQ(std::any_cast<std::string>(value("flow")), "checking");
    EXPECT_TRUE(std::any_cast<bool>(value("own_running")));
    EXPECT_EQ(std::any_cast<boost::uuids::uuid>(value("own_id")), caller->id());
    EXPECT_EQ(std::any_cast<std::string>(value("own_type")), "caller");
    EXPECT_EQ(std::any_cast<std::string>(value("own_state")), "idle");
    target->stop();
    // Waits until the interrupted event has reported its end, before the test moves on to another
    // target.
    slow.wait();

    auto finished = runtime_->createWorkflow("target");
    ASSERT_EQ(run(finished, "finish").status, EventProcessingStatus::Transitioned);
    // The outcome arrives shortly before the workflow lets go, and the readers below should meet
    // it at rest.
    waitIdle(finished);
    probe().peer = finished;
    ASSERT_EQ(run(caller, "read").status, EventProcessingStatus::Transitioned);
    EXPECT_FALSE(std::any_cast<bool>(value("running")));
    EXPECT_TRUE(std::any_cast<bool>(value("finished")));
    // An absent flow state reads as an empty text, not as an error.
    EXPECT_EQ(std::any_cast<std::string>(value("flow")), "");

    probe().text = "approved";
    // The flow state can be changed from outside even when the workflow has finished.
    ASSERT_EQ(run(caller, "set_flow").status, EventProcessingStatus::Transitioned);
    finished->withData([](WorkflowData& data) { EXPECT_EQ(data.internalFlowState, "approved"); });
    ASSERT_EQ(run(caller, "clear_flow").status, EventProcessingStatus::Transitioned);
    finished->withData([](WorkflowData& data) { EXPECT_EQ(data.internalFlowState, std::nullopt); });

    EXPECT_EQ(failure(caller, "running_of_nothing"), kInvalidArgument);
    EXPECT_EQ(failure(caller, "finished_of_nothing"), kInvalidArgument);

    probe().list = {std::string("x.pdf"), std::string("x.pdf"), std::string("x_1.pdf")};
    ASSERT_EQ(run(caller, "unique").status, EventProcessingStatus::Transitioned);
    std::vector<std::string> names;
    for (const auto& name : std::any_cast<std::vector<std::any>>(value("unique")))
        names.push_back(std::any_cast<std::string>(name));
    // Both uses of "x.pdf" get a number, and 1 is taken by the third name, so they become 2 and 3.
    // The name that occurs once stays as it is, and the order is kept.
    EXPECT_EQ(names, (std::vector<std::string>{"x_2.pdf", "x_3.pdf", "x_1.pdf"}));
    probe().list = {std::string("a"), std::any(1)};
    EXPECT_EQ(failure(caller, "unique").rfind("other: ", 0), 0u);
}

TEST_F(LifecycleActionsTest, HistoryLeavesWithSavesAndHooks) {
    const auto person = boost::uuids::random_generator()();
    auto caller = runtime_->createWorkflow("caller");
    auto peer = runtime_->createWorkflow("target");
    probe().peer = peer;
    ASSERT_EQ(run(caller, "message_to_peer", person).status, EventProcessingStatus::Transitioned);
    auto items = history(peer);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].message, "for the peer");
    // The entry lies in the peer's history, yet its actor is the person who sent the caller's
    // event.
    EXPECT_EQ(items[0].actor, person);
    EXPECT_TRUE(items[0].plain());
    EXPECT_TRUE(history(caller).empty());

    // A SOAP entry is dropped by the hook it asks for; without one it waits.
    probe().flag = false;
    ASSERT_EQ(run(caller, "soap").status, EventProcessingStatus::Transitioned);
    items = history(caller);
    ASSERT_EQ(items.size(), 1u);
    // Points into the local copy, so it must not be used after `items` is assigned again.
    const auto* exchange = std::get_if<HistoryItem::SoapExchange>(&items[0].payload);
    ASSERT_TRUE(exchange);
    EXPECT_EQ(exchange->url, "http://127.0.0.1:9/soap");
    // The failed query still leaves a record, with its address and 500 as the response code.
    EXPECT_EQ(exchange->responseCode, 500);
    probe().flag = true;
    ASSERT_EQ(run(caller, "soap").status, EventProcessingStatus::Transitioned);
    // The second run empties the history altogether, including the entry left waiting by the first
    // run.
    EXPECT_TRUE(history(caller).empty());
    EXPECT_EQ(at(store(), "epgu_posts").number_value(), 0);

    for (const char* event : {"soap_of_nothing", "soap_info_of_nothing"})
        EXPECT_EQ(failure(caller, event), kInvalidArgument) << event;
    // A text in place of the request record is a type mismatch, reported by the workflow engine's
    // own error category and not as an invalid argument.
    EXPECT_EQ(failure(caller, "soap_info_text"), "abstract_workflow 1");
    EXPECT_TRUE(history(caller).empty());

    // Three messages leave with the save, in order.
    ASSERT_EQ(run(caller, "three_messages").status, EventProcessingStatus::Transitioned);
    // Kept in a variable because `saved` is a reference into it; a temporary would be gone by the
    // next line.
    const auto stored = store();
    const auto& saved = at(at(stored, "history").struct_value(), text(caller->id())).list_value();
    ASSERT_EQ(saved.values_size(), 3);
    EXPECT_EQ(saved.values(0).string_value(), "one");
    EXPECT_EQ(saved.values(1).string_value(), "two");
    EXPECT_EQ(saved.values(2).string_value(), "three");
    EXPECT_TRUE(history(caller).empty());
}

TEST_F(LifecycleActionsTest, EpguStatusEntriesReachThePlatformAsWritten) {
    const auto epguWorkflow = runtime_->createWorkflow("target");
    struct Row {
        const char* name;
        std::string orderId;
        std::string extra;
        bool withWorkflow;
        std::optional<std::string> error;  // nothing is added then
        std::string sentOrder;
        std::optional<std::string> sentExtra;  // as JSON
    };
    // An extra of "{}" counts as none and is left out, while "{ }" with a blank is parsed and sent
    // as an empty object. The order number must be a whole number and goes out as text, so that
    // the largest 64-bit value keeps its digits, which a JSON number held as a double would lose.
    const Row rows[] = {
        {"plain", "42", "", false, {}, "42", {}},
        {"negative with a workflow", "-5", "{}", true, {}, "-5", {}},
        {"braces with a blank", "7", "{ }", false, {}, "7", "{}"},
        {"an object",
         "9223372036854775807",
         R"({"a": {"b": [1, "x"]}})",
         false,
         {},
         "9223372036854775807",
         R"({"a":{"b":[1,"x"]}})"},
        {"an array", "1", "[1]", false, kInvalidArgument, "", {}},
        {"no JSON", "1", "{oops", false, kInvalidArgument, "", {}},
        {"a letter in the number", "12a", "", false, "other", "", {}},
        {"no number", "", "", false, "other", "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        standin_->reset();
        auto caller = runtime_->createWorkflow("caller");
        probe().text = row.orderId;
        probe().event = row.extra;
        probe().peer = row.withWorkflow ? epguWorkflow : nullptr;
        probe().flag = true;
        const auto person = boost::uuids::random_generator()();
        auto outcome = run(caller, "epgu", person);
        // Even the faulty rows end in a transition, since the definition catches the error and
        // records it.
        ASSERT_EQ(outcome.status, EventProcessingStatus::Transitioned) << describe(outcome.error);
        const auto posted = at(store(), "epgu").list_value();
        const auto error = probe().value("epgu_error");
        if (row.error) {
            ASSERT_TRUE(error);
            // Compares just as many characters as the row gives: "other" stands for an error of
            // another type with whatever message.
            EXPECT_EQ(describe(std::any_cast<std::exception_ptr>(*error)).substr(0, row.error->size()),
                      *row.error);
            EXPECT_EQ(posted.values_size(), 0);
            EXPECT_TRUE(history(caller).empty());
            // Removes the recorded error, which the next row would otherwise find and take for its
            // own.
            probe().reset();
            continue;
        }
        EXPECT_FALSE(error);
        EXPECT_TRUE(history(caller).empty());
        ASSERT_EQ(posted.values_size(), 1);
        const auto& entry = posted.values(0).struct_value();
        EXPECT_EQ(at(entry, "message").string_value(), "status");
        EXPECT_EQ(at(entry, "workflow_id").string_value(), text(caller->id()));
        EXPECT_EQ(at(entry, "order_id").string_value(), row.sentOrder);
        EXPECT_EQ(at(entry, "event_type").string_value(), "SEND");
        EXPECT_EQ(at(entry, "status").string_value(), "OK");
        EXPECT_EQ(entry.fields().count("extra"), row.sentExtra ? 1u : 0u);
        if (row.sentExtra) {
            std::string json;
            ASSERT_TRUE(
                google::protobuf::util::MessageToJsonString(at(entry, "extra").struct_value(), &json).ok());
            // Compared as compact JSON, so the nested array and its mixed types have to survive
            // the way through the Struct.
            EXPECT_EQ(json, *row.sentExtra);
        }
        EXPECT_EQ(at(entry, "epgu_workflow_id").string_value(),
                  row.withWorkflow ? text(epguWorkflow->id()) : "");
        // Five fields are sent each time: message, workflow_id, order_id, event_type and status.
        // The extra and the other workflow's id add one each, so a field sent empty instead of
        // left out would show here.
        EXPECT_EQ(entry.fields().size(), 5u + (row.sentExtra ? 1 : 0) + (row.withWorkflow ? 1 : 0));
    }

    // Saved later: the entry waits in the history, with its actor.
    standin_->reset();
    auto caller = runtime_->createWorkflow("caller");
    const auto person = boost::uuids::random_generator()();
    probe().text = "3";
    probe().event = "";
    probe().peer = nullptr;
    // Without the immediate save the entry has to wait in the history, and nothing may be posted.
    probe().flag = false;
    ASSERT_EQ(run(caller, "epgu", person).status, EventProcessingStatus::Transitioned);
    auto items = history(caller);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].epguStatus());
    // In the history the order number is held as an integer, already converted from the text "3".
    EXPECT_EQ(items[0].epguStatus()->orderId, 3);
    EXPECT_EQ(items[0].actor, person);
    EXPECT_EQ(at(store(), "epgu_posts").number_value(), 0);
}

}  // namespace
}  // namespace nuvex::orvo::client::core

/*
 * Runs small XML charts on a TestRuntime and checks what events leave behind: the state, the trace
 * text, the notifications, the error and the run-time's persist and load counters. Events are
 * processed on the run-time's threads, so a test posts one and then waits on a future before it
 * judges the outcome. The fixture registers the shared chart and starts the run-time; a test that
 * needs another flow adds its own chart first and then creates an instance from it by name. Where
 * a stop must land inside a sleeping event, the test first waits for TransitionStarted.
 */
#include "test_runtime.h"

#include "abstract_workflow/runtime.h"
#include "testing/error_matchers.h"
#include "testing/log_capture.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/asio/post.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace nuvex::orvo::abstract_workflow::test {
namespace {

using namespace std::chrono_literals;
using ::nuvex::orvo::testing::ThrowsError;
using ::testing::HasSubstr;

// One "go" from s covers several rules: the first "go" transition is refused by its false
// condition, the second is taken, and t moves on to u by its event-less transition. Only u is
// marked persist, so it is the state that a reload comes back to. The "never" traces in e and g
// would show up if an on_error target ran its on_enter. Changing a trace text or a transition here
// changes the expected values of many tests below.
const char* const kChart = R"(<wf><document_data/><states initial="s">
  <state id="s"><on_enter/><on_exit><trace text="exit s"/></on_exit>
    <transition event="go" target="t"><condition><truth value="false"/></condition><action><trace text="no"/></action></transition>
    <transition event="go" target="t"><condition><truth value="true"/></condition><action><trace text="action"/></action></transition>
  </state>
  <state id="t"><on_enter><trace text="enter t"/></on_enter><transition target="u"/></state>
  <state id="u" persist="true"><on_enter><trace text="enter u"/></on_enter>
    <transition event="bad" target="v"><action><trace text="to v"/></action></transition>
    <transition event="err" target="v" on_error="e"><action><fail/></action></transition>
    <transition event="err2" target="v" on_error="g"><action><fail/></action></transition>
    <transition event="pick" custom="true"><next_state><pick state="nowhere"/></next_state></transition>
    <transition event="jump" custom="true"><next_state><pick state="f"/></next_state></transition>
    <transition event="nap" target="f"><action><sleep ms="150"/></action></transition>
  </state>
  <state id="v"><on_enter><fail code="4" text="v"/></on_enter></state>
  <state id="e"><on_enter><trace text="never"/></on_enter><transition target="f"/></state>
  <state id="f"><on_enter><trace text="enter f"/></on_enter></state>
  <state id="g"><on_enter><trace text="never"/></on_enter></state>
</states></wf>)";

// GoogleTest builds a new fixture for each test, so charts, instances and counters do not carry
// over from one test to the next.
class WorkflowTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_.addChart("flow", kChart);
        runtime_.start();
    }

    static EventInput<Traits> event(const std::string& name, std::any value = {}) {
        return EventInput<Traits>{{}, name, std::move(value)};
    }

    // Blocks the calling thread until the event's callback has delivered its result, so call it
    // from the test thread. The callback refers to the local promise; after a 5 s timeout the
    // expectation is recorded as failed, but get() still waits, which keeps the promise alive for
    // a late callback.
    static EventProcessingResultInfo run(Flow& workflow, const std::string& name) {
        std::promise<EventProcessingResultInfo> promise;
        auto future = promise.get_future();
        workflow.processEvent(event(name),
                              [&](EventProcessingResultInfo info) { promise.set_value(std::move(info)); });
        EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
        return future.get();
    }

    // Copies the joined trace out through the reference capture, which relies on withData having
    // called back before it returns. An instance that has traced nothing gives an empty string.
    static std::string trace(Flow& workflow) {
        std::string text;
        workflow.withData([&](Data& data) { text = boost::algorithm::join(data.trace, ","); });
        return text;
    }

    // Outlives the locals of the test body, so the instances a test holds are let go before the
    // run-time is destroyed.
    TestRuntime runtime_;
};

// One instance's life: the events are sent in order, and the other fields describe the outcome.
// The trace and the persisted count add up over all the row's events, while status and
// lastNotifications belong to the last event alone.
struct SemanticsRow {
    std::vector<std::string> events;
    std::string state;
    EventProcessingStatus status;
    std::string trace;
    int persisted;
    bool alive;
    std::vector<Notification> lastNotifications;
};

TEST_F(WorkflowTest, TransitionSemantics) {
    using N = Notification;
    using S = EventProcessingStatus;
    // The order is part of the expectation: the transition's action runs before the source state's
    // on_exit, and the target's on_enter comes last. State t adds nothing between "enter t" and
    // "enter u", as its transition has no action and it has no on_exit.
    const std::string entered = "action,exit s,enter t,enter u";
    // Each state change in a chain brings its own pair of notifications, hence four for "go" (s to
    // t, t to u). With "err2" the state moves to g and StateChanged is sent, yet the status is
    // NoTransition, since g has no event-less transition to follow. With "pick" the target cannot
    // be resolved, so TransitionFailed comes without a TransitionStarted before it. The persisted
    // count stays 1 after "jump" because f is not a persist state.
    const SemanticsRow rows[] = {
        {{"none"}, "s", S::NoTransition, "", 0, true, {}},
        {{"go"},
         "u",
         S::Transitioned,
         entered,
         1,
         true,
         {N::TransitionStarted, N::StateChanged, N::TransitionStarted, N::StateChanged}},
        {{"go", "bad"},
         "u",
         S::Failed,
         entered + ",to v",
         1,
         false,
         {N::TransitionStarted, N::TransitionFailed}},
        // on_error skips the error state's on_enter, then follows its event-less transition.
        {{"go", "err"},
         "f",
         S::Transitioned,
         entered + ",enter f",
         1,
         true,
         {N::TransitionStarted, N::StateChanged, N::TransitionStarted, N::StateChanged}},
        {{"go", "err2"}, "g", S::NoTransition, entered, 1, true, {N::TransitionStarted, N::StateChanged}},
        {{"go", "pick"}, "u", S::Failed, entered, 1, false, {N::TransitionFailed}},
        {{"go", "jump"},
         "f",
         S::Transitioned,
         entered + ",enter f",
         1,
         true,
         {N::TransitionStarted, N::StateChanged}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(boost::algorithm::join(row.events, " "));
        // The rows share one run-time and so one counter; the difference taken below isolates this
        // row's share.
        const int persistedBefore = runtime_.persistCount;
        auto workflow = runtime_.createWorkflow("flow");
        EventProcessingResultInfo info;
        std::vector<Notification> notifications;
        for (const auto& name : row.events) {
            // Leaves just the last event's notifications: for "go", "bad" the four from "go" are
            // dropped and two remain.
            notifications.clear();
            auto connection =
                workflow->notification().connect([&](Notification n, std::optional<YieldContext> yield) {
                    // Notifications raised during an event come with the coroutine's yield
                    // context, so a handler is able to suspend.
                    EXPECT_TRUE(yield.has_value());
                    notifications.push_back(n);
                });
            info = run(*workflow, name);
            // A plain signals2 connection stays connected when its variable goes out of scope.
            // Without this line the next event of the row would be recorded twice, and the handler
            // would outlive the vector it refers to.
            connection.disconnect();
        }
        EXPECT_EQ(workflow->currentState()->id, row.state);
        EXPECT_EQ(info.status, row.status);
        EXPECT_EQ(info.error != nullptr, row.status == S::Failed);
        EXPECT_EQ(trace(*workflow), row.trace);
        EXPECT_EQ(runtime_.persistCount - persistedBefore, row.persisted);
        EXPECT_EQ(workflow->alive(), row.alive);
        EXPECT_EQ(notifications, row.lastNotifications);
    }
}

TEST_F(WorkflowTest, FailuresCarryTheirErrors) {
    auto workflow = runtime_.createWorkflow("flow");
    run(*workflow, "go");
    auto info = run(*workflow, "pick");
    // The callback form does not throw for a failed event; the exception travels in info.error,
    // and lastError() below keeps it on the instance as well.
    EXPECT_THAT(
        [&] { std::rethrow_exception(info.error); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidChartFormat));
    try {
        std::rethrow_exception(workflow->lastError());
    } catch (const Exception& e) {
        EXPECT_EQ(*specificErrorMessage(e), "invalid target state nowhere");
    }
    // A failing on_enter: the action ran, the state stays, the instance is
    // no longer alive and the next lookup goes to storage.
    auto other = runtime_.createWorkflow("flow");
    run(*other, "go");
    info = run(*other, "bad");
    EXPECT_EQ(info.status, EventProcessingStatus::Failed);
    EXPECT_TRUE(other->lastError());
    EXPECT_FALSE(other->alive());
    const int loads = runtime_.loadCount;
    auto reloaded = runtime_.getWorkflow(other->id(), false);
    ASSERT_TRUE(reloaded);
    // The run-time does not hand out the failed object again but builds a second one from storage,
    // which the load counter confirms.
    EXPECT_NE(reloaded, other);
    EXPECT_EQ(runtime_.loadCount, loads + 1);
    EXPECT_EQ(reloaded->currentState()->id, "u");  // as persisted
    // Of the two objects with this id, the old one no longer takes events.
    EXPECT_TRUE(other->stopped());
}

TEST_F(WorkflowTest, ProcessEventAsyncReportsValueAndFailure) {
    auto workflow = runtime_.createWorkflow("flow");
    auto result = workflow->processEventAsync(event("go")).get();
    EXPECT_EQ(result.status, EventProcessingStatus::Transitioned);
    // "go" runs four traces; the result holds the text of the last one, "enter u".
    EXPECT_EQ(std::any_cast<std::string>(result.result), "enter u");
    // A failure comes out of the future form as an exception, where the callback form reports the
    // status Failed.
    EXPECT_THAT(
        [&] { workflow->processEventAsync(event("bad")).get(); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidChartFormat));
}

TEST_F(WorkflowTest, NotRunningInstancesRefuseEvents) {
    auto chart = runtime_.findChart("flow");
    // Built directly instead of through createWorkflow, so it belongs to no run-time. Both
    // processEvent and runtime() must refuse with WorkflowNotStarted.
    auto unbound = std::make_shared<Flow>(chart, boost::uuids::uuid{});
    EXPECT_THAT(
        [&] { unbound->processEvent(event("go"), {}); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::WorkflowNotStarted));
    EXPECT_THAT([&] { unbound->runtime(); }, ThrowsError(abstract_workflow::errorCategory(),
                                                         abstract_workflow::Error::WorkflowNotStarted));
    auto workflow = runtime_.createWorkflow("flow");
    workflow->stop();
    EXPECT_THAT(
        [&] { workflow->processEvent(event("go"), {}); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::WorkflowNotStarted));
    EXPECT_THAT(
        [&] { runtime_.createWorkflow("other"); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::UnknownWorkflowType));
    // The instance is already stopped here, and withData still gets as far as calling the function
    // it was given; an empty std::function then throws.
    EXPECT_THROW(workflow->withData({}), std::bad_function_call);
}

// processEvent posts: called on one of the run-time's threads, from a plain
// handler or from inside another instance's event, it returns before the
// event starts, so that a short event's callback never runs inside the
// caller's locks or before the caller has gone on. Each case on an instance
// of its own whose strand is idle, where a start in place would show.
TEST_F(WorkflowTest, EventsPostedFromRunTimeThreadsStartAfterTheCallReturns) {
    // Nothing in it suspends: started in place, the event would run to its
    // callback before processEvent returned.
    runtime_.addChart("short", R"(<wf><states initial="a">
  <state id="a"><on_enter/><transition event="go" target="b"/></state>
  <state id="b"><on_enter/></state></states></wf>)");
    // One posted event and what its callback saw. The callback keeps a reference to it, so it has
    // to stay in place until done is set; ranInside is atomic because the callback may run on
    // another thread.
    struct Call {
        std::shared_ptr<Flow> target;
        std::atomic<bool> ranInside{false};
        std::promise<void> done{};
    };
    // The call that this thread is inside of, if any.
    static thread_local Call* tPosting = nullptr;
    // Marks this thread for the length of the processEvent call. A callback run in place finds
    // tPosting equal to its own call and sets ranInside; one run on another thread sees that
    // thread's own tPosting, and one run later on this thread sees null.
    const auto post = [](Call& call) {
        tPosting = &call;
        call.target->processEvent(event("go"), [&call](EventProcessingResultInfo) {
            if (tPosting == &call) call.ranInside = true;
            call.done.set_value();
        });
        tPosting = nullptr;
    };
    // Waiting on done comes first, because the callback stores ranInside before it sets the
    // promise. The ASSERT leaves this lambda only, not the test.
    const auto check = [](Call& call, const char* from) {
        ASSERT_EQ(call.done.get_future().wait_for(5s), std::future_status::ready) << from;
        EXPECT_FALSE(call.ranInside) << "posted from " << from << ", the event ran inside processEvent";
    };

    Call fromHandler{runtime_.createWorkflow("short")};
    boost::asio::post(runtime_.ioContext(), [&] { post(fromHandler); });
    check(fromHandler, "a handler");

    Call fromEvent{runtime_.createWorkflow("short")};
    auto caller = runtime_.createWorkflow("short");
    std::atomic<bool> posted{false};
    // The handler runs inside caller's event, which makes this a post from within another
    // coroutine. The exchange lets just the first StateChanged post, since a second callback would
    // set the done promise twice and throw.
    caller->notification().connect([&](Notification notification, std::optional<YieldContext>) {
        if (notification == Notification::StateChanged && !posted.exchange(true)) post(fromEvent);
    });
    caller->processEvent(event("go"), {});
    check(fromEvent, "another instance's event");
}

// Stands outside the fixture because SetUp would start the run-time and the event could run before
// the stop.
TEST(WorkflowDropTest, AnEventPostedBeforeAStopIsDroppedWithABrokenPromise) {
    TestRuntime runtime;  // not started: the posted coroutine waits in the queue
    runtime.addChart("flow", kChart);
    auto workflow = runtime.createWorkflow("flow");
    auto result = workflow->processEventAsync({{}, "go", {}});
    workflow->stop();
    // Lets the queued coroutine have its turn, now that the instance is stopped. It gives up
    // without setting a value, and destroying the unset promise is what makes get() throw
    // broken_promise.
    runtime.start();
    try {
        result.get();
        ADD_FAILURE() << "the event ran";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
    EXPECT_EQ(workflow->currentState()->id, "s");
}

TEST_F(WorkflowTest, SecondEventWaitsForASuspendedFirst) {
    ::nuvex::orvo::testing::LogCapture log;
    auto workflow = runtime_.createWorkflow("flow");
    run(*workflow, "go");
    // "nap" suspends for 150 ms, which leaves time for the second event to arrive while the first
    // is unfinished. The second finds no match, so the final state f comes from the first alone.
    auto first = workflow->processEventAsync(event("nap"));
    auto second = workflow->processEventAsync(event("none"));
    EXPECT_EQ(first.get().status, EventProcessingStatus::Transitioned);
    EXPECT_EQ(second.get().status, EventProcessingStatus::NoTransition);
    EXPECT_EQ(workflow->currentState()->id, "f");
    // The Russian log text says that an event is already being processed and that this one waits,
    // so the check proves the two really overlapped.
    EXPECT_THAT(log.text(), HasSubstr("уже обрабатывается. Ожидаем."));
}

TEST_F(WorkflowTest, StopWaitsForTheRunningEvent) {
    auto workflow = runtime_.createWorkflow("flow");
    run(*workflow, "go");
    // Guards seen, which the handler fills and the test thread reads at the end.
    std::mutex mutex;
    std::vector<Notification> seen;
    std::promise<void> started;
    // Connected after "go" has finished: that event makes two transitions and would set the
    // started promise twice, while "nap" makes one.
    boost::signals2::scoped_connection connection =
        workflow->notification().connect([&](Notification n, std::optional<YieldContext>) {
            std::lock_guard lock(mutex);
            seen.push_back(n);
            if (n == Notification::TransitionStarted) started.set_value();
        });
    auto result = workflow->processEventAsync(event("nap"));
    started.get_future().wait();
    workflow->stop();
    EXPECT_FALSE(workflow->busy());
    EXPECT_EQ(result.get().status, EventProcessingStatus::Transitioned);  // the event completed
    std::lock_guard lock(mutex);
    // Stopping arrives during the sleep, the transition still completes with StateChanged, and
    // Stopped comes last.
    EXPECT_THAT(seen, ::testing::ElementsAre(Notification::TransitionStarted, Notification::Stopping,
                                             Notification::StateChanged, Notification::Stopped));
}

TEST_F(WorkflowTest, StopCancelsAnEventThatWaitsPastTheGracePeriod) {
    runtime_.addChart("sleepy", R"(<wf><states initial="a"><state id="a"><on_enter/>
        <transition event="go" target="b"><action><sleep ms="60000"/></action></transition></state>
        <state id="b"><on_enter/></state></states></wf>)");
    auto workflow = runtime_.createWorkflow("sleepy");
    // Far shorter than the 60 s sleep, so the stop runs out of patience and cancels the wait.
    workflow->setStopGracePeriod(50ms);
    std::promise<void> begun;
    boost::signals2::scoped_connection connection =
        workflow->notification().connect([&](Notification n, std::optional<YieldContext>) {
            if (n == Notification::TransitionStarted) begun.set_value();
        });
    auto result = workflow->processEventAsync(event("go"));
    begun.get_future().wait();
    const auto started = std::chrono::steady_clock::now();
    workflow->stop();
    // The bound sits between the 50 ms grace period and the 60 s sleep: a slow machine still
    // passes, but a stop that waited for the sleep would not.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_THROW(result.get(), boost::system::system_error);
    // The cancelled action never finished, so the transition to b did not take place.
    EXPECT_EQ(workflow->currentState()->id, "a");
}

// No transition names the event "any", yet the event-less ones are followed from a to b and back
// without end. Only the stop breaks the cycle, and the event then ends normally as Transitioned.
// The 30 ms pause leaves room for the two rounds that "ab,ab" needs.
TEST_F(WorkflowTest, EventlessCycleRunsUntilStopped) {
    runtime_.addChart("loop", R"(<wf><states initial="a">
        <state id="a"><on_enter/><transition target="b"><action><trace text="ab"/></action></transition></state>
        <state id="b"><on_enter/><transition target="a"><action><sleep ms="1"/></action></transition></state>
      </states></wf>)");
    auto workflow = runtime_.createWorkflow("loop");
    auto result = workflow->processEventAsync(event("any"));
    std::this_thread::sleep_for(30ms);
    workflow->stop();
    EXPECT_EQ(result.get().status, EventProcessingStatus::Transitioned);
    EXPECT_THAT(trace(*workflow), HasSubstr("ab,ab"));
}

// Variables live in the block that defines them: on_enter of b looks up x in a block of its own
// and fails with InvalidVarName instead of tracing 1.
TEST_F(WorkflowTest, EventDataAndVariablesPerBlock) {
    runtime_.addChart("vars", R"(<wf><states initial="a">
        <state id="a"><on_enter/>
          <transition event="go" target="b"><action><steps><define name="x" value="${missing}"/></steps></action></transition>
          <transition event="set" target="b"><action><define name="x" value="1"/></action></transition></state>
        <state id="b"><on_enter><trace text="${x}"/></on_enter></state>
      </states></wf>)");
    auto workflow = runtime_.createWorkflow("vars");
    // A variable of the transition's action is gone by the time on_enter runs.
    EXPECT_THAT([&] { workflow->processEventAsync(event("set")).get(); },
                ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidVarName));
}

TEST_F(WorkflowTest, IdleInstancesAreReleasedAndReloaded) {
    auto workflow = runtime_.createWorkflow("flow");
    run(*workflow, "go");  // persisted in u
    // The event's coroutine holds the instance until it has ended.
    while (workflow.use_count() > 2) std::this_thread::sleep_for(1ms);
    const auto id = workflow->id();
    std::weak_ptr<Flow> weak = workflow;
    workflow.reset();
    // After the reset the run-time holds the last reference to the first instance, and creating
    // another workflow is what makes it let go of idle ones.
    auto other = runtime_.createWorkflow("flow");
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(runtime_.workflows().count(id), 0u);
    auto loaded = runtime_.getWorkflow(id, false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->currentState()->id, "u");
    // While an instance is in memory, a lookup returns the same object.
    EXPECT_EQ(runtime_.getWorkflow(id, false), loaded);
    const int reloads = runtime_.reloadCount;
    // Passing true refreshes the object in place: the pointer is unchanged and the reload counter
    // goes up by one.
    EXPECT_EQ(runtime_.getWorkflow(id, true), loaded);
    EXPECT_EQ(runtime_.reloadCount, reloads + 1);
    // An unknown id gives a null pointer, not an exception.
    EXPECT_FALSE(runtime_.getWorkflow(boost::uuids::random_generator()(), false));
    // Unloading stops the instance even though the test still holds a reference to it.
    runtime_.unloadWorkflow(id);
    EXPECT_TRUE(loaded->stopped());
    runtime_.unloadWorkflow(id);  // not in memory: nothing
    EXPECT_NE(other->id(), id);
}

// The condition looks up the very instance whose event is running. A count of 1 shows that this
// reload took the suspending path, and the event still completes.
TEST_F(WorkflowTest, LookupsFromInsideAnEventSuspendInsteadOfBlocking) {
    runtime_.addChart("self", R"(<wf><states initial="a"><state id="a"><on_enter/>
        <transition event="go" target="b"><condition><reload_self/></condition></transition></state>
        <state id="b"><on_enter/></state></states></wf>)");
    auto workflow = runtime_.createWorkflow("self");
    EXPECT_EQ(workflow->processEventAsync(event("go")).get().status, EventProcessingStatus::Transitioned);
    EXPECT_EQ(runtime_.asyncReloadCount, 1);
}

TEST_F(WorkflowTest, AcceptableEvents) {
    runtime_.addChart("events", R"(<wf><states initial="a"><state id="a"><on_enter/>
        <transition event="a" target="a"/><transition target="a"/><transition event="b" target="a"/>
        <transition event="a" target="a"/></state></states></wf>)");
    // The list follows document order, leaves out the event-less transition and keeps duplicates,
    // hence "a" twice.
    EXPECT_THAT(runtime_.acceptableEvents("events", "a"), ::testing::ElementsAre("a", "b", "a"));
    EXPECT_TRUE(runtime_.acceptableEvents("events", "zz").empty());
    // An unknown chart gives an empty list here, whereas createWorkflow throws for one.
    EXPECT_TRUE(runtime_.acceptableEvents("nope", "a").empty());
}

TEST_F(WorkflowTest, DebugRecordsPerTransition) {
    // Off by default: no records.
    auto quiet = runtime_.createWorkflow("flow");
    int quietInfos = 0;
    quiet->debugInfo().connect([&](const DebugInfo&) { ++quietInfos; });
    run(*quiet, "go");
    EXPECT_EQ(quietInfos, 0);

    runtime_.setDebug(true);
    auto workflow = runtime_.createWorkflow("flow");
    std::vector<DebugInfo> infos;
    workflow->debugInfo().connect([&](const DebugInfo& info) { infos.push_back(info); });
    run(*workflow, "go");
    run(*workflow, "err2");
    // One record per transition: "go" gives s to t and t to u, and "err2" gives one from u.
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].state, "s");
    EXPECT_EQ(infos[0].targetState, "t");
    std::vector<std::string> names;
    for (const auto& record : infos[0].actions) names.push_back(record->name);
    // The condition's record belongs to no transition; the handlers' do.
    EXPECT_THAT(names, ::testing::ElementsAre("trace", "trace", "trace"));
    EXPECT_EQ(infos[2].state, "u");
    // Just the failed action is recorded, since the on_error target g is entered without its
    // on_enter.
    ASSERT_EQ(infos[2].actions.size(), 1u);
    EXPECT_EQ(infos[2].actions[0]->name, "fail");
    EXPECT_TRUE(infos[2].actions[0]->error);
}

}  // namespace
}  // namespace nuvex::orvo::abstract_workflow::test

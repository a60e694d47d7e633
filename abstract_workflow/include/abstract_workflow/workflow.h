// Workflow: one running document flow, a chart, the state it is in and the
// type's data record.
//
// Instances live only in std::shared_ptr (made by the run-time). Events are
// processed one at a time per instance, each in a stackful coroutine on the
// instance's own strand: processEvent posts and returns at once. Observers
// learn of each step through `notification` (slots of TransitionStarted,
// StateChanged and TransitionFailed run inside the event's coroutine and may
// suspend it through the yield context they are given) and, while the
// run-time debugs, through `debugInfo`.
//
// Thread safety: every public operation may be called from any thread. The
// recursive mutex guards the current state, the last error and the data; the
// engine holds it only for short reads and writes, never while an action
// runs, so actions may call withData (nested, too). stop() without a yield
// context must not be called on the instance's own strand while one of its
// events is suspended there.
//
// Include abstract_workflow/runtime.h to use it.
#pragma once

#include "abstract_workflow/chart.h"
#include "abstract_workflow/error.h"
#include "abstract_workflow/execution_context.h"
#include "abstract_workflow/strand.h"
#include "abstract_workflow/yield_context.h"
#include "utils/exception.h"
#include "utils/log.h"

#include <boost/signals2/signal.hpp>
#include <boost/system/system_error.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

template <class Traits>
class Runtime;

enum class EventProcessingStatus : std::int32_t {
    NoTransition = 0,  // none applied, or only an on_error jump happened
    Transitioned = 1,
    Failed = 2,
};

struct EventProcessingResultInfo {
    EventProcessingStatus status = EventProcessingStatus::NoTransition;
    std::any result;  // of the last transition action, on_exit or on_enter that ran
    std::exception_ptr error;
};

struct EventProcessingResult {
    EventProcessingStatus status = EventProcessingStatus::NoTransition;
    std::any result;
};

enum class Notification {
    TransitionStarted = 0,
    StateChanged = 1,
    TransitionFailed = 2,
    Stopping = 3,
    Stopped = 4,
};

struct DebugInfo {
    std::string state;
    std::string targetState;
    std::vector<std::shared_ptr<ActionDebugInfo>> actions;
};

// What a caller hands to processEvent.
template <class EventContext>
struct BasicEventInput {
    EventContext context;
    std::string name;  // compared byte-wise with the transitions' events
    std::any value;    // the actions' eventData
};

template <class Traits>
using EventInput = BasicEventInput<typename Traits::EventContext>;

// Inside a catch (...) handler: rethrows the unwinding of a coroutine that is
// being destroyed, which must reach Boost.Context; returns for anything else.
void rethrowCoroutineUnwind();

template <class Traits>
class Workflow : public std::enable_shared_from_this<Workflow<Traits>> {
public:
    using ChartPtr = std::shared_ptr<const Chart<Traits>>;
    using StatePtr = std::shared_ptr<const State<Traits>>;
    using Data = typename Traits::WorkflowData;
    using Callback = std::function<void(EventProcessingResultInfo)>;
    using NotificationSignal = boost::signals2::signal<void(Notification, std::optional<YieldContext>)>;
    using DebugInfoSignal = boost::signals2::signal<void(const DebugInfo&)>;

    Workflow(ChartPtr chart, const boost::uuids::uuid& id) : chart_(std::move(chart)), id_(id) {
        currentState_ = chart_->initial;
    }

    // Binds the instance to `runtime` on a new strand and makes it runnable;
    // a given state id becomes the current state (an unknown one leaves the
    // state and clears `alive`).
    void restoreState(Runtime<Traits>* runtime, std::optional<std::string> stateId);

    // Posts one event; the callback (may be empty) reports the outcome. Not
    // bound or stopped: abstract_workflow error 7, nothing posted.
    void processEvent(const EventInput<Traits>& event, const Callback& callback);

    // processEvent with a callback that fulfils the future; a failed event
    // sets its exception, a dropped one breaks the promise.
    std::future<EventProcessingResult> processEventAsync(EventInput<Traits> event);

    // Calls `function` with the data under the mutex; an empty function
    // throws std::bad_function_call.
    void withData(const std::function<void(Data&)>& function) {
        if (!function) throw std::bad_function_call();
        std::lock_guard lock(mutex_);
        function(data_);
    }

    // Marks the instance stopped and waits until no event is being processed.
    // The wait does not spin; an event still suspended after the grace period
    // has its outstanding waits cancelled, so that it ends.
    void stop(std::optional<YieldContext> yield = std::nullopt);

    // The bound run-time; none: error 7.
    Runtime<Traits>& runtime() const {
        if (!runtime_) ORVO_THROW(Exception(Error::WorkflowNotStarted));
        return *runtime_;
    }

    std::exception_ptr lastError() const {
        std::lock_guard lock(mutex_);
        return lastError_;
    }

    StatePtr currentState() const {
        std::lock_guard lock(mutex_);
        return currentState_;
    }

    const boost::uuids::uuid& id() const { return id_; }
    const ChartPtr& chart() const { return chart_; }
    NotificationSignal& notification() { return notification_; }
    DebugInfoSignal& debugInfo() { return debugInfo_; }
    bool alive() const { return alive_.load(); }
    bool busy() const { return busy_.load(std::memory_order_acquire); }
    bool stopped() const { return stopped_.load(); }

    // How long stop() lets a running event go on before it cancels the
    // event's waits.
    void setStopGracePeriod(std::chrono::milliseconds period) { stopGracePeriod_ = period; }

private:
    struct PostedEvent {
        std::string name;
        std::any value;
        typename Traits::EventContext context;
        Callback callback;
    };

    // Releases `busy` also when the coroutine is unwound.
    struct BusyGuard {
        Workflow& workflow;
        ~BusyGuard() {
            {
                std::lock_guard lock(workflow.idleMutex_);
                workflow.busy_.store(false, std::memory_order_release);
            }
            workflow.idle_.notify_all();
        }
    };

    static void processEventFunctor(const std::shared_ptr<Workflow>& self,
                                    const std::shared_ptr<PostedEvent>& posted, YieldContext yield);
    void processEventImpl(ExecutionContext<Traits>& context, const std::string& eventName,
                          PostedEvent& posted);

    ChartPtr chart_;
    boost::uuids::uuid id_;
    Data data_{};
    StatePtr currentState_;
    mutable std::recursive_mutex mutex_;
    Runtime<Traits>* runtime_ = nullptr;
    std::atomic<bool> stopped_{true};
    std::atomic<bool> busy_{false};
    std::atomic<bool> alive_{true};
    std::shared_ptr<Strand> strand_;
    NotificationSignal notification_;
    DebugInfoSignal debugInfo_;
    std::exception_ptr lastError_;
    std::mutex idleMutex_;
    std::condition_variable idle_;
    std::chrono::milliseconds stopGracePeriod_{5000};
};

template <class Traits>
void Workflow<Traits>::restoreState(Runtime<Traits>* runtime, std::optional<std::string> stateId) {
    runtime_ = runtime;
    stopped_.exchange(false);
    strand_ = std::make_shared<Strand>(runtime->ioContext());
    if (stateId) {
        auto it = chart_->states.find(*stateId);
        if (it == chart_->states.end())
            alive_.exchange(false);
        else
            currentState_ = it->second;
    }
}

template <class Traits>
void Workflow<Traits>::processEvent(const EventInput<Traits>& event, const Callback& callback) {
    if (!runtime_ || stopped_.load()) ORVO_THROW(Exception(Error::WorkflowNotStarted));
    auto posted =
        std::make_shared<PostedEvent>(PostedEvent{event.name, event.value, event.context, callback});
    auto self = this->shared_from_this();
    strand_->spawn([self = std::move(self), posted = std::move(posted)](YieldContext yield) {
        processEventFunctor(self, posted, yield);
    });
}

template <class Traits>
std::future<EventProcessingResult> Workflow<Traits>::processEventAsync(EventInput<Traits> event) {
    auto promise = std::make_shared<std::promise<EventProcessingResult>>();
    auto future = promise->get_future();
    processEvent(event, [promise](EventProcessingResultInfo info) {
        if (info.error)
            promise->set_exception(info.error);
        else
            promise->set_value(EventProcessingResult{info.status, std::move(info.result)});
    });
    return future;
}

template <class Traits>
void Workflow<Traits>::stop(std::optional<YieldContext> yield) {
    stopped_.exchange(true);
    notification_(Notification::Stopping, std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + stopGracePeriod_;
    bool cancelled = false;
    while (busy_.load(std::memory_order_acquire)) {
        if (!cancelled && std::chrono::steady_clock::now() >= deadline) {
            // A running event that still waits (a sleep, a reply that does
            // not come) would hold the stop forever.
            if (auto strand = strand_) strand->cancelWaits();
            cancelled = true;
        }
        if (yield) {
            yield->sleepFor(std::chrono::milliseconds(1));
        } else {
            std::unique_lock lock(idleMutex_);
            auto idle = [this] { return !busy_.load(std::memory_order_acquire); };
            if (cancelled)
                idle_.wait(lock, idle);
            else
                idle_.wait_until(lock, deadline, idle);
        }
    }
    notification_(Notification::Stopped, std::nullopt);
}

template <class Traits>
void Workflow<Traits>::processEventFunctor(const std::shared_ptr<Workflow>& self,
                                           const std::shared_ptr<PostedEvent>& posted, YieldContext yield) {
    if (self->stopped_.load()) return;
    bool expected = false;
    while (!self->busy_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        expected = false;
        ORVO_LOG(debug) << "Документооборот " << boost::uuids::to_string(self->id_)
                        << " уже обрабатывается. Ожидаем.";
        try {
            yield.sleepFor(std::chrono::milliseconds(50));
        } catch (const boost::system::system_error&) {
            if (self->stopped_.load()) return;  // cancelled by stop(): the event is dropped
            throw;
        }
    }
    BusyGuard guard{*self};
    ORVO_LOG(info) << "process event " << posted->name << ", type=" << self->chart_->type << ","
                   << boost::uuids::to_string(self->id_);
    ExecutionContext<Traits> context;
    context.yield = yield;
    context.workflow = self;
    context.eventData = posted->value;
    context.eventContext = posted->context;
    self->processEventImpl(context, posted->name, *posted);
}

template <class Traits>
void Workflow<Traits>::processEventImpl(ExecutionContext<Traits>& context, const std::string& eventName,
                                        PostedEvent& posted) {
    {
        std::lock_guard lock(mutex_);
        lastError_ = nullptr;
    }
    std::any result;
    bool transitioned = false;
    bool firstPass = true;
    bool failed = false;
    try {
        for (;;) {
            StatePtr source = currentState();
            std::shared_ptr<const Transition<Traits>> chosen;
            for (const auto& transition : source->transitions) {
                bool eligible = firstPass ? (!transition->event || *transition->event == eventName)
                                          : !transition->event.has_value();
                if (!eligible) continue;
                if (!transition->condition || std::any_cast<bool>(transition->condition->execute(context))) {
                    chosen = transition;
                    break;
                }
            }
            if (!chosen) break;

            DebugInfo debugInfo;
            try {
                std::shared_ptr<const State<Traits>> target;
                if (chosen->next_state) {
                    auto targetId = std::any_cast<std::string>(chosen->next_state->execute(context));
                    auto it = chart_->states.find(targetId);
                    if (it == chart_->states.end())
                        ORVO_THROW(Exception(Error::InvalidChartFormat)
                                   << SpecificErrorMessage("invalid target state " + targetId));
                    target = it->second;
                } else {
                    target = chosen->target.lock();
                    if (!target) throw std::runtime_error("transition target is dead");
                }
                ORVO_LOG(info) << "transition started   (" << source->id << " -> " << target->id
                               << "): " << chart_->type << " " << boost::uuids::to_string(id_);
                notification_(Notification::TransitionStarted, context.yield);
                context.debug = runtime().debug();
                context.transition = chosen;
                if (context.debug) {
                    context.actionRecords.clear();
                    debugInfo.state = source->id;
                    debugInfo.targetState = target->id;
                }
                context.resetScopes();
                if (chosen->action) {
                    result = chosen->action->execute(context);
                    context.resetScopes();
                }
                if (source->on_exit) {
                    result = source->on_exit->execute(context);
                    context.resetScopes();
                }
                context.previousState = source->id;
                if (target->on_enter) {
                    result = target->on_enter->execute(context);
                    context.resetScopes();
                }
                {
                    std::lock_guard lock(mutex_);
                    currentState_ = target;
                }
                notification_(Notification::StateChanged, context.yield);
                transitioned = true;
                if (context.debug) {
                    debugInfo.actions = context.actionRecords;
                    debugInfo_(debugInfo);
                }
            } catch (const std::exception&) {
                {
                    std::lock_guard lock(mutex_);
                    lastError_ = std::current_exception();
                }
                if (context.debug) {
                    debugInfo.actions = std::move(context.actionRecords);
                    context.actionRecords.clear();
                    debugInfo_(debugInfo);
                }
                auto errorState = chosen->on_error.lock();
                if (!errorState) {
                    notification_(Notification::TransitionFailed, context.yield);
                    throw;
                }
                context.error = std::current_exception();
                {
                    std::lock_guard lock(mutex_);
                    currentState_ = errorState;
                }
                notification_(Notification::StateChanged, context.yield);
            }
            if (stopped_.load()) break;
            firstPass = false;
        }
    } catch (const std::exception&) {
        alive_.exchange(false);
        failed = true;
        if (posted.callback)
            posted.callback(
                EventProcessingResultInfo{EventProcessingStatus::Failed, result, std::current_exception()});
    } catch (...) {
        rethrowCoroutineUnwind();
        return;  // swallowed; the callback is not called
    }
    if (!failed && posted.callback)
        posted.callback(EventProcessingResultInfo{
            transitioned ? EventProcessingStatus::Transitioned : EventProcessingStatus::NoTransition, result,
            nullptr});
}

}  // namespace nuvex::orvo::abstract_workflow

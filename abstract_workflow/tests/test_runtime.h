// A run-time for the engine's tests: an in-memory store behind the nine
// storage operations, and test actions registered like the core's own.
#pragma once

#include "abstract_workflow/runtime.h"
#include "xml_document/document.h"

#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::abstract_workflow::test {

// Supplies the types, actions and storage that let the engine's tests run whole workflows in
// memory. The TestRuntime constructor registers the actions under the tag names definitions use,
// and addChart parses a definition and files it under a type. Saving a workflow writes its state
// id and chart type to the store; loading finds the chart again by that type, so the chart must be
// added before a stored workflow is loaded. The store is shared between threads under one mutex,
// while the counters are atomic and can be read without it.
struct Traits;

struct Data {
    std::vector<std::string> trace;
};

struct EventContext {
    std::optional<boost::uuids::uuid> user;
};

struct Environment {};

// The test:: prefix names the structs above, because each alias being declared has the same name
// as its target.
struct Traits {
    using WorkflowData = Data;
    using EventContext = test::EventContext;
    using Environment = test::Environment;
};

using Context = ExecutionContext<Traits>;
using Flow = Workflow<Traits>;
using FlowPtr = std::shared_ptr<Flow>;

// One type for each argument name given to the Functor constructor, in the same order.
template <class... Args>
using Args_ = boost::fusion::vector<Args...>;

// trace(text): appends text to the workflow's trace; returns it.
class Trace : public Functor<Traits, Trace, Args_<std::string>, std::string> {
public:
    static constexpr const char* kName = "trace";
    Trace() : Functor({"text"}) {}
    std::string operator()(Context& context, const std::string& text) const {
        context.workflow->withData([&](Data& data) { data.trace.push_back(text); });
        return text;
    }
};

// fail(code, text): throws abstract_workflow error `code` (default 9).
class Fail : public Functor<Traits, Fail, Args_<std::int64_t, std::string>, void> {
public:
    static constexpr const char* kName = "fail";
    // The default has the parameter's exact type, std::int64_t; text gets no default here.
    Fail() : Functor({"code", "text"}) { setDefaultArgument("code", std::int64_t{9}); }
    void operator()(Context&, std::int64_t code, const std::string& text) const {
        // The number is cast without a range check, and the text travels beside the code as
        // attached error information.
        ORVO_THROW(Exception(static_cast<Error>(code)) << SpecificErrorMessage(text));
    }
};

// sleep(ms): suspends the event's coroutine.
class Sleep : public Functor<Traits, Sleep, Args_<std::int64_t>, void> {
public:
    static constexpr const char* kName = "sleep";
    Sleep() : Functor({"ms"}) {}
    void operator()(Context& context, std::int64_t ms) const {
        // Needs a context that carries a yield, so it cannot run from a bare Context built by
        // hand.
        context.yield->sleepFor(std::chrono::milliseconds(ms));
    }
};

// pick(state): returns the text (for next_state).
class Pick : public Functor<Traits, Pick, Args_<std::string>, std::string> {
public:
    static constexpr const char* kName = "pick";
    Pick() : Functor({"state"}) {}
    std::string operator()(Context&, const std::string& state) const { return state; }
};

// truth(value): the bool value (a bool-typed condition).
class Truth : public Functor<Traits, Truth, Args_<bool>, bool> {
public:
    static constexpr const char* kName = "truth";
    Truth() : Functor({"value"}) {}
    bool operator()(Context&, bool value) const { return value; }
};

// define(name, value) and the event's data, for variable tests.
class Define : public Functor<Traits, Define, Args_<std::string, std::any>, void> {
public:
    static constexpr const char* kName = "define";
    Define() : Functor({"name", "value"}) {}
    void operator()(Context& context, const std::string& name, std::any value) const {
        // The value arrives as its own copy, so it can be moved on instead of copied again.
        context.defineVar(name, std::move(value));
    }
};

// Returns a reference into the context, so the result must not be used after the context is gone.
class EventValue : public Functor<Traits, EventValue, Args_<>, const std::any&> {
public:
    static constexpr const char* kName = "event_value";
    const std::any& operator()(Context& context) const { return context.eventData; }
};

// reload_self: looks its own workflow up with a reload, from inside the event.
class ReloadSelf : public Functor<Traits, ReloadSelf, Args_<>, bool> {
public:
    static constexpr const char* kName = "reload_self";
    bool operator()(Context& context) const {
        auto& runtime = context.workflow->runtime();
        // Compares identity: a second object loaded for the same id would give false.
        return runtime.getWorkflow(context.workflow->id(), true, context.yield) == context.workflow;
    }
};

// A sequence: runs its children in one scope, the last result wins.
class Steps : public ISequenceAction<Traits> {
public:
    std::type_index resultType() const override { return typeid(void); }
    std::any execute(Context& context) const override {
        // Must stay alive through the loop, so that a variable defined by one child is seen by the
        // next, as in define followed by get_var.
        VariableScope scope(context);
        // Stays empty when there are no children; a child that throws ends the sequence at once.
        std::any result;
        for (const auto& child : children) result = child->execute(context);
        return result;
    }
};

class TestRuntime : public Runtime<Traits> {
public:
    // What survives a save. The workflow's Data, and with it the trace, is not kept.
    struct Stored {
        std::string state;
        std::string type;
    };

    TestRuntime() {
        registerFunctor<Trace>("trace");
        registerFunctor<Fail>("fail");
        registerFunctor<Sleep>("sleep");
        registerFunctor<Pick>("pick");
        registerFunctor<Truth>("truth");
        registerFunctor<Define>("define");
        registerFunctor<EventValue>("event_value");
        registerFunctor<ReloadSelf>("reload_self");
        registerSequence<Steps>("steps");
    }
    // Stops here and not later, because the store and its mutex are destroyed before the base
    // class, and the overrides below can no longer be reached from the base destructor.
    ~TestRuntime() override { stop(); }

    using Runtime::setDebug;

    // Parses `xml` (a whole definition with a states element) as `type`.
    void addChart(const std::string& type, const std::string& xml) {
        auto document = std::make_shared<xml::Document>(xml.data(), xml.size());
        auto states = document->root()->childrenByTagName("states");
        auto chart = parser().parse(states.at(0));
        // Saving copies this type into the store and loading looks the chart up by it, so it must
        // equal the key used below.
        chart->type = type;
        charts()[type] = chart;
    }

    void saveEpguStatusHistory(Flow&) override {}
    void persistAsync(Flow& workflow, YieldContext yield) override {
        // Sleeps before the write and before the mutex is taken, so the lock is never held across
        // a suspension.
        yield.sleepFor(std::chrono::milliseconds(persistDelayMs));
        persistWorkflowData(workflow);
    }
    void persistWorkflowData(Flow& workflow) override {
        std::lock_guard lock(storeMutex);
        ++persistCount;
        store[workflow.id()] = {workflow.currentState()->id, workflow.chart()->type};
    }
    FlowPtr loadWorkflowAsync(const boost::uuids::uuid& id, YieldContext) override {
        return loadWorkflow(id);
    }
    FlowPtr loadWorkflow(const boost::uuids::uuid& id) override {
        Stored stored;
        {
            // The lock covers only the lookup and the copy; creating and restoring the workflow
            // run without it.
            std::lock_guard lock(storeMutex);
            // Counts misses too, since it comes before the lookup.
            ++loadCount;
            auto it = store.find(id);
            if (it == store.end()) return nullptr;
            stored = it->second;
        }
        auto workflow = create(findChart(stored.type), id);
        workflow->restoreState(this, stored.state);
        return workflow;
    }
    void reloadWorkflowData(const FlowPtr&) override { ++reloadCount; }
    void reloadAsync(const FlowPtr& workflow, YieldContext yield) override {
        // Suspends at least once before reloading; afterwards both reload counters have gone up by
        // one.
        yield.yieldOnce();
        ++asyncReloadCount;
        reloadWorkflowData(workflow);
    }

    std::mutex storeMutex;
    std::map<boost::uuids::uuid, Stored> store;
    std::atomic<int> persistCount{0};
    std::atomic<int> loadCount{0};
    std::atomic<int> reloadCount{0};
    std::atomic<int> asyncReloadCount{0};
    // A plain int, unlike the counters, so set it before workflows run on other threads.
    int persistDelayMs = 0;
};

}  // namespace nuvex::orvo::abstract_workflow::test

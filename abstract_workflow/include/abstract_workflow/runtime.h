// Runtime: everything a user's workflows need while they run: the charts by
// workflow type, the instances in memory, the pool threads their events run
// on, the environment of shared services, and the chart parser with the
// action registries.
//
// Storage is abstract: loading, reloading and persisting instances are the
// derived class's. Derived classes must call stop() in their own destructor,
// so that no event reaches their operations while they are being destroyed.
//
// Lifecycle: construct (registries filled), load definitions into `charts`,
// start(); charts, registries and parser are then only read. createWorkflow,
// getWorkflow, findWorkflow, unloadWorkflow and acceptableEvents may be
// called from any thread, also from inside event coroutines (then with their
// yield context, so that loads suspend instead of blocking).
#pragma once

#include "abstract_workflow/chart.h"
#include "abstract_workflow/control_actions.h"
#include "abstract_workflow/error.h"
#include "abstract_workflow/fnv1a.h"
#include "abstract_workflow/get_var.h"
#include "abstract_workflow/parser.h"
#include "abstract_workflow/runtime_threads.h"
#include "abstract_workflow/text_actions.h"
#include "abstract_workflow/workflow.h"
#include "utils/exception.h"
#include "utils/log.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

template <class Traits>
class Runtime {
public:
    using WorkflowType = Workflow<Traits>;
    using WorkflowPtr = std::shared_ptr<WorkflowType>;
    using ChartPtr = std::shared_ptr<Chart<Traits>>;
    using Environment = typename Traits::Environment;
    using Charts = std::unordered_map<std::string, ChartPtr, Fnv1aHash, std::equal_to<>>;

    Runtime() { registerActions(); }

    virtual ~Runtime() {
        if (threads_.running()) stop();
    }

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Storage of the instances (the derived class's).
    virtual void saveEpguStatusHistory(WorkflowType& workflow) = 0;
    // The same save from inside an event, suspending its coroutine instead of
    // holding a pool thread while the platform answers. A run-time whose save
    // never waits may leave it to the blocking one.
    virtual void saveEpguStatusHistoryAsync(WorkflowType& workflow, YieldContext) {
        saveEpguStatusHistory(workflow);
    }
    // A new instance of `chart`, null for a null chart. Overrides call this
    // first, then prepare the data and connect their slots.
    virtual WorkflowPtr create(std::shared_ptr<const Chart<Traits>> chart, const boost::uuids::uuid& id) {
        if (!chart) return nullptr;
        return std::make_shared<WorkflowType>(std::move(chart), id);
    }
    virtual void persistAsync(WorkflowType& workflow, YieldContext yield) = 0;
    virtual void persistWorkflowData(WorkflowType& workflow) = 0;
    // Rebuild from storage (create, fill, restoreState) or null when unknown.
    virtual WorkflowPtr loadWorkflowAsync(const boost::uuids::uuid& id, YieldContext yield) = 0;
    virtual WorkflowPtr loadWorkflow(const boost::uuids::uuid& id) = 0;
    virtual void reloadWorkflowData(const WorkflowPtr& workflow) = 0;
    virtual void reloadAsync(const WorkflowPtr& workflow, YieldContext yield) = 0;

    // 12 threads runtime_0 ... runtime_11.
    void start() {
        ORVO_LOG(info) << "starting runtime...";
        threads_.start(12, "runtime");
    }

    // Stops every instance in memory (each waits for its running event),
    // forgets them and joins the pool.
    void stop() {
        ORVO_LOG(info) << "stopping runtime...";
        std::map<boost::uuids::uuid, WorkflowPtr> copy;
        {
            std::lock_guard lock(mutex_);
            copy = workflows_;
        }
        for (auto& [id, workflow] : copy) workflow->stop();
        {
            std::lock_guard lock(mutex_);
            workflows_.clear();
        }
        threads_.stop();
    }

    // A new, running instance of a loaded type; unknown: error 6 with the type.
    // A run-time with storage may override it to hold new workflows until
    // they are stored.
    virtual WorkflowPtr createWorkflow(const std::string& type) {
        auto chart = findChart(type);
        if (!chart) ORVO_THROW(Exception(Error::UnknownWorkflowType) << SpecificErrorMessage(type));
        auto id = boost::uuids::random_generator()();
        auto workflow = create(chart, id);
        std::lock_guard lock(mutex_);
        workflows_[id] = workflow;
        bindWorkflow(workflow, true);
        releaseIdleWorkflows();
        return workflow;
    }

    WorkflowPtr getWorkflow(const boost::uuids::uuid& id, bool reload,
                            std::optional<YieldContext> yield = {}) {
        std::function<bool(const WorkflowPtr&)> predicate;
        if (reload) predicate = [](const WorkflowPtr&) { return true; };
        return findWorkflow(id, predicate, yield);
    }

    // The live instance in memory (reloaded when the predicate says so), else
    // the one storage gives; null when storage knows none.
    WorkflowPtr findWorkflow(const boost::uuids::uuid& id,
                             const std::function<bool(const WorkflowPtr&)>& predicate,
                             std::optional<YieldContext> yield = {}) {
        WorkflowPtr found;
        {
            std::lock_guard lock(mutex_);
            if (auto it = workflows_.find(id); it != workflows_.end()) found = it->second;
        }
        if (found && found->alive()) {
            if (predicate && predicate(found)) {
                if (yield)
                    reloadAsync(found, *yield);
                else
                    reloadWorkflowData(found);
            }
            return found;
        }
        if (found) {
            found->stop(yield);
            std::lock_guard lock(mutex_);
            if (auto it = workflows_.find(id); it != workflows_.end() && it->second == found)
                workflows_.erase(it);
        }
        auto loaded = yield ? loadWorkflowAsync(id, *yield) : loadWorkflow(id);
        std::lock_guard lock(mutex_);
        if (loaded) {
            workflows_[loaded->id()] = loaded;
            bindWorkflow(loaded, false);
            releaseIdleWorkflows();
        }
        return loaded;
    }

    // With a yield context the wait for a running event suspends the caller
    // instead of blocking its thread.
    void unloadWorkflow(const boost::uuids::uuid& id, std::optional<YieldContext> yield = {}) {
        WorkflowPtr found;
        {
            std::lock_guard lock(mutex_);
            auto it = workflows_.find(id);
            if (it == workflows_.end()) return;
            found = it->second;
        }
        found->stop(yield);
        std::lock_guard lock(mutex_);
        if (auto it = workflows_.find(id); it != workflows_.end() && it->second == found)
            workflows_.erase(it);
    }

    // The events of the state's transitions in order, duplicates kept.
    std::vector<std::string> acceptableEvents(const std::string& type, const std::string& stateId) const {
        std::vector<std::string> events;
        auto chart = findChart(type);
        if (!chart) return events;
        auto state = chart->states.find(stateId);
        if (state == chart->states.end()) return events;
        for (const auto& transition : state->second->transitions)
            if (transition->event) events.push_back(*transition->event);
        return events;
    }

    ChartPtr findChart(const std::string& type) const {
        auto it = charts_.find(type);
        return it == charts_.end() ? nullptr : it->second;
    }

    template <class T>
    void registerFunctor(const std::string& name) {
        parser_.functors.template registerClass<T>(name);
    }
    template <class T>
    void registerSequence(const std::string& name) {
        parser_.sequences.template registerClass<T>(name);
    }

    Environment& environment() { return environment_; }
    const Environment& environment() const { return environment_; }
    boost::asio::io_context& ioContext() { return threads_.ioContext(); }
    bool debug() const { return debug_; }
    // Whether the pool threads run (between start and stop).
    bool running() const { return threads_.running(); }
    Parser<Traits>& parser() { return parser_; }
    const Parser<Traits>& parser() const { return parser_; }
    // Filled by the definition loader before start(); read-only afterwards.
    Charts& charts() { return charts_; }
    const Charts& charts() const { return charts_; }
    // The platform's versions of the workflow types, for the core; guarded
    // by versionsMutex().
    std::unordered_map<std::string, std::string, Fnv1aHash, std::equal_to<>>& versions() { return versions_; }
    std::mutex& versionsMutex() { return versionsMutex_; }

    // The instances in memory (a copy), for observers and tests.
    std::map<boost::uuids::uuid, WorkflowPtr> workflows() const {
        std::lock_guard lock(mutex_);
        return workflows_;
    }

protected:
    // Off unless a derived run-time turns it on: while off, no action debug
    // records are collected and no DebugInfo is emitted.
    void setDebug(bool on) { debug_ = on; }

private:
    // The engine's own actions; the action families register theirs after.
    void registerActions() {
        registerFunctor<action::GetVar<Traits>>("get_var");
        action::registerControlActions(parser_);
        action::registerTextActions(parser_);
    }

    // REQUIRES: mutex_ is held.
    void bindWorkflow(const WorkflowPtr& workflow, bool restore) {
        std::weak_ptr<WorkflowType> weak = workflow;
        workflow->notification().connect(
            [this, weak](Notification notification, std::optional<YieldContext> yield) {
                // Only state changes matter; other notifications may come from a
                // workflow that outlived this run-time.
                if (notification == Notification::StateChanged) onNotification(weak, yield);
            });
        if (restore) workflow->restoreState(this, std::nullopt);
    }

    void onNotification(const std::weak_ptr<WorkflowType>& weak, std::optional<YieldContext> yield) {
        auto workflow = weak.lock();
        if (!workflow) return;
        auto state = workflow->currentState();
        if (!state || !state->persist) return;
        if (yield)
            persistAsync(*workflow, *yield);
        else
            persistWorkflowData(*workflow);
    }

    // REQUIRES: mutex_ is held.
    void releaseIdleWorkflows() {
        for (auto it = workflows_.begin(); it != workflows_.end();) {
            if (it->second.use_count() == 1) {
                it->second->stop();
                it = workflows_.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable std::recursive_mutex mutex_;
    RuntimeThreads threads_;
    Environment environment_{};
    Parser<Traits> parser_;
    Charts charts_;
    std::unordered_map<std::string, std::string, Fnv1aHash, std::equal_to<>> versions_;
    std::map<boost::uuids::uuid, WorkflowPtr> workflows_;
    bool debug_ = false;
    std::mutex versionsMutex_;
};

}  // namespace nuvex::orvo::abstract_workflow

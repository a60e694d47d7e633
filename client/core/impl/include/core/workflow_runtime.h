// WorkflowRuntime: the workflow run-time of one person's user session. It
// loads workflows from the platform's data service when the engine needs one
// that is not in memory, saves a workflow's files, data and plain history
// through the platform's workflow service when it enters a state marked
// "persist", posts its EPGU status entries, and turns debug information and
// workflow log lines into events of the session's broadcast.
//
// Every remote call goes through the request factory that the session sets
// after construction; before that, calls fail. Inside an event's coroutine
// the calls suspend the coroutine rather than block a run-time thread; file
// uploads, which block, run on a small pool of their own meanwhile.
//
// A workflow made by createInMemory has no platform copy until its first
// persist: the run-time holds it (so idle release keeps it) and hands it out
// through inMemory() until then, or until the run-time stops.
//
// Locks: a workflow's data mutex is held only for copying out what a save
// sends and for removing what was sent, never across a remote call.
#pragma once

#include "core/event_list.h"
#include "workflow/logger.h"
#include "workflow/workflow_runtime.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nuvex::orvo {
class ThreadPool;
}
namespace nuvex::orvo::http::client {
class IRequestFactory;
}
namespace nuvex::orvo::workflow {
class IHttpServer;
}

namespace nuvex::orvo::client::core {

namespace aux {

// The engine's logger: the service log at info level whatever the level, and
// a WORKFLOW_LOGGER event for the person's application sessions.
class Logger final : public workflow::ILogger {
public:
    explicit Logger(std::shared_ptr<EventBroadcast> broadcast) : broadcast_(std::move(broadcast)) {}
    void log(const boost::uuids::uuid& workflowId, const std::optional<boost::uuids::uuid>& personGroup,
             int level, const char* message, const std::error_code& error) override;

private:
    std::shared_ptr<EventBroadcast> broadcast_;
};

}  // namespace aux

class WorkflowRuntime final : public workflow::Runtime {
public:
    using HttpServerFactory = std::function<std::shared_ptr<workflow::IHttpServer>()>;
    using YieldContext = abstract_workflow::YieldContext;

    // Workflow parent chains longer than this are refused as corrupt data.
    static constexpr std::size_t kMaxParentDepth = 32;
    // Events the person's calls run at once, in all their workflows: with
    // what each may hold (a transfer's answer of up to 128 MiB, documents),
    // fifty of them would take the machine.
    static constexpr std::size_t kMaxEventsInProgress = 64;

    // `httpServerFactory`, when given, makes the server that workflows
    // listen on.
    explicit WorkflowRuntime(std::shared_ptr<EventBroadcast> broadcast,
                             const HttpServerFactory& httpServerFactory = {});
    ~WorkflowRuntime() override;

    // A shared run-time whose last share may drop anywhere. Requests hold
    // their session's run-time inside its own coroutines and can outlive
    // the session; stopping a run-time joins its threads, so when the last
    // share drops on one of them the run-time is destroyed on a thread of
    // its own.
    static std::shared_ptr<WorkflowRuntime> makeShared(std::shared_ptr<EventBroadcast> broadcast,
                                                       const HttpServerFactory& httpServerFactory = {});

    // The platform's request factory (base URL and the person's token).
    void setRequestFactory(std::shared_ptr<http::client::IRequestFactory> factory);

    // A new workflow of `type` held in memory until its first persist, as
    // every new workflow is, whether the service or a definition made it:
    // idle release would otherwise drop it unsaved.
    workflow::WorkflowPtr createInMemory(const std::string& type);
    workflow::WorkflowPtr createWorkflow(const std::string& type) override;
    // Such a workflow, or null once it has a platform copy (or never was one).
    workflow::WorkflowPtr inMemory(const boost::uuids::uuid& id) const;

    // The platform's request factory; before it is set: client_core 1.
    std::shared_ptr<http::client::IRequestFactory> factory() const;

    // A place for one more event in progress, held until the returned
    // holder goes; past kMaxEventsInProgress "client_core" 27 that says so.
    // Any thread.
    std::shared_ptr<void> admitEvent();

    // Runs `task` as a coroutine on the run-time's threads; an exception that
    // leaves it is logged.
    void spawn(std::function<void(YieldContext)> task);

    // Engine hooks.
    void saveEpguStatusHistory(workflow::Workflow& workflow) override;
    void saveEpguStatusHistoryAsync(workflow::Workflow& workflow, YieldContext yield) override;
    workflow::WorkflowPtr create(std::shared_ptr<const abstract_workflow::Chart<workflow::Traits>> chart,
                                 const boost::uuids::uuid& id) override;
    void persistAsync(workflow::Workflow& workflow, YieldContext yield) override;
    void persistWorkflowData(workflow::Workflow& workflow) override;
    workflow::WorkflowPtr loadWorkflowAsync(const boost::uuids::uuid& id, YieldContext yield) override;
    workflow::WorkflowPtr loadWorkflow(const boost::uuids::uuid& id) override;
    void reloadWorkflowData(const workflow::WorkflowPtr& workflow) override;
    void reloadAsync(const workflow::WorkflowPtr& workflow, YieldContext yield) override;

    using workflow::Runtime::loadWorkflow;

private:
    using OptionalYield = std::optional<YieldContext>;

    workflow::WorkflowPtr load(const boost::uuids::uuid& id, const OptionalYield& yield);
    void reload(const workflow::WorkflowPtr& workflow, const OptionalYield& yield);
    void persist(workflow::Workflow& workflow, const OptionalYield& yield);
    void saveEpgu(workflow::Workflow& workflow, const OptionalYield& yield);
    void onDebugInfo(const std::weak_ptr<workflow::Workflow>& weak, const abstract_workflow::DebugInfo& info);

    std::shared_ptr<EventBroadcast> broadcast_;
    mutable std::mutex mutex_;  // guards factory_, inMemory_ and loading_
    std::shared_ptr<http::client::IRequestFactory> factory_;
    std::map<boost::uuids::uuid, workflow::WorkflowPtr> inMemory_;
    // The ids being loaded by one caller (a coroutine or a thread), outermost
    // first: a parent chain that comes back to one of them is a cycle.
    std::map<const void*, std::vector<boost::uuids::uuid>> loading_;
    std::unique_ptr<ThreadPool> uploads_;
    // Shared with the holders of admitEvent, which may outlive the run-time.
    const std::shared_ptr<std::atomic<std::size_t>> eventsInProgress_ =
        std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace nuvex::orvo::client::core

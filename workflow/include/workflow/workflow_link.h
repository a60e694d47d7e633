// WorkflowLink: what the actions that wait (transfers, received requests)
// need of the workflow whose event runs them, without the run-time's traits,
// so that their bodies live in .cpp files: the event's coroutine, the
// workflow's notification signal and stop flag, and its run-time's
// environment.
//
// A link is made by linkOf inside an action and is valid for that action's
// run only: it refers to the event's coroutine and to the workflow's signal.
#pragma once

#include "abstract_workflow/execution_context.h"
#include "abstract_workflow/workflow.h"
#include "abstract_workflow/yield_context.h"
#include "utils/exception.h"
#include "workflow/environment.h"

#include <boost/signals2/signal.hpp>
#include <boost/uuid/uuid.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace nuvex::orvo::workflow {

using NotificationSignal = boost::signals2::signal<void(abstract_workflow::Notification,
                                                        std::optional<abstract_workflow::YieldContext>)>;

struct WorkflowLink {
    boost::uuids::uuid id{};
    // The event's coroutine; none outside one.
    std::optional<abstract_workflow::YieldContext> yield;
    NotificationSignal* notification = nullptr;
    // True once a stop of the workflow began; it is set before the stop
    // notification goes out.
    std::function<bool()> stopped;
    // The run-time's environment; a workflow without a run-time:
    // abstract_workflow error 7.
    std::function<Environment&()> environment;
};

template <class Traits>
WorkflowLink linkOf(abstract_workflow::ExecutionContext<Traits>& context) {
    static_assert(std::is_same_v<typename Traits::Environment, Environment>,
                  "the network actions read the service's environment");
    static_assert(
        std::is_same_v<typename abstract_workflow::Workflow<Traits>::NotificationSignal, NotificationSignal>);
    const auto& workflow = context.workflow;
    if (!workflow) ORVO_THROW(Exception(abstract_workflow::Error::WorkflowNotStarted));
    WorkflowLink link;
    link.id = workflow->id();
    link.yield = context.yield;
    link.notification = &workflow->notification();
    link.stopped = [workflow] { return workflow->stopped(); };
    link.environment = [workflow]() -> Environment& { return workflow->runtime().environment(); };
    return link;
}

}  // namespace nuvex::orvo::workflow

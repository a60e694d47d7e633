// workflow::Runtime: the service's run-time over WorkflowData, with every
// action of the service registered. Storage stays abstract: the core's
// per-user run-time derives from it and loads and saves workflows on the
// platform.
#pragma once

#include "workflow/event_waits.h"
#include "workflow/runtime.h"
#include "workflow/workflow_data.h"

#include <memory>

namespace nuvex::orvo::workflow {

class Runtime : public BasicRuntime<Traits> {
public:
    Runtime();
    ~Runtime() override;

    using BasicRuntime::loadWorkflow;

    // Which of its workflows wait for which in "process_event". Shared: a
    // wait may end while the run-time's threads are taken down.
    const std::shared_ptr<EventWaits>& eventWaits() const { return eventWaits_; }

private:
    std::shared_ptr<EventWaits> eventWaits_ = std::make_shared<EventWaits>();
};

}  // namespace nuvex::orvo::workflow

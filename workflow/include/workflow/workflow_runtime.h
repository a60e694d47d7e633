// workflow::Runtime: the service's run-time over WorkflowData, with every
// action of the service registered. Storage stays abstract: the core's
// per-user run-time derives from it and loads and saves workflows on the
// platform.
#pragma once

#include "workflow/runtime.h"
#include "workflow/workflow_data.h"

namespace nuvex::orvo::workflow {

class Runtime : public BasicRuntime<Traits> {
public:
    Runtime();
    ~Runtime() override;

    using BasicRuntime::loadWorkflow;
};

}  // namespace nuvex::orvo::workflow

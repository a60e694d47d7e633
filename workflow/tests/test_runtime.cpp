/*
 * Gives the run-time's storage hooks empty bodies, so that flows live only in memory: saving and
 * reloading do nothing, a lookup by id finds nothing, and persistAsync and loadWorkflowAsync just
 * call their plain counterparts.
 */
#include "test_runtime.h"

namespace nuvex::orvo::workflow::test {

TestRuntime::TestRuntime(bool withTestActions) {
    if (withTestActions) {
        registerFunctor<History>("history");
        registerFunctor<Fail>("fail");
    }
}

TestRuntime::~TestRuntime() {
    // Stops a running run-time before it is torn down; the check skips one never started.
    if (running()) stop();
}

void TestRuntime::saveEpguStatusHistory(Flow&) {}
void TestRuntime::persistAsync(Flow& workflow, abstract_workflow::YieldContext) {
    persistWorkflowData(workflow);
}
void TestRuntime::persistWorkflowData(Flow&) {}
FlowPtr TestRuntime::loadWorkflowAsync(const boost::uuids::uuid& id, abstract_workflow::YieldContext) {
    return loadWorkflow(id);
}
FlowPtr TestRuntime::loadWorkflow(const boost::uuids::uuid&) {
    return nullptr;
}
void TestRuntime::reloadWorkflowData(const FlowPtr&) {}
void TestRuntime::reloadAsync(const FlowPtr&, abstract_workflow::YieldContext) {}

}  // namespace nuvex::orvo::workflow::test

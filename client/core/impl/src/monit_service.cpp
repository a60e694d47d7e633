/*
 * Answers RPC calls about the workflow versions held by the caller's user session. Both calls run
 * their body through answer, which turns an exception into a failed reply and then completes the
 * call. The body reaches the versions through versionsOf, which goes from the call's session id to
 * the application session and on to its user session.
 */
#include "core/monit_service.h"

#include "core/app_session.h"
#include "core/call_log.h"
#include "core/proto_rpc_controller.h"
#include "core/service_context.h"
#include "core/user_session.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"
#include "utils/log.h"

#include <boost/exception/diagnostic_information.hpp>

namespace nuvex::orvo::client::core {

namespace {

// The caller's snapshot; throws for a caller without a session or without
// a run-time.
std::shared_ptr<WorkflowVersions> versionsOf(ServiceContext& context, ProtoRpcController& rpc) {
    auto session = context.findAppSession(rpc.appSessionId);
    if (!session)
        ORVO_THROW(Exception(Error::Unauthorized) << TagErrorDetails(ServiceContext::kSessionEndedDetails));
    auto versions = session->userSession()->workflowVersions();
    if (!versions)
        ORVO_THROW(Exception(Error::InvalidRequest)
                   << SpecificErrorMessage("the session has no workflow run-time"));
    return versions;
}

// Runs body on the calling thread and finishes it before returning, so the callers' lambdas may
// capture their locals by reference. A std::exception out of body is logged and set on the
// controller instead of reaching the RPC layer.
template <class Body>
void answer(google::protobuf::RpcController* controller, google::protobuf::Closure* done, Body body) {
    auto* rpc = static_cast<ProtoRpcController*>(controller);
    try {
        body(*rpc);
    } catch (const std::exception& e) {
        ORVO_LOG_CALL(*rpc, error) << failureText(e);
        rpc->setFailed(std::current_exception());
    }
    // Comes after the failure is set, and once for success and failure alike; neither the
    // controller nor the response is touched after it.
    done->Run();
}

}  // namespace

void MonitService::getAllWorkflowVersions(google::protobuf::RpcController* controller,
                                          const service::monit::proto::Void*,
                                          service::monit::proto::GetAllWorkflowVersionsResponse* response,
                                          google::protobuf::Closure* done) {
    answer(controller, done, [&](ProtoRpcController& rpc) {
        // versionsOf throws before any entry is added, so a caller without a session gets no
        // partial list.
        for (const auto& [type, version] : versionsOf(*context_, rpc)->snapshot()) {
            auto* entry = response->add_workflow_versions();
            entry->set_workflow_type(type);
            entry->set_workflow_version(version);
        }
    });
}

void MonitService::getWorkflowVersion(google::protobuf::RpcController* controller,
                                      const service::monit::proto::GetWorkflowVersionRequest* request,
                                      service::monit::proto::GetWorkflowVersionResponse* response,
                                      google::protobuf::Closure* done) {
    answer(controller, done, [&](ProtoRpcController& rpc) {
        response->set_workflow_version(versionsOf(*context_, rpc)->version(request->workflow_type()));
    });
}

}  // namespace nuvex::orvo::client::core

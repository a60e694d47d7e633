/*
 * Ends an application session, or confirms that it still exists. Both calls find the session by
 * the id in the controller and turn any standard exception into a logged line and a failed
 * controller.
 */
#include "core/auth_service.h"

#include "core/app_session.h"
#include "core/call_log.h"
#include "core/proto_rpc_controller.h"
#include "core/service_context.h"
#include "core/user_session.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"
#include "utils/log.h"

#include <boost/exception/diagnostic_information.hpp>

#include <mutex>

namespace nuvex::orvo::client::core {

void AuthService::logout(google::protobuf::RpcController* controller, const proto::Void*, proto::Void*,
                         google::protobuf::Closure* done) {
    // The cast is unchecked: these methods must be called with a ProtoRpcController.
    auto* rpc = static_cast<ProtoRpcController*>(controller);
    try {
        // The person's request factory is shared by the revoke and by the
        // person's other application sessions: nothing of it is interrupted.
        context_->closeAppSession(rpc->appSessionId);
    } catch (const std::exception& e) {
        ORVO_LOG_CALL(*rpc, error) << failureText(e);
        rpc->setFailed(std::current_exception());
    }
    // Outside the try block, so it runs once, after success and after a handled failure alike.
    done->Run();
}

void AuthService::prolong(google::protobuf::RpcController* controller, const proto::Void*, proto::Void*,
                          google::protobuf::Closure* done) {
    auto* rpc = static_cast<ProtoRpcController*>(controller);
    try {
        // A missing session throws into the handler below, so it is logged and reported like any
        // other failure.
        if (!context_->findAppSession(rpc->appSessionId))
            ORVO_THROW(Exception(Error::Unauthorized)
                       << TagErrorDetails(ServiceContext::kSessionEndedDetails));
    } catch (const std::exception& e) {
        ORVO_LOG_CALL(*rpc, error) << failureText(e);
        rpc->setFailed(std::current_exception());
    }
    done->Run();
}

}  // namespace nuvex::orvo::client::core

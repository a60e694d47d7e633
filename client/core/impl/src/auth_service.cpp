#include "core/auth_service.h"

#include "core/app_session.h"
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
    auto* rpc = static_cast<ProtoRpcController*>(controller);
    try {
        std::shared_ptr<UserSession> user;
        std::shared_ptr<AppSession> session;
        {
            std::unique_lock lock(context_->appSessionsMutex());
            auto& sessions = context_->appSessions();
            auto it = sessions.find(rpc->appSessionId);
            if (it != sessions.end()) {
                it->second->userSession()->requestFactory().interrupt(true);
                user = it->second->userSession();
                session = std::move(it->second);
                sessions.erase(it);
            }
        }
        if (user) user->stop();
    } catch (const std::exception& e) {
        ORVO_LOG(error) << boost::diagnostic_information(e);
        rpc->setFailed(std::current_exception());
    }
    done->Run();
}

void AuthService::prolong(google::protobuf::RpcController* controller, const proto::Void*, proto::Void*,
                          google::protobuf::Closure* done) {
    auto* rpc = static_cast<ProtoRpcController*>(controller);
    try {
        if (!context_->findAppSession(rpc->appSessionId)) ORVO_THROW(Exception(Error::Unauthorized));
    } catch (const std::exception& e) {
        ORVO_LOG(error) << boost::diagnostic_information(e);
        rpc->setFailed(std::current_exception());
    }
    done->Run();
}

}  // namespace nuvex::orvo::client::core

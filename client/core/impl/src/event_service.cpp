#include "core/event_service.h"

#include "core/app_session.h"
#include "core/call_log.h"
#include "core/proto_rpc_controller.h"
#include "core/service_context.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"
#include "utils/log.h"

namespace nuvex::orvo::client::core {

void EventService::pull(google::protobuf::RpcController* controller, const proto::Void*,
                        proto::PullResponse* response, google::protobuf::Closure* done) {
    auto* rpc = static_cast<ProtoRpcController*>(controller);
    try {
        auto session = context_->findAppSession(rpc->appSessionId);
        if (!session)
            ORVO_THROW(Exception(Error::Unauthorized)
                       << TagErrorDetails(ServiceContext::kSessionEndedDetails));
        auto list = session->eventList();
        // The reply is sent by whichever thread hands the events over.
        list->pull([response, done](Events events, bool full) {
            if (full) {
                response->add_events()->set_type(proto::Event::EVENTS_INVALIDATED);
            } else {
                for (const EventPtr& event : events) *response->add_events() = *event;
            }
            done->Run();
        });
    } catch (const std::exception& e) {
        ORVO_LOG_CALL(*rpc, error) << failureText(e);
        rpc->setFailed(std::current_exception());
        done->Run();
    }
}

}  // namespace nuvex::orvo::client::core

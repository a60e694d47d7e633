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
        // A caller that has gone already reads nothing: the events wait.
        if (rpc->IsCanceled()) {
            done->Run();
            return;
        }
        auto list = session->eventList();
        // The reply is sent by whichever thread hands the events over. The
        // call lives until it is sent, so the check of its caller may ask it.
        // The events stay the list's until the reply is written: a caller
        // that goes while it is written leaves them to the next pull.
        const std::uint64_t ticket = list->pullHeld(
            [response, done, rpc, weak = std::weak_ptr<EventList>(list)](Events events, bool full,
                                                                         std::uint64_t held) {
                if (full) {
                    response->add_events()->set_type(proto::Event::EVENTS_INVALIDATED);
                } else {
                    for (const EventPtr& event : events) *response->add_events() = *event;
                }
                const bool told = held != 0 && rpc->whenReplyWritten([weak, held](bool written) {
                    if (const auto list = weak.lock()) list->written(held, written);
                });
                // The call and its controller go with the reply.
                done->Run();
                if (held != 0 && !told) {
                    if (const auto list = weak.lock()) list->written(held, true);
                }
            },
            [rpc] { return rpc->IsCanceled(); });
        // A caller that leaves while its pull waits ends it, so that the
        // next event is kept for the next pull rather than written to a
        // closed connection.
        if (ticket != 0)
            rpc->whenCanceled([weak = std::weak_ptr<EventList>(list), ticket] {
                if (const auto waiting = weak.lock()) waiting->cancel(ticket);
            });
    } catch (const std::exception& e) {
        ORVO_LOG_CALL(*rpc, error) << failureText(e);
        rpc->setFailed(std::current_exception());
        done->Run();
    }
}

}  // namespace nuvex::orvo::client::core

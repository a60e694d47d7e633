// EventService: the long poll of the interface. "pull" answers when events
// are queued for the caller's application session; a list that overflowed
// answers EVENTS_INVALIDATED alone. The call holds no thread while it waits.
#pragma once

#include "orvo/client/core/interface/idl/event_service.pb.h"

#include <memory>

namespace nuvex::orvo::client::core {

class ServiceContext;

class EventService final : public proto::EventService {
public:
    explicit EventService(std::shared_ptr<ServiceContext> context) : context_(std::move(context)) {}

    void pull(google::protobuf::RpcController* controller, const proto::Void* request,
              proto::PullResponse* response, google::protobuf::Closure* done) override;

private:
    std::shared_ptr<ServiceContext> context_;
};

}  // namespace nuvex::orvo::client::core

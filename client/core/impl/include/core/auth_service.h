// AuthService: the local service through which the interface ends its
// application session ("logout") or keeps it alive ("prolong").
#pragma once

#include "orvo/client/core/interface/idl/auth_service.pb.h"

#include <memory>

namespace nuvex::orvo::client::core {

class ServiceContext;

class AuthService final : public proto::AuthService {
public:
    explicit AuthService(std::shared_ptr<ServiceContext> context) : context_(std::move(context)) {}

    // Removes the caller's application session and stops its user session;
    // an unknown session is no error.
    void logout(google::protobuf::RpcController* controller, const proto::Void* request,
                proto::Void* response, google::protobuf::Closure* done) override;
    // Marks the caller's application session as used; "client_core" 2 when
    // it is gone.
    void prolong(google::protobuf::RpcController* controller, const proto::Void* request,
                 proto::Void* response, google::protobuf::Closure* done) override;

private:
    std::shared_ptr<ServiceContext> context_;
};

}  // namespace nuvex::orvo::client::core

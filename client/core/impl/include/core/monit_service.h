// MonitService: the platform's monitoring service as the core offers it on
// its local API, at the same path. It answers the two version methods
// itself, from the snapshot of workflow versions that the person's user
// session took when its run-time started; every other method keeps the
// generated default, which the core's controller answers with an empty
// reply.
//
// A session without a run-time (the role OPERATOR) has no snapshot: both
// methods then fail with "client_core" 20 ("invalid request"). Calls run on
// the I/O workers and hold only the snapshot's lock, briefly.
#pragma once

#include "orvo/services/monit/interface/idl/monit.pb.h"

#include <memory>

namespace nuvex::orvo::client::core {

class ServiceContext;

class MonitService final : public service::monit::proto::Monit {
public:
    explicit MonitService(std::shared_ptr<ServiceContext> context) : context_(std::move(context)) {}

    void getAllWorkflowVersions(google::protobuf::RpcController* controller,
                                const service::monit::proto::Void* request,
                                service::monit::proto::GetAllWorkflowVersionsResponse* response,
                                google::protobuf::Closure* done) override;
    void getWorkflowVersion(google::protobuf::RpcController* controller,
                            const service::monit::proto::GetWorkflowVersionRequest* request,
                            service::monit::proto::GetWorkflowVersionResponse* response,
                            google::protobuf::Closure* done) override;

private:
    std::shared_ptr<ServiceContext> context_;
};

}  // namespace nuvex::orvo::client::core

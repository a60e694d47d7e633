// WorkflowService: the local API's workflow service. The interface lists the
// workflow types it may start, creates workflows and feeds them their first
// events, asks which events a state accepts, sends an event to a workflow
// and checks document data against a type's schema. Every call works on the
// caller's user session and its workflow run-time; a session without one
// (the role OPERATOR) has no enabled types and answers the other calls with
// "client_core" 29.
//
// No call blocks the I/O worker it arrives on: events run on the run-time's
// threads, and a workflow that must come from the platform is loaded in a
// coroutine there. Each call is completed exactly once, from whichever thread
// finishes it. Stateless apart from the context; any thread.
#pragma once

#include "orvo/services/workflow/interface/idl/workflow.pb.h"

#include <memory>

namespace nuvex::orvo::client::core {

class ServiceContext;

class WorkflowService final : public service::workflow::proto::Workflow {
public:
    explicit WorkflowService(std::shared_ptr<ServiceContext> context) : context_(std::move(context)) {}

    void getEnabledWorkflowTypes(google::protobuf::RpcController* controller,
                                 const service::workflow::proto::Void* request,
                                 service::workflow::proto::GetEnabledWorkflowTypesResponse* response,
                                 google::protobuf::Closure* done) override;
    void createWorkflow(google::protobuf::RpcController* controller,
                        const service::workflow::proto::CreateWorkflowRequest* request,
                        service::workflow::proto::CreateWorkflowResponse* response,
                        google::protobuf::Closure* done) override;
    void getAcceptableEvents(google::protobuf::RpcController* controller,
                             const service::workflow::proto::GetAcceptableEventsRequest* request,
                             service::workflow::proto::GetAcceptableEventsResponse* response,
                             google::protobuf::Closure* done) override;
    void processEvent(google::protobuf::RpcController* controller,
                      const service::workflow::proto::ProcessEventRequest* request,
                      service::workflow::proto::ProcessEventResponse* response,
                      google::protobuf::Closure* done) override;
    void validateDocumentData(google::protobuf::RpcController* controller,
                              const service::workflow::proto::ValidateDocumentDataRequest* request,
                              service::workflow::proto::ValidateDocumentDataResponse* response,
                              google::protobuf::Closure* done) override;

private:
    std::shared_ptr<ServiceContext> context_;
};

}  // namespace nuvex::orvo::client::core

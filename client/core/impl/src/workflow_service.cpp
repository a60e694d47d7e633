/*
 * Serves a person's workflow calls over protobuf RPC: listing types, creating workflows, feeding
 * them events, listing what a state accepts and checking a document against its schema. A method
 * wraps its controller and closure in a shared Call, resolves the app session to a user and,
 * except when listing types, to that user's runtime, and then fills the response. Results and
 * caught exceptions both end in Call::finish, which runs the closure. Calls that process events
 * may be answered after the method has returned, from a callback that keeps the Call alive, so the
 * controller, the response and the closure must stay valid until the closure runs.
 */
#include "core/workflow_service.h"

#include "core/app_session.h"
#include "core/call_log.h"
#include "core/proto_rpc_controller.h"
#include "core/service_context.h"
#include "core/user_session.h"
#include "core/workflow_runtime.h"
#include "pbconvert/json.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"
#include "utils/log.h"
#include "utils/log_text.h"
#include "workflow/workflow_event.h"

#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/uuid/string_generator.hpp>

#include <algorithm>
#include <atomic>
#include <vector>

namespace nuvex::orvo::client::core {

namespace wf = service::workflow::proto;
using abstract_workflow::EventProcessingResultInfo;
using abstract_workflow::EventProcessingStatus;
using google::protobuf::Closure;
using google::protobuf::RpcController;

namespace {

// One call of the service: failed and completed once, by whichever of its
// completions comes first.
class Call {
public:
    // The cast is unchecked: the service must be called with a ProtoRpcController, since any other
    // controller type would be undefined behaviour here. Neither pointer is owned.
    Call(RpcController* controller, Closure* done)
        : controller_(static_cast<ProtoRpcController*>(controller)), done_(done) {}

    // The event's place among the person's events in progress, given up
    // when the call is answered.
    void hold(std::shared_ptr<void> place) { place_ = std::move(place); }

    void finish(const std::exception_ptr& error = nullptr) {
        // Test and set are one atomic step, so when a callback reports a result and an exception
        // is also caught, possibly on another thread, the later of the two returns here and the
        // closure does not run twice.
        if (finished_.exchange(true)) return;
        // Released before the closure runs, so a client that sends its next event as soon as it
        // has the answer does not find this call still holding the place.
        place_.reset();
        if (error) {
            // An exception_ptr gives no access to its text, so it is rethrown to be logged. One
            // that is not a std::exception goes unlogged but still fails the call below.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                ORVO_LOG_CALL(*controller_, error) << failureText(e);
            } catch (...) {
            }
            controller_->setFailed(error);
        }
        // Comes last: the response and the failure must be complete by now, because the closure is
        // what hands them on.
        done_->Run();
    }

    ProtoRpcController& controller() { return *controller_; }

private:
    ProtoRpcController* controller_;
    Closure* done_;
    // Type-erased: the place is given back by dropping this reference, and a Call that holds none
    // resets an empty pointer harmlessly.
    std::shared_ptr<void> place_;
    std::atomic<bool> finished_{false};
};

// The session id comes from the controller, not from the request message. A session that is not
// found throws Unauthorized, so callers run this inside their try block.
std::shared_ptr<UserSession> userOf(ServiceContext& context, ProtoRpcController& controller) {
    auto session = context.findAppSession(controller.appSessionId);
    if (!session)
        ORVO_THROW(Exception(Error::Unauthorized) << TagErrorDetails(ServiceContext::kSessionEndedDetails));
    return session->userSession();
}

// The result is not null, so callers use it unchecked; a user without a runtime gets AccessDenied
// instead.
std::shared_ptr<WorkflowRuntime> runtimeOf(const UserSession& user) {
    if (!user.runtime())
        ORVO_THROW(Exception(Error::AccessDenied) << SpecificErrorMessage("no workflow runtime"));
    return user.runtime();
}

workflow::WorkflowEventInput makeEvent(const wf::WorkflowEvent& event, const boost::uuids::uuid& person) {
    auto input = workflow::workflowEventValueToAny(event);
    // Both callers pass the person of the session's user, so the identity an event runs under does
    // not depend on what the request says.
    input.context.uuid = person;
    return input;
}

// The events of one createWorkflow, each posted when the one before it has
// been processed, so that they run in order and none runs after a failure.
struct EventFeed {
    std::shared_ptr<Call> call;
    std::shared_ptr<WorkflowRuntime> runtime;
    workflow::WorkflowPtr workflow;
    // A copy of the request's events, because later ones are processed after createWorkflow may
    // have returned.
    std::vector<wf::WorkflowEvent> events;
    boost::uuids::uuid person;
};

// Needs index < events.size(). With three events, index 0 posts 1, 1 posts 2, and at 2 the test 2
// + 1 == 3 finishes the call. If event 1 fails, the call finishes with its error and event 2 is
// not posted; nothing here undoes event 0.
void postEvent(const std::shared_ptr<EventFeed>& feed, std::size_t index) {
    try {
        feed->workflow->processEvent(makeEvent(feed->events[index], feed->person),
                                     [feed, index](const EventProcessingResultInfo& info) {
                                         if (info.error)
                                             feed->call->finish(info.error);
                                         else if (index + 1 == feed->events.size())
                                             feed->call->finish();
                                         else
                                             // From outside the workflow's strand: the next event then
                                             // starts once this one has let the workflow go, rather
                                             // than inside it, where it would find it busy.
                                             boost::asio::post(feed->runtime->ioContext(),
                                                               [feed, index] { postEvent(feed, index + 1); });
                                     });
    } catch (const std::exception&) {
        // Catches what is thrown while the event is built or handed over. From the second event on
        // this runs as a posted handler, outside createWorkflow's try block, so the exception has
        // to become the call's answer here.
        feed->call->finish(std::current_exception());
    }
}

}  // namespace

void WorkflowService::getEnabledWorkflowTypes(RpcController* controller, const wf::Void*,
                                              wf::GetEnabledWorkflowTypesResponse* response, Closure* done) {
    auto call = std::make_shared<Call>(controller, done);
    try {
        ORVO_LOG(trace) << "WorkflowService::getEnabledWorkflowTypes";
        // Asks for the user alone and not for a runtime, so a person without a workflow runtime
        // still gets the list.
        for (const auto& type : userOf(*context_, call->controller())->enabledWorkflowTypes())
            response->add_workflow_types(type);
        call->finish();
    } catch (const std::exception&) {
        call->finish(std::current_exception());
    }
}

void WorkflowService::createWorkflow(RpcController* controller, const wf::CreateWorkflowRequest* request,
                                     wf::CreateWorkflowResponse* response, Closure* done) {
    auto call = std::make_shared<Call>(controller, done);
    try {
        ORVO_LOG(trace) << "WorkflowService::createWorkflow " << shown(request->workflow_type());
        auto user = userOf(*context_, call->controller());
        // Checked before anything is created, so a refused type leaves no workflow behind. An
        // empty type and an unknown one give the same error code with different details.
        if (!user->isWorkflowTypeEnabled(request->workflow_type()))
            ORVO_THROW(Exception(Error::WorkflowTypeDisabled) << TagErrorDetails(
                           request->workflow_type().empty()
                               ? std::string("no workflow_type: send one that "
                                             "getEnabledWorkflowTypes lists")
                               : "workflow_type \"" + escapedForLog(request->workflow_type(), 120) +
                                     "\" is not among the person's enabled types: send one "
                                     "that getEnabledWorkflowTypes lists"));
        auto runtime = runtimeOf(*user);
        auto workflow = runtime->createInMemory(request->workflow_type());
        const auto person = user->personId();
        // Ownership is set before the first event is posted and before the client learns the id.
        // processEvent refuses a workflow whose ownerId is absent or someone else's.
        workflow->withData([&](workflow::WorkflowData& data) {
            data.creatorId = person;
            data.ownerId = person;
        });
        // Filled in before any event runs, since the last event's callback may complete the call.
        // It also stays set when an event fails.
        response->set_workflow_id(uuidToString(workflow->id()));
        // Without events the new workflow is answered as it stands. postEvent must not be reached
        // in this case, as it would read events[0] of an empty vector.
        if (request->events().empty()) {
            call->finish();
            return;
        }
        // One place covers the whole list, however many events it has, and is held until the call
        // finishes.
        call->hold(runtime->admitEvent());
        auto feed = std::make_shared<EventFeed>(
            EventFeed{call, runtime, workflow, {request->events().begin(), request->events().end()}, person});
        postEvent(feed, 0);
    } catch (const std::exception&) {
        call->finish(std::current_exception());
    }
}

void WorkflowService::getAcceptableEvents(RpcController* controller,
                                          const wf::GetAcceptableEventsRequest* request,
                                          wf::GetAcceptableEventsResponse* response, Closure* done) {
    auto call = std::make_shared<Call>(controller, done);
    try {
        auto runtime = runtimeOf(*userOf(*context_, call->controller()));
        // A type or state that is not there has no events, and an empty
        // list would read as "none accepted".
        const auto chart = runtime->findChart(request->workflow_type());
        if (!chart)
            ORVO_THROW(Exception(Error::InvalidArgument)
                       << TagErrorDetails("workflow_type \"" + escapedForLog(request->workflow_type(), 120) +
                                          "\" is not a loaded workflow type: send one that "
                                          "getEnabledWorkflowTypes lists"));
        // Tested separately from the type, so that the caller learns which of the two fields is
        // wrong and which states it could have sent.
        if (chart->states.find(request->workflow_state()) == chart->states.end()) {
            std::vector<std::string> names;
            for (const auto& entry : chart->states) names.push_back(entry.first);
            // Sorted so that the message does not depend on the order in which the container
            // yields its states.
            std::sort(names.begin(), names.end());
            std::string states;
            // The separator goes before each name but the first: "a", "b" and "c" give "a, b, c".
            for (const auto& name : names) states += (states.empty() ? "" : ", ") + name;
            ORVO_THROW(Exception(Error::InvalidArgument) << TagErrorDetails(
                           "workflow_state \"" + escapedForLog(request->workflow_state(), 120) +
                           "\" is not a state of \"" + request->workflow_type() + "\": its states are " +
                           states));
        }
        for (auto& event : runtime->acceptableEvents(request->workflow_type(), request->workflow_state()))
            response->add_events(std::move(event));
        call->finish();
    } catch (const std::exception&) {
        call->finish(std::current_exception());
    }
}

void WorkflowService::processEvent(RpcController* controller, const wf::ProcessEventRequest* request,
                                   wf::ProcessEventResponse* response, Closure* done) {
    auto call = std::make_shared<Call>(controller, done);
    try {
        ORVO_LOG(trace) << "WorkflowService::processEvent " << shown(request->workflow_id());
        auto user = userOf(*context_, call->controller());
        boost::uuids::uuid id;
        try {
            // The generator throws std::runtime_error on text that is not a UUID, the empty string
            // included, so both cases are reworded by the handler below.
            id = boost::uuids::string_generator()(request->workflow_id());
        } catch (const std::runtime_error& e) {
            // The text stays the generator's, as callers know it; what
            // follows says which field.
            throw std::runtime_error(std::string(e.what()) +
                                     (request->workflow_id().empty()
                                          ? ": no workflow_id: send the id that createWorkflow answered"
                                          : ": workflow_id is not a UUID: send the id that createWorkflow "
                                            "answered"));
        }
        auto runtime = runtimeOf(*user);
        const auto person = user->personId();
        // Taken before the coroutine is spawned, so an event that is still waiting for its
        // workflow already counts as in progress.
        call->hold(runtime->admitEvent());
        // Copied, then moved into the coroutine, which may run after the request is gone. A
        // request without an event is processed as a default, empty one.
        wf::WorkflowEvent event = request->has_event() ? request->event() : wf::WorkflowEvent();
        // Waiting for a running event and loading from the platform both
        // suspend this coroutine; no thread waits.
        runtime->spawn([call, user, runtime, id, person, event = std::move(event),
                        response](abstract_workflow::YieldContext yield) {
            // The outer try covers work up to the spawn; an exception inside the coroutine has to
            // be caught here to reach the caller.
            try {
                // A workflow that the platform does not have yet is fed as it is.
                auto workflow = runtime->inMemory(id);
                if (!workflow) {
                    // The order matters: with the unload first, the event meets the workflow as
                    // getWorkflow now loads it rather than a copy kept from an earlier call.
                    runtime->unloadWorkflow(id, yield);
                    workflow = runtime->getWorkflow(id, false, yield);
                }
                if (!workflow)
                    ORVO_THROW(Exception(Error::WorkflowNotFound) << SpecificErrorMessage(uuidToString(id)));
                // Starts as false, and an absent ownerId leaves it so: a workflow without an owner
                // is refused to everyone.
                bool owner = false;
                workflow->withData(
                    [&](workflow::WorkflowData& data) { owner = data.ownerId && *data.ownerId == person; });
                // Ownership is tested before alive(), so a person who is not the owner gets the
                // same error whether or not the workflow has started.
                if (!owner) ORVO_THROW(Exception(Error::UserIsNotOwner));
                if (!workflow->alive()) ORVO_THROW(Exception(abstract_workflow::Error::WorkflowNotStarted));
                workflow->processEvent(
                    makeEvent(event, person), [call, response](const EventProcessingResultInfo& info) {
                        if (info.error) {
                            call->finish(info.error);
                            return;
                        }
                        // An event that ends without an error but also without a transition is a
                        // successful call with processed = false, not a failure.
                        response->set_processed(info.status == EventProcessingStatus::Transitioned);
                        call->finish();
                    });
            } catch (const std::exception&) {
                call->finish(std::current_exception());
            }
        });
    } catch (const std::exception&) {
        call->finish(std::current_exception());
    }
}

void WorkflowService::validateDocumentData(RpcController* controller,
                                           const wf::ValidateDocumentDataRequest* request,
                                           wf::ValidateDocumentDataResponse* response, Closure* done) {
    auto call = std::make_shared<Call>(controller, done);
    try {
        auto runtime = runtimeOf(*userOf(*context_, call->controller()));
        // The check needs the type's schema and no workflow, so a document can be validated before
        // one is created.
        auto schema = runtime->schemas().find(request->workflow_type());
        if (schema == runtime->schemas().end())
            ORVO_THROW(Exception(Error::InvalidArgument)
                       << TagErrorDetails("workflow_type \"" + escapedForLog(request->workflow_type(), 120) +
                                          "\" has no document schema: send a loaded workflow type"));
        workflow::DocumentData document(schema->second, runtime->environment().fileStorage());
        // The document comes from the person's own interface; its local
        // files are opened with the rights of the person's machine user,
        // and one that user may not reach reads as missing.
        const auto files = runtime->environment().userFiles();
        const auto sessionId = call->controller().appSessionId;
        // Captures its values by copy, so it does not depend on the controller. A refused path is
        // logged and its negative descriptor returned instead of an exception, which leaves the
        // outcome to the document's loading.
        const workflow::LocalFileOpener opener = [files, sessionId](const std::string& path) {
            auto opened = files->open(path);
            if (opened.fd < 0) {
                ORVO_LOG_CALL(sessionId, warning)
                    << "validateDocumentData: \"" << shown(path) << "\" is not opened: " << opened.refusal;
            }
            return opened.fd;
        };
        // Must precede validate, which examines what was loaded. An exception from loading fails
        // the whole call, whereas validation errors are entries in a successful response.
        document.loadJson(structToJson(request->document_data()), workflow::JsonOrigin::User, opener);
        // Adds one entry for each reported error, and no entries means that none was found. The
        // callback has to run within validate itself, because the call is finished right after it.
        document.validate([response](const document::IDocumentItem* item,
                                     const document::IDocumentSchemaItem*, const std::error_code& error,
                                     const document::ValidationDetails&) {
            auto* entry = response->add_validation_errors();
            // An error may come without an item; its entry then has no path.
            if (item) entry->set_path(item->path());
            auto* part = entry->mutable_error();
            // The number has meaning only together with the category set below, as categories
            // number their errors independently. The field is unsigned: a value of -1 would be
            // sent as 4294967295.
            part->set_code(static_cast<std::uint32_t>(error.value()));
            part->set_category(error.category().name());
            part->set_message(error.category().message(error.value()));
        });
        call->finish();
    } catch (const std::exception&) {
        call->finish(std::current_exception());
    }
}

}  // namespace nuvex::orvo::client::core

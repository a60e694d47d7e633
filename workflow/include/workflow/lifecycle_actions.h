// The actions by which workflows drive one another and keep their history:
// send an event to a workflow and wait for how it ended, or go on at once;
// create workflows and child workflows; find a workflow by id and read its
// type, state and flags; turn attachment ids into unique file names; add
// plain, SOAP and EPGU status entries to a workflow's history; read the
// EPGU history items the platform lists.
//
// They work on the service's own workflow data, so they exist only over
// workflow::Traits and are registered by workflow::Runtime. The classes
// only declare their arguments; every body lives in lifecycle_actions.cpp,
// with the rules as plain functions of namespace workflow::lifecycle that
// can be tested alone.
//
// "process_event" suspends the calling event until the target has processed
// the sent one and goes on on the caller's own strand. A wait that could
// never end is refused: an event to the calling workflow itself, or around a
// ring of workflows that wait for one another; a target that drops the event
// (stopped before it ran it) ends the wait with abstract_workflow error 7.
#pragma once

#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"
#include "workflow/epgu_history_item.h"
#include "workflow/history_item.h"
#include "workflow/netquery_response.h"
#include "workflow/workflow_data.h"

#include <boost/fusion/container/vector.hpp>
#include <boost/uuid/uuid.hpp>

#include <any>
#include <memory>
#include <string>
#include <vector>

namespace nuvex::orvo::workflow {

namespace lifecycle {

// The names made safe as file names and unique within the list: a leading
// digit, full stop or hyphen-minus gets an underscore in front; characters
// that file systems, archives or URLs treat specially, the numero sign, every
// Unicode white-space and control character and each byte that is no UTF-8
// become one underscore; the empty name becomes "_". Names that occur more
// than once are numbered in list order (stem, "_", number, extension),
// skipping numbers whose name is already in the result, so that no two
// results are equal.
std::vector<std::string> uniqueAttachmentIds(const std::vector<std::string>& ids);

// The whole text as a signed 64-bit decimal number; anything else:
// boost::bad_lexical_cast.
std::int64_t parseOrderId(const std::string& text);
// The extra data an EPGU status entry keeps: none for "" and "{}", else the
// text as given once it has proved to be a JSON object the platform's
// request can carry; otherwise workflow error 21 naming "extra".
std::optional<std::string> epguExtra(const std::string& text);

// A field of the item by name; unknown: workflow error 21 with the name.
std::any epguHistoryItemField(const EpguHistoryItem& item, const std::string& field);
// The value at the dotted `path` of the item's extra data, `fallback` where
// the path leads nowhere; no extra data and no fallback: workflow error 21.
std::any epguHistoryItemExtraData(const EpguHistoryItem& item, const std::string& path,
                                  const std::any& fallback);

}  // namespace lifecycle

namespace action {

// Qualified: the namespace holds templates of these names for other traits.
namespace lifecycle {
using Handle = ::nuvex::orvo::workflow::WorkflowPtr;
template <class Self, class R, class... Args>
using Functor = abstract_workflow::Functor<Traits, Self, boost::fusion::vector<Args...>, R>;
using Context = abstract_workflow::ExecutionContext<Traits>;
using ActionPtr = abstract_workflow::ActionPtr<Traits>;
using List = std::vector<std::any>;
using Exchange = http::client::NetqueryResponsePtr;
using RequestInfo = std::shared_ptr<HistoryItem::SoapRequestInfo>;
}  // namespace lifecycle

class ProcessEvent
    : public lifecycle::Functor<ProcessEvent, std::any, std::string, std::any, lifecycle::Handle,
                                lifecycle::ActionPtr, lifecycle::ActionPtr, lifecycle::ActionPtr> {
public:
    static constexpr const char* kName = "process_event";
    ProcessEvent();
    std::any operator()(lifecycle::Context& context, const std::string& id, const std::any& data,
                        const lifecycle::Handle& workflow, const lifecycle::ActionPtr& onProcessed,
                        const lifecycle::ActionPtr& onIgnored, const lifecycle::ActionPtr& onFailed) const;
};

class EnqueueEvent : public lifecycle::Functor<EnqueueEvent, void, std::string, std::any, lifecycle::Handle> {
public:
    static constexpr const char* kName = "enqueue_event";
    EnqueueEvent();
    void operator()(lifecycle::Context& context, const std::string& id, const std::any& data,
                    const lifecycle::Handle& workflow) const;
};

class CreateWorkflow
    : public lifecycle::Functor<CreateWorkflow, lifecycle::Handle, std::string, boost::uuids::uuid> {
public:
    static constexpr const char* kName = "create_workflow";
    CreateWorkflow();
    lifecycle::Handle operator()(lifecycle::Context& context, const std::string& type,
                                 const boost::uuids::uuid& personGroup) const;
};

class CreateChildWorkflow
    : public lifecycle::Functor<CreateChildWorkflow, lifecycle::Handle, std::string, lifecycle::Handle> {
public:
    static constexpr const char* kName = "create_child_workflow";
    CreateChildWorkflow();
    lifecycle::Handle operator()(lifecycle::Context& context, const std::string& type,
                                 const lifecycle::Handle& workflow) const;
};

class GetWorkflow
    : public lifecycle::Functor<GetWorkflow, lifecycle::Handle, boost::uuids::uuid, bool, lifecycle::List> {
public:
    static constexpr const char* kName = "get_workflow";
    GetWorkflow();
    lifecycle::Handle operator()(lifecycle::Context& context, const boost::uuids::uuid& id, bool reload,
                                 const lifecycle::List& reloadForTypes) const;
};

class WorkflowRunning : public lifecycle::Functor<WorkflowRunning, bool, lifecycle::Handle> {
public:
    static constexpr const char* kName = "workflow_running";
    WorkflowRunning();
    bool operator()(lifecycle::Context& context, const lifecycle::Handle& workflow) const;
};

class WorkflowFinished : public lifecycle::Functor<WorkflowFinished, bool, lifecycle::Handle> {
public:
    static constexpr const char* kName = "workflow_finished";
    WorkflowFinished();
    bool operator()(lifecycle::Context& context, const lifecycle::Handle& workflow) const;
};

class WorkflowId : public lifecycle::Functor<WorkflowId, boost::uuids::uuid, lifecycle::Handle> {
public:
    static constexpr const char* kName = "workflow_id";
    WorkflowId();
    boost::uuids::uuid operator()(lifecycle::Context& context, const lifecycle::Handle& workflow) const;
};

class WorkflowType : public lifecycle::Functor<WorkflowType, std::string, lifecycle::Handle> {
public:
    static constexpr const char* kName = "workflow_type";
    WorkflowType();
    std::string operator()(lifecycle::Context& context, const lifecycle::Handle& workflow) const;
};

class WorkflowState : public lifecycle::Functor<WorkflowState, std::string, lifecycle::Handle> {
public:
    static constexpr const char* kName = "workflow_state";
    WorkflowState();
    std::string operator()(lifecycle::Context& context, const lifecycle::Handle& workflow) const;
};

class InternalFlowState : public lifecycle::Functor<InternalFlowState, std::string, lifecycle::Handle> {
public:
    static constexpr const char* kName = "internal_flow_state";
    InternalFlowState();
    std::string operator()(lifecycle::Context& context, const lifecycle::Handle& workflow) const;
};

class SetInternalFlowState
    : public lifecycle::Functor<SetInternalFlowState, void, lifecycle::Handle, std::string> {
public:
    static constexpr const char* kName = "set_internal_flow_state";
    SetInternalFlowState();
    void operator()(lifecycle::Context& context, const lifecycle::Handle& workflow,
                    const std::string& state) const;
};

class UniqueAttachmentIds : public lifecycle::Functor<UniqueAttachmentIds, lifecycle::List, lifecycle::List> {
public:
    static constexpr const char* kName = "unique_attachment_ids";
    UniqueAttachmentIds();
    lifecycle::List operator()(lifecycle::Context& context, const lifecycle::List& ids) const;
};

class HistoryMessage : public lifecycle::Functor<HistoryMessage, void, lifecycle::Handle, std::string> {
public:
    static constexpr const char* kName = "history_message";
    HistoryMessage();
    void operator()(lifecycle::Context& context, const lifecycle::Handle& workflow,
                    const std::string& message) const;
};

class SoapHistoryItem : public lifecycle::Functor<SoapHistoryItem, void, lifecycle::Handle,
                                                  lifecycle::Exchange, std::string, bool> {
public:
    static constexpr const char* kName = "soap_history_item";
    SoapHistoryItem();
    void operator()(lifecycle::Context& context, const lifecycle::Handle& workflow,
                    const lifecycle::Exchange& exchange, const std::string& message,
                    bool saveImmediately) const;
};

class SoapHistoryItemInfo : public lifecycle::Functor<SoapHistoryItemInfo, void, lifecycle::Handle,
                                                      lifecycle::RequestInfo, std::string> {
public:
    static constexpr const char* kName = "soap_history_item_info";
    SoapHistoryItemInfo();
    void operator()(lifecycle::Context& context, const lifecycle::Handle& workflow,
                    const lifecycle::RequestInfo& info, const std::string& message) const;
};

class EpguStatusHistoryItem
    : public lifecycle::Functor<EpguStatusHistoryItem, void, lifecycle::Handle, std::string, std::string,
                                std::string, std::string, std::string, lifecycle::Handle, bool> {
public:
    static constexpr const char* kName = "epgu_status_history_item";
    EpguStatusHistoryItem();
    void operator()(lifecycle::Context& context, const lifecycle::Handle& workflow,
                    const std::string& message, const std::string& orderId, const std::string& eventType,
                    const std::string& status, const std::string& extra,
                    const lifecycle::Handle& epguWorkflow, bool saveImmediately) const;
};

class EpguHistoryItemField
    : public lifecycle::Functor<EpguHistoryItemField, std::any, EpguHistoryItem, std::string> {
public:
    static constexpr const char* kName = "epgu_history_item_field";
    EpguHistoryItemField();
    std::any operator()(lifecycle::Context& context, const EpguHistoryItem& item,
                        const std::string& field) const;
};

class EpguHistoryItemExtraData
    : public lifecycle::Functor<EpguHistoryItemExtraData, std::any, EpguHistoryItem, std::string, std::any> {
public:
    static constexpr const char* kName = "epgu_history_item_extra_data";
    EpguHistoryItemExtraData();
    std::any operator()(lifecycle::Context& context, const EpguHistoryItem& item, const std::string& path,
                        const std::any& fallback) const;
};

}  // namespace action

// Registers the 19 actions above under their names.
void registerLifecycleActions(abstract_workflow::Parser<Traits>& parser);

}  // namespace nuvex::orvo::workflow

/*
 * Lets a running workflow act on itself and on others: send events, create and look up workflows,
 * read their state and add history entries. A functor resolves its target, often falling back to
 * the workflow in the context, and reads or changes its data inside withData. Sending an event and
 * waiting goes through Completion, which stores the outcome, removes the wait from EventWaits and
 * resumes the caller, in that order. A history entry is appended under withData and, if asked,
 * saved only after that. registerLifecycleActions puts the functors into a parser's table under
 * their names.
 */
#include "workflow/lifecycle_actions.h"

#include "strand_wait.h"

#include "pbconvert/json.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/log.h"
#include "workflow/event_waits.h"
#include "workflow/workflow_runtime.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <google/protobuf/struct.pb.h>
#include <rapidjson/document.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <limits>
#include <map>
#include <set>
#include <string_view>

namespace nuvex::orvo::workflow {

using abstract_workflow::EventProcessingResultInfo;
using abstract_workflow::EventProcessingStatus;

namespace {

// The error carries the argument's name as a tag, and the detail only if there is one. Being
// noreturn, it may end a function that has to return a value, as in epguHistoryItemField.
[[noreturn]] void invalidLifecycleArgument(const char* argument, const std::string& detail = {}) {
    auto error = Exception(Error::InvalidArgumentValue) << TagErrorArgumentName(argument);
    if (!detail.empty()) error << SpecificErrorMessage(detail);
    ORVO_THROW(error);
}

// The workflow named by an argument, else the one whose event runs.
const WorkflowPtr& targetOf(const action::lifecycle::Context& context, const WorkflowPtr& workflow) {
    // Returns a reference, either to the argument or to the context's own pointer, so a caller
    // copies it if it must outlast them. A literal nullptr is a fine argument: the temporary made
    // from it is empty and therefore not returned.
    if (workflow) return workflow;
    if (!context.workflow) ORVO_THROW(Exception(abstract_workflow::Error::WorkflowNotStarted));
    return context.workflow;
}

// Sends the workflow's new history entries now: inside an event its
// coroutine waits for the platform, so that no pool thread does.
void saveHistoryNow(const action::lifecycle::Context& context, Workflow& target) {
    if (context.yield)
        target.runtime().saveEpguStatusHistoryAsync(target, *context.yield);
    else
        target.runtime().saveEpguStatusHistory(target);
}

const WorkflowPtr& required(const WorkflowPtr& workflow, const char* argument) {
    if (!workflow) invalidLifecycleArgument(argument, "no workflow given");
    return workflow;
}

std::exception_ptr notStarted() {
    try {
        ORVO_THROW(Exception(abstract_workflow::Error::WorkflowNotStarted)
                   << SpecificErrorMessage("the workflow dropped the event unprocessed"));
    } catch (...) {
        return std::current_exception();
    }
}

std::shared_ptr<EventWaits> waitsOf(Workflow& workflow) {
    // A runtime of another class yields null, and sendAndWait then goes on without the check for
    // circular waits.
    auto* runtime = dynamic_cast<workflow::Runtime*>(&workflow.runtime());
    return runtime ? runtime->eventWaits() : nullptr;
}

// Shared by every copy of the completion handed to the target. The first
// outcome wins; a completion released without one (the target dropped the
// event) ends the wait with error 7, so the caller never waits for ever.
class Completion {
public:
    Completion(std::shared_ptr<EventProcessingResultInfo> outcome, detail::Resume resume,
               std::function<void()> release)
        : outcome_(std::move(outcome)), resume_(std::move(resume)), release_(std::move(release)) {}
    ~Completion() {
        // exchange returns the old value, so just one of the destructor, complete and cancel sees
        // false and acts, even when they run on different threads.
        if (!done_.exchange(true)) finish({EventProcessingStatus::Failed, {}, notStarted()});
    }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    void complete(EventProcessingResultInfo info) {
        if (!done_.exchange(true)) finish(std::move(info));
    }
    // The event was never handed over: no outcome, no resumption.
    void cancel() {
        if (!done_.exchange(true)) release_();
    }

private:
    // The order matters. The outcome must be in place before the caller resumes and reads it, and
    // the wait must be gone by then too: removed later, it could take with it the entry of the
    // caller's next process_event, since entries are keyed by the caller alone.
    void finish(EventProcessingResultInfo info) {
        *outcome_ = std::move(info);
        release_();
        resume_();
    }

    std::shared_ptr<EventProcessingResultInfo> outcome_;
    detail::Resume resume_;
    std::function<void()> release_;
    std::atomic<bool> done_{false};
};

// Sends the event to `target` and waits, suspended, for its outcome.
EventProcessingResultInfo sendAndWait(action::lifecycle::Context& context, Workflow& target,
                                      abstract_workflow::EventInput<Traits> event) {
    Workflow* caller = context.workflow.get();
    auto waits = caller ? waitsOf(*caller) : nullptr;
    // Registered before the event is sent, so that a target which sends one back while handling it
    // finds this wait and is refused.
    if (waits && !waits->add(caller, &target))
        invalidLifecycleArgument("workflow",
                                 "process_event would wait for a workflow that waits for the caller");
    auto outcome = std::make_shared<EventProcessingResultInfo>();
    auto release = [waits, caller] {
        if (waits) waits->remove(caller);
    };
    detail::waitOnStrand(context.yield, [&](detail::Resume resume) {
        auto completion = std::make_shared<Completion>(outcome, std::move(resume), release);
        try {
            target.processEvent(event, [completion](EventProcessingResultInfo info) {
                completion->complete(std::move(info));
            });
        } catch (...) {
            // Without this the last copy's destructor would report a failure and resume a caller
            // that is already leaving through the exception.
            completion->cancel();
            throw;
        }
    });
    return std::move(*outcome);
}

// Unicode white space and control characters, the numero sign and what file
// systems, archives and URLs treat specially.
bool unsafe(UChar32 c) {
    static constexpr std::string_view kSpecial = "!#$%&'()*+,/:;<=>?@`{}\"[]^|~\\";
    if (c < 0) return true;  // no UTF-8
    // The ASCII test has to come first: above 0x7F the cast to char would cut the code point down,
    // and U+0121 would pass for '!' (0x21).
    if (c < 0x80 && kSpecial.find(static_cast<char>(c)) != std::string_view::npos) return true;
    return c == 0x2116 || u_isUWhiteSpace(c) || u_charType(c) == U_CONTROL_CHAR;
}

// Works through whole code points, so a multi-byte character is either copied with all its bytes
// or becomes a single underscore. The id "1 a:b.pdf" gives "_1_a_b.pdf": the prefix comes from the
// leading digit, the other two from the space and the colon.
std::string safeName(const std::string& id) {
    if (id.empty()) return "_";
    std::string safe;
    safe.reserve(id.size() + 1);
    const char first = id.front();
    if ((first >= '0' && first <= '9') || first == '.' || first == '-') safe += '_';
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
    const auto length = static_cast<std::int32_t>(id.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (unsafe(c))
            safe += '_';
        else
            safe.append(id, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return safe;
}

}  // namespace

// Follows the chain of waits from the target and refuses the new one if it leads back to the
// waiter. With A waiting for B and B for C, C may not wait for A: the walk goes A, B, C. Search
// and insertion share one lock, so two workflows cannot each begin to wait for the other at the
// same moment.
bool EventWaits::add(const void* waiter, const void* target) {
    std::lock_guard lock(mutex_);
    for (const void* at = target; at;) {
        if (at == waiter) return false;
        auto next = waits_.find(at);
        at = next == waits_.end() ? nullptr : next->second;
    }
    waits_[waiter] = target;
    return true;
}

void EventWaits::remove(const void* waiter) {
    std::lock_guard lock(mutex_);
    waits_.erase(waiter);
}

// The reference points into the vector and is good until the next insertion, so callers fill in
// the rest of the entry before they leave withData. Times are UTC in whole seconds: entries of the
// same second show their order only by their place in the list.
HistoryItem& addHistoryItem(const std::string& text, std::vector<HistoryItem>& list) {
    auto now = boost::posix_time::second_clock::universal_time();
    HistoryItem& item = list.emplace_back();
    item.time = now;
    item.message = text;
    return item;
}

namespace lifecycle {

// Returns one name per id, in the same order. Ids are made safe first and counted after that, so
// "a b" and "a:b" both count as "a_b". For a.pdf, a.pdf, a_1.pdf the result is a_2.pdf, a_3.pdf,
// a_1.pdf: the last is unique and keeps its name, which makes the numbering skip 1.
std::vector<std::string> uniqueAttachmentIds(const std::vector<std::string>& ids) {
    std::vector<std::string> names;
    names.reserve(ids.size());
    std::map<std::string, int> counts;
    for (const auto& id : ids) ++counts[names.emplace_back(safeName(id))];
    // Every name that keeps its form is taken before any number is given.
    std::set<std::string> taken;
    for (const auto& name : names)
        if (counts[name] == 1) taken.insert(name);
    std::map<std::string, int> next;
    for (auto& name : names) {
        if (counts[name] == 1) continue;
        // The number goes before the last dot, to keep the extension; a name without a dot gets it
        // at the end.
        const auto dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
        int& number = next[name];
        std::string numbered;
        do numbered = stem + "_" + std::to_string(++number) + extension;
        while (!taken.insert(numbered).second);
        name = std::move(numbered);
    }
    return names;
}

// The whole text must be a number in the signed 64-bit range; an empty string, "12a" or " 12"
// throws bad_lexical_cast rather than an InvalidArgumentValue error.
std::int64_t parseOrderId(const std::string& text) {
    return boost::lexical_cast<std::int64_t>(text);
}

// Gives nullopt for just two texts, the empty one and the exact "{}"; "{ }" is parsed like other
// input. What comes back is the original text: both parses below serve only to check it.
std::optional<std::string> epguExtra(const std::string& text) {
    if (text.empty() || text == "{}") return std::nullopt;
    rapidjson::Document document;
    // Iterative parsing keeps the nesting depth of the input off the call stack.
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (document.HasParseError() || !document.IsObject())
        invalidLifecycleArgument("extra", "not a JSON object");
    // What the save will do with it: a text it refuses would fail every later
    // save of the workflow.
    google::protobuf::Struct extra;
    try {
        jsonToProtobuf3(text, extra);
    } catch (const std::exception&) {
        invalidLifecycleArgument("extra", "not a JSON object the platform takes");
    }
    return text;
}

// The fields message and extra_data come out as the plain string or an empty any, not as a
// std::optional, so a reader can tell a missing message from an empty one. An unknown field name
// throws.
std::any epguHistoryItemField(const EpguHistoryItem& item, const std::string& field) {
    if (field == "history_item_id") return item.history_item_id;
    if (field == "workflow_id") return item.workflow_id;
    if (field == "time") return item.time;
    if (field == "order_id") return item.order_id;
    if (field == "event_type") return item.event_type;
    if (field == "status") return item.status;
    if (field == "message") return item.message ? std::any(*item.message) : std::any();
    if (field == "extra_data") return item.extra_data ? std::any(*item.extra_data) : std::any();
    if (field == "owner_name") {
        if (!item.owner) return {};
        // Last, first and middle name are joined by spaces, skipping those not set: last "A" and
        // middle "C" give "A C". An owner without names gives an empty string, whereas no owner
        // gives an empty any.
        std::string name = item.owner->last_name.value_or("");
        for (const auto* part : {&item.owner->first_name, &item.owner->middle_name}) {
            if (!*part) continue;
            if (!name.empty()) name += ' ';
            name += **part;
        }
        return name;
    }
    if (field == "person_group_id") {
        if (!item.owner || !item.owner->person_group_id) return {};
        return *item.owner->person_group_id;
    }
    invalidLifecycleArgument("field", field);
}

// Looks up a dot-separated path in the entry's JSON. In {"a":{"b":5}} the path "a.b" gives the
// 64-bit integer 5, while "a.x" and "a.b.c" give the fallback, even if it is empty. An entry
// without extra data is stricter: the fallback must then have a value, or the call throws.
std::any epguHistoryItemExtraData(const EpguHistoryItem& item, const std::string& path,
                                  const std::any& fallback) {
    if (!item.extra_data) {
        if (fallback.has_value()) return fallback;
        invalidLifecycleArgument("or", "historyItem.epguAdditionalSettings or defaultValue");
    }
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(item.extra_data->data(), item.extra_data->size());
    // Text that does not parse is treated like a missing member: the null pointer leads to the
    // fallback on the first pass.
    const rapidjson::Value* value = document.HasParseError() ? nullptr : &document;
    for (std::size_t start = 0;;) {
        const auto dot = path.find('.', start);
        const std::string name =
            path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!value || !value->IsObject()) return fallback;
        auto member = value->FindMember(rapidjson::Value(rapidjson::StringRef(name.data(), name.size())));
        if (member == value->MemberEnd()) return fallback;
        value = &member->value;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // IsUint64 also holds for small positive numbers such as 5, so IsInt64 must be asked first. A
    // null, array or object found at the path gives an empty any, not the fallback.
    if (value->IsBool()) return value->GetBool();
    if (value->IsInt64()) return value->GetInt64();
    if (value->IsUint64()) return {};  // 2^63 and above: no signed 64-bit value
    if (value->IsDouble()) return value->GetDouble();
    if (value->IsString()) return std::string(value->GetString());  // up to the first NUL
    return {};
}

}  // namespace lifecycle

namespace action {

using lifecycle::Handle;

// The argument names stand in the order of operator()'s parameters after the context. The two
// lists have to be changed together, here and in the functors below.
ProcessEvent::ProcessEvent()
    : Functor({"id", "data", "workflow", "on_processed", "on_ignored", "on_failed"}) {}

// Waits for the target to handle the event, then acts on its status. With no handler at all, a
// stored error is rethrown here; once any handler is given, nothing is rethrown, and the one
// matching the status runs in the caller's context before the result is returned.
std::any ProcessEvent::operator()(lifecycle::Context& context, const std::string& id, const std::any& data,
                                  const Handle& workflow, const lifecycle::ActionPtr& onProcessed,
                                  const lifecycle::ActionPtr& onIgnored,
                                  const lifecycle::ActionPtr& onFailed) const {
    if (!workflow) invalidLifecycleArgument("workflow", "no workflow to send the event to");
    if (workflow == context.workflow)
        invalidLifecycleArgument("workflow", "process_event to the calling workflow would wait for itself");
    ORVO_LOG(info) << "process event " << id << ", workflow_id=" << boost::uuids::to_string(workflow->id());
    auto outcome = sendAndWait(context, *workflow, {context.eventContext, id, data});
    if (!onProcessed && !onIgnored && !onFailed) {
        if (outcome.status == EventProcessingStatus::Failed && outcome.error)
            std::rethrow_exception(outcome.error);
        return std::move(outcome.result);
    }
    switch (outcome.status) {
        case EventProcessingStatus::Transitioned:
            if (onProcessed) onProcessed->execute(context);
            break;
        case EventProcessingStatus::NoTransition:
            if (onIgnored) onIgnored->execute(context);
            break;
        case EventProcessingStatus::Failed:
            if (onFailed) {
                context.error = outcome.error;
                onFailed->execute(context);
            }
            break;
    }
    return std::move(outcome.result);
}

EnqueueEvent::EnqueueEvent() : Functor({"id", "data", "workflow"}) {}

// Does not wait, so unlike process_event it may address the calling workflow, which is also the
// default.
void EnqueueEvent::operator()(lifecycle::Context& context, const std::string& id, const std::any& data,
                              const Handle& workflow) const {
    const auto& target = targetOf(context, workflow);
    ORVO_LOG(info) << "enqueue event " << id << ", workflow_id=" << boost::uuids::to_string(target->id());
    // Nothing of the outcome reaches the caller, so no completion is kept.
    target->processEvent({context.eventContext, id, data}, {});
}

CreateWorkflow::CreateWorkflow() : Functor({"type", "person_group"}) {
    // The nil uuid stands for "not given".
    setDefaultArgument("person_group", boost::uuids::uuid{});
}

Handle CreateWorkflow::operator()(lifecycle::Context& context, const std::string& type,
                                  const boost::uuids::uuid& personGroup) const {
    auto created = targetOf(context, nullptr)->runtime().createWorkflow(type);
    const auto& person = context.eventContext.uuid;
    // A person in the event takes precedence, and person_group is then ignored. Without one, the
    // group is stored, and creatorId and ownerId are set from the empty value; with neither, the
    // data stays as createWorkflow made it.
    if (person || !personGroup.is_nil()) {
        created->withData([&](WorkflowData& data) {
            if (!personGroup.is_nil() && !person) data.personGroupId = personGroup;
            data.creatorId = person;
            data.ownerId = person;
        });
    }
    return created;
}

CreateChildWorkflow::CreateChildWorkflow() : Functor({"type", "workflow"}) {}

Handle CreateChildWorkflow::operator()(lifecycle::Context& context, const std::string& type,
                                       const Handle& workflow) const {
    const Handle parent = targetOf(context, workflow);
    auto child = parent->runtime().createWorkflow(type);
    // Child first, then parent: the one order in which two locks are taken.
    child->withData([&](WorkflowData& data) {
        data.parent = parent;
        parent->withData([&](WorkflowData& from) {
            data.creatorId = from.creatorId;
            data.ownerId = from.ownerId;
            data.personGroupId = from.personGroupId;
        });
    });
    return child;
}

GetWorkflow::GetWorkflow() : Functor({"id", "is_need_reload", "reload_for_types"}) {
    setDefaultArgument("is_need_reload", false);
    setDefaultArgument("reload_for_types", lifecycle::List());
}

// A non-empty type list takes the decision over: the reload flag is then not looked at, and the
// predicate answers by the candidate's chart type. List entries must be std::string, otherwise
// any_cast throws bad_any_cast.
Handle GetWorkflow::operator()(lifecycle::Context& context, const boost::uuids::uuid& id, bool reload,
                               const lifecycle::List& reloadForTypes) const {
    auto& runtime = targetOf(context, nullptr)->runtime();
    Handle found;
    if (reloadForTypes.empty()) {
        found = runtime.getWorkflow(id, reload, context.yield);
    } else {
        found = runtime.findWorkflow(
            id,
            [&reloadForTypes](const Handle& candidate) {
                for (const auto& type : reloadForTypes)
                    if (std::any_cast<const std::string&>(type) == candidate->chart()->type) return true;
                return false;
            },
            context.yield);
    }
    // An outage has been thrown by the load; empty means the platform has none.
    if (!found)
        ORVO_THROW(Exception(Error::WorkflowNotFound) << SpecificErrorMessage(boost::uuids::to_string(id)));
    return found;
}

WorkflowRunning::WorkflowRunning() : Functor({"workflow"}) {}

// There is no fallback to the calling workflow here or in workflow_finished: a null argument
// throws.
bool WorkflowRunning::operator()(lifecycle::Context&, const Handle& workflow) const {
    return required(workflow, "workflow")->busy();
}

WorkflowFinished::WorkflowFinished() : Functor({"workflow"}) {}

bool WorkflowFinished::operator()(lifecycle::Context&, const Handle& workflow) const {
    return required(workflow, "workflow")->currentState()->final;
}

WorkflowId::WorkflowId() : Functor({"workflow"}) {}

boost::uuids::uuid WorkflowId::operator()(lifecycle::Context& context, const Handle& workflow) const {
    return targetOf(context, workflow)->id();
}

WorkflowType::WorkflowType() : Functor({"workflow"}) {}

std::string WorkflowType::operator()(lifecycle::Context& context, const Handle& workflow) const {
    return targetOf(context, workflow)->chart()->type;
}

WorkflowState::WorkflowState() : Functor({"workflow"}) {}

std::string WorkflowState::operator()(lifecycle::Context& context, const Handle& workflow) const {
    return targetOf(context, workflow)->currentState()->id;
}

InternalFlowState::InternalFlowState() : Functor({"workflow"}) {}

// Reads an unset state as an empty string, the counterpart of SetInternalFlowState, which clears
// the state when given one. The value is copied out so that it can be used after withData returns.
std::string InternalFlowState::operator()(lifecycle::Context& context, const Handle& workflow) const {
    std::string state;
    targetOf(context, workflow)->withData([&](WorkflowData& data) {
        state = data.internalFlowState.value_or("");
    });
    return state;
}

SetInternalFlowState::SetInternalFlowState() : Functor({"workflow", "state"}) {
    setDefaultArgument("state", std::string());
}

void SetInternalFlowState::operator()(lifecycle::Context& context, const Handle& workflow,
                                      const std::string& state) const {
    targetOf(context, workflow)->withData([&](WorkflowData& data) {
        if (state.empty())
            data.internalFlowState.reset();
        else
            data.internalFlowState = state;
    });
}

UniqueAttachmentIds::UniqueAttachmentIds() : Functor({"ids"}) {}

// Converts between the list of any and plain strings. Results keep the positions of the ids; an
// entry that is no std::string throws bad_any_cast before any name is made.
lifecycle::List UniqueAttachmentIds::operator()(lifecycle::Context&, const lifecycle::List& ids) const {
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    for (const auto& id : ids) texts.push_back(std::any_cast<const std::string&>(id));
    lifecycle::List result;
    result.reserve(ids.size());
    for (auto& name : workflow::lifecycle::uniqueAttachmentIds(texts)) result.emplace_back(std::move(name));
    return result;
}

HistoryMessage::HistoryMessage() : Functor({"workflow", "message"}) {}

void HistoryMessage::operator()(lifecycle::Context& context, const Handle& workflow,
                                const std::string& message) const {
    targetOf(context, workflow)->withData([&](WorkflowData& data) {
        addHistoryItem(message, data.history).actor = context.eventContext.uuid;
    });
}

SoapHistoryItem::SoapHistoryItem() : Functor({"workflow", "http_response", "message", "save_immediately"}) {
    setDefaultArgument("message", std::string());
    setDefaultArgument("save_immediately", true);
}

// Records a request along with its answer. An exchange without a response is recorded too, with
// the code and body left at their defaults.
void SoapHistoryItem::operator()(lifecycle::Context& context, const Handle& workflow,
                                 const lifecycle::Exchange& exchange, const std::string& message,
                                 bool saveImmediately) const {
    if (!exchange) invalidLifecycleArgument("http_response", "no HTTP exchange to record");
    const Handle target = targetOf(context, workflow);
    HistoryItem::SoapExchange record;
    record.url = exchange->url;
    record.requestBody = exchange->requestBody;
    if (exchange->response) {
        record.responseCode = exchange->response->code;
        record.responseBody = exchange->response->body.bytes();
    }
    target->withData([&](WorkflowData& data) {
        auto& item = addHistoryItem(message, data.history);
        item.actor = context.eventContext.uuid;
        item.payload = std::move(record);
    });
    // Done after withData has returned, since the save may suspend the coroutine and must not do
    // so with the data held.
    if (saveImmediately) saveHistoryNow(context, *target);
}

SoapHistoryItemInfo::SoapHistoryItemInfo() : Functor({"workflow", "soap_request_info", "message"}) {
    setDefaultArgument("message", std::string());
}

void SoapHistoryItemInfo::operator()(lifecycle::Context& context, const Handle& workflow,
                                     const lifecycle::RequestInfo& info, const std::string& message) const {
    if (!info) invalidLifecycleArgument("soap_request_info", "no SOAP request info to record");
    targetOf(context, workflow)->withData([&](WorkflowData& data) {
        // The info is copied, so the caller's object stays as it was. Nothing is saved here; the
        // entry just joins the history.
        addHistoryItem(message, data.history).payload = *info;
    });
}

EpguStatusHistoryItem::EpguStatusHistoryItem()
    : Functor({"workflow", "message", "order_id", "event_type", "status", "extra", "epgu_workflow",
               "save_immediately"}) {
    setDefaultArgument("extra", std::string());
    setDefaultArgument("save_immediately", true);
}

void EpguStatusHistoryItem::operator()(lifecycle::Context& context, const Handle& workflow,
                                       const std::string& message, const std::string& orderId,
                                       const std::string& eventType, const std::string& status,
                                       const std::string& extra, const Handle& epguWorkflow,
                                       bool saveImmediately) const {
    const Handle target = targetOf(context, workflow);
    // Checked before anything is added: an entry the platform cannot take
    // would fail every later save.
    HistoryItem::EpguStatus record;
    // The conversions here can throw: bad_lexical_cast for the order id, InvalidArgumentValue for
    // the extra text. In both cases the history is unchanged.
    record.orderId = workflow::lifecycle::parseOrderId(orderId);
    record.eventType = eventType;
    record.status = status;
    record.extra = workflow::lifecycle::epguExtra(extra);
    if (epguWorkflow) record.epguWorkflowId = epguWorkflow->id();
    target->withData([&](WorkflowData& data) {
        auto& item = addHistoryItem(message, data.history);
        item.actor = context.eventContext.uuid;
        item.payload = std::move(record);
    });
    if (saveImmediately) saveHistoryNow(context, *target);
}

EpguHistoryItemField::EpguHistoryItemField() : Functor({"history_item", "field"}) {}

std::any EpguHistoryItemField::operator()(lifecycle::Context&, const EpguHistoryItem& item,
                                          const std::string& field) const {
    return workflow::lifecycle::epguHistoryItemField(item, field);
}

EpguHistoryItemExtraData::EpguHistoryItemExtraData() : Functor({"history_item", "path", "or"}) {}

std::any EpguHistoryItemExtraData::operator()(lifecycle::Context&, const EpguHistoryItem& item,
                                              const std::string& path, const std::any& fallback) const {
    return workflow::lifecycle::epguHistoryItemExtraData(item, path, fallback);
}

}  // namespace action

// Each string is the name under which the parser's functor table knows the class. A new functor
// needs a line here as well as its definition above.
void registerLifecycleActions(abstract_workflow::Parser<Traits>& parser) {
    auto& f = parser.functors;
    f.registerClass<action::ProcessEvent>("process_event");
    f.registerClass<action::EnqueueEvent>("enqueue_event");
    f.registerClass<action::SoapHistoryItem>("soap_history_item");
    f.registerClass<action::SoapHistoryItemInfo>("soap_history_item_info");
    f.registerClass<action::HistoryMessage>("history_message");
    f.registerClass<action::CreateChildWorkflow>("create_child_workflow");
    f.registerClass<action::CreateWorkflow>("create_workflow");
    f.registerClass<action::WorkflowId>("workflow_id");
    f.registerClass<action::WorkflowType>("workflow_type");
    f.registerClass<action::WorkflowState>("workflow_state");
    f.registerClass<action::InternalFlowState>("internal_flow_state");
    f.registerClass<action::SetInternalFlowState>("set_internal_flow_state");
    f.registerClass<action::GetWorkflow>("get_workflow");
    f.registerClass<action::WorkflowRunning>("workflow_running");
    f.registerClass<action::WorkflowFinished>("workflow_finished");
    f.registerClass<action::EpguStatusHistoryItem>("epgu_status_history_item");
    f.registerClass<action::EpguHistoryItemField>("epgu_history_item_field");
    f.registerClass<action::EpguHistoryItemExtraData>("epgu_history_item_extra_data");
    f.registerClass<action::UniqueAttachmentIds>("unique_attachment_ids");
}

}  // namespace nuvex::orvo::workflow

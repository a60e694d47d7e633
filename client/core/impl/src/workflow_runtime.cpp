/*
 * Runs one person's workflows and exchanges their data with the platform. Loading fetches a view,
 * builds the workflow from the chart of its type, fills in document and parent and then restores
 * its state; saving sends files first, then the document with the plain history, then the EPGU
 * records. Operations that come in a blocking and a coroutine form share one body that takes an
 * optional yield. Workflow data is copied or assigned under the workflow's own lock, which is not
 * held during remote calls; mutex_ guards the factory, the unsaved workflows and the chains of
 * running loads. Log lines and debug information go out as broadcast events.
 */
#include "core/workflow_runtime.h"

#include "data_service_path.h"
#include "document_struct.h"
#include "remote_call.h"

#include "abstract_workflow/asio_yield.h"
#include "core/core_actions.h"
#include "core/service_context.h"
#include "orvo/client/core/impl/idl/internal.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "orvo/services/workflow/interface/idl/workflow.pb.h"
#include "pbconvert/json.h"
#include "pbrpc/stub.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/thread_pool.h"
#include "workflow/document/file_content_storage.h"
#include "workflow/http_server.h"
#include "workflow/runtime_definitions.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <thread>

namespace nuvex::orvo::client::core {

namespace asio = boost::asio;
namespace data = service::data::proto;
namespace wf = service::workflow::proto;
using abstract_workflow::YieldContext;
using aux::OptionalYield;
using workflow::HistoryItem;
using workflow::WorkflowData;
using workflow::WorkflowPtr;

namespace {

// Uploads block on the transport; a few at a time is what a person's
// workflows need.
constexpr unsigned kUploadThreads = 4;

const std::string kEpguStatusPath = "/nuvex/orvo/service/workflow/saveEpguStatusHistory";

const std::string& workflowServicePath() {
    // Built at the first call and then reused; the initialisation of a local static is safe among
    // threads.
    static const std::string path = pbrpc::servicePath(wf::Workflow::descriptor()->full_name());
    return path;
}

// Identifies the caller of a load: its coroutine, or its thread outside one.
const void* callerKey(const OptionalYield& yield) {
    // Only the address counts, which differs between living threads. A coroutine is known by its
    // own object instead, because it may go on in another thread after a suspension.
    thread_local const char threadMarker = 0;
    return yield ? static_cast<const void*>(&yield->impl()) : static_cast<const void*>(&threadMarker);
}

// Asks for exactly one id. An empty answer becomes WorkflowNotFound, which load tells apart from
// the transport errors that are passed on unchanged.
data::WorkflowView getWorkflowView(const http::client::IRequestFactory& factory, const boost::uuids::uuid& id,
                                   const OptionalYield& yield) {
    data::GetWorkflowViewsRequest request;
    request.mutable_filter()->add_workflows_id(uuidToString(id));
    data::GetWorkflowViewsResponse response;
    try {
        aux::callRemote(factory, dataServicePath(), "getWorkflowViews", request, response, yield);
    } catch (const std::exception& e) {
        ORVO_LOG(error) << boost::diagnostic_information(e);
        throw;
    }
    if (response.views().empty()) {
        ORVO_LOG(error) << "Документооборот с id " << uuidToString(id) << " не найден на сервере";
        ORVO_THROW(Exception(Error::WorkflowNotFound) << SpecificErrorMessage(uuidToString(id)));
    }
    return response.views(0);
}

// What a platform document gives a workflow, read completely before any of
// it is assigned.
struct DocumentFill {
    // An empty optional means the platform sent no such field, and assign then leaves the
    // workflow's value as it is. externalId is the exception: it goes into the new document even
    // when empty.
    std::optional<std::string> externalId;
    std::optional<boost::uuids::uuid> creatorId;
    std::optional<boost::uuids::uuid> ownerId;
    std::optional<boost::gregorian::date> expiresAt;
    std::optional<boost::gregorian::date> correctionExpiresAt;
    std::shared_ptr<workflow::Document> document;
};

// Year, month and day, separated by a comma, hyphen, full stop, space or slash.
boost::gregorian::date parseDate(const std::string& text) {
    // "2024-3-5" gives 5 March 2024. Text that is no date, such as month 13, throws, which is why
    // dates are read before anything is assigned.
    return boost::gregorian::from_simple_string(text);
}

// Does all the parsing that may throw, and does it without the data lock. A malformed id, date or
// document thus leaves the workflow untouched.
DocumentFill readDocument(const data::Document& source,
                          const std::shared_ptr<const document::IDocumentSchema>& schema,
                          const std::shared_ptr<workflow::IFileContentStorage>& storage) {
    DocumentFill fill;
    if (source.has_external_id()) fill.externalId = source.external_id();
    if (source.has_creator_id())
        fill.creatorId = boost::lexical_cast<boost::uuids::uuid>(source.creator_id());
    if (source.has_owner_id()) fill.ownerId = boost::lexical_cast<boost::uuids::uuid>(source.owner_id());
    if (source.has_expires_at()) fill.expiresAt = parseDate(source.expires_at());
    if (source.has_correction_expires_at())
        fill.correctionExpiresAt = parseDate(source.correction_expires_at());
    fill.document = workflow::createDocument(schema, storage);
    fill.document->data.loadJson(structToJson(source.data()), workflow::JsonOrigin::Peer);
    return fill;
}

// REQUIRES: the workflow's data mutex is held.
void assign(DocumentFill& fill, WorkflowData& data) {
    fill.document->externalId = fill.externalId;
    // The view's fields do not include the EPGU order id, so it is carried over from the old
    // document, which the next line replaces.
    if (data.document) fill.document->epguOrderId = data.document->epguOrderId;
    data.document = std::move(fill.document);
    if (fill.creatorId) data.creatorId = fill.creatorId;
    if (fill.ownerId) data.ownerId = fill.ownerId;
    if (fill.expiresAt) data.expiresAt = fill.expiresAt;
    if (fill.correctionExpiresAt) data.correctionExpiresAt = fill.correctionExpiresAt;
}

// Copies the pointer out, so the schema can be used after the lock is released. The workflow must
// already have a document.
std::shared_ptr<const document::IDocumentSchema> schemaOf(workflow::Workflow& workflow) {
    std::shared_ptr<const document::IDocumentSchema> schema;
    workflow.withData([&](WorkflowData& data) { schema = data.document->schema; });
    return schema;
}

// Takes out of the history the first entry equal to each of `sent`; entries
// added meanwhile stay.
void removeSent(workflow::Workflow& workflow, const std::vector<HistoryItem>& sent) {
    // Compares by value and removes one entry for each one sent: from the history a, b, a with a
    // single a sent, b and a remain. An entry that is no longer there is skipped.
    if (sent.empty()) return;
    workflow.withData([&](WorkflowData& data) {
        for (const auto& item : sent) {
            auto it = std::find(data.history.begin(), data.history.end(), item);
            if (it != data.history.end()) data.history.erase(it);
        }
    });
}

// Builds the JSON for one EPGU record. The optional extra is itself JSON text and has to be parsed
// here, so bad text makes this throw; saveEpgu then drops the record.
std::string epguBody(const HistoryItem& item, const HistoryItem::EpguStatus& status,
                     const boost::uuids::uuid& workflowId) {
    proto::SaveEpguStatusHistoryRequest request;
    request.set_message(item.message);
    request.set_workflow_id(uuidToString(workflowId));
    request.set_order_id(status.orderId);
    request.set_event_type(status.eventType);
    request.set_status(status.status);
    if (status.extra) jsonToProtobuf3(*status.extra, *request.mutable_extra());
    if (status.epguWorkflowId) request.set_epgu_workflow_id(uuidToString(*status.epguWorkflowId));
    return protobuf3ToJson(request);
}

template <class ErrorMessage>
void fillError(ErrorMessage& target, const std::exception_ptr& error) {
    // The pointer must not be null, since rethrowing a null one is undefined. std::system_error
    // comes first because it derives from std::exception and would lose its code and category in
    // the next handler, which reports code 1 of "client_core".
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        target.set_code(static_cast<std::uint32_t>(e.code().value()));
        target.set_category(e.code().category().name());
        target.set_message(e.code().category().message(e.code().value()));
    } catch (const std::exception& e) {
        target.set_code(1);
        target.set_category("client_core");
        target.set_message(e.what());
    } catch (...) {
        target.set_code(1);
        target.set_category("client_core");
    }
}

}  // namespace

void aux::Logger::log(const boost::uuids::uuid& workflowId, const std::optional<boost::uuids::uuid>&,
                      int level, const char* message, const std::error_code& error) {
    // Every line enters the service's log as info; the workflow's own level travels only in the
    // event. A null message is allowed and leaves the event's field unset.
    ORVO_LOG(info) << (message ? message : "");
    auto event = makeEvent(proto::Event::WORKFLOW_LOGGER);
    auto* line = event->mutable_workflow_logger();
    line->set_workflow_id(uuidToString(workflowId));
    // The number goes over unchanged, so the levels must be numbered as Severity numbers them.
    line->set_severity(static_cast<proto::WorkflowLogger::Severity>(level));
    if (message) line->set_message(message);
    // Value 0 means no error, and the event then has no error part.
    if (error.value() != 0) {
        auto* part = line->mutable_error();
        part->set_code(static_cast<std::uint32_t>(error.value()));
        part->set_category(error.category().name());
        part->set_message(error.category().message(error.value()));
    }
    broadcast_->broadcast(event);
}

// The logger and the optional HTTP server are set here, before anyone can create a workflow in
// this runtime. An empty server factory leaves the environment without a server from here.
WorkflowRuntime::WorkflowRuntime(std::shared_ptr<EventBroadcast> broadcast,
                                 const HttpServerFactory& httpServerFactory)
    : broadcast_(std::move(broadcast)), uploads_(std::make_unique<ThreadPool>(kUploadThreads, "wf_upload")) {
    registerCoreActions(*this);
    environment().setLogger(std::make_shared<aux::Logger>(broadcast_));
    if (httpServerFactory) environment().setHttpServer(httpServerFactory());
}

std::shared_ptr<WorkflowRuntime> WorkflowRuntime::makeShared(std::shared_ptr<EventBroadcast> broadcast,
                                                             const HttpServerFactory& httpServerFactory) {
    return std::shared_ptr<WorkflowRuntime>(
        new WorkflowRuntime(std::move(broadcast), httpServerFactory), [](WorkflowRuntime* runtime) {
            // The last reference may be dropped by a handler on one of the runtime's own threads,
            // and the runtime cannot be torn down beneath a handler that is still running. Another
            // thread deletes it then, so in that case the release returns before the runtime is
            // gone.
            if (runtime->ioContext().get_executor().running_in_this_thread())
                std::thread([runtime] { delete runtime; }).detach();
            else
                delete runtime;
        });
}

// Stops the runtime first, so that its workflows are no longer running when the map lets go of
// them.
WorkflowRuntime::~WorkflowRuntime() {
    if (running()) stop();
    std::lock_guard lock(mutex_);
    // Emptied in the destructor's body, where the workflows are released while the other members
    // and the base class still exist.
    inMemory_.clear();
}

void WorkflowRuntime::setRequestFactory(std::shared_ptr<http::client::IRequestFactory> factory) {
    std::lock_guard lock(mutex_);
    factory_ = std::move(factory);
}

// Returns a shared pointer and not a reference to the member, so a remote call needs no lock and
// its factory survives a setRequestFactory in the meantime. Throws InternalError until a factory
// has been set.
std::shared_ptr<http::client::IRequestFactory> WorkflowRuntime::factory() const {
    std::lock_guard lock(mutex_);
    if (!factory_)
        ORVO_THROW(Exception(Error::InternalError) << SpecificErrorMessage("no platform connection"));
    return factory_;
}

WorkflowPtr WorkflowRuntime::createInMemory(const std::string& type) {
    // Calls this class's createWorkflow, so the new workflow is recorded in inMemory_ too.
    return createWorkflow(type);
}

// A new workflow is unknown to the platform until its first save. The map holds it until persist
// has succeeded, or until the runtime ends if it is never saved.
WorkflowPtr WorkflowRuntime::createWorkflow(const std::string& type) {
    auto workflow = workflow::Runtime::createWorkflow(type);
    std::lock_guard lock(mutex_);
    inMemory_[workflow->id()] = workflow;
    return workflow;
}

// Null for an unknown id, and also for a workflow that has been saved since it was created.
WorkflowPtr WorkflowRuntime::inMemory(const boost::uuids::uuid& id) const {
    std::lock_guard lock(mutex_);
    auto it = inMemory_.find(id);
    return it == inMemory_.end() ? nullptr : it->second;
}

std::shared_ptr<void> WorkflowRuntime::admitEvent() {
    // Counting first and checking the previous value makes test and claim one atomic step. With a
    // limit of N, the caller that finds N - 1 is admitted; the one that finds N takes its count
    // back and is refused.
    if (eventsInProgress_->fetch_add(1) >= kMaxEventsInProgress) {
        eventsInProgress_->fetch_sub(1);
        ORVO_THROW(Exception(Error::BadRequest) << TagErrorDetails(
                       "the person has " + std::to_string(kMaxEventsInProgress) +
                       " events in progress, the most at once; send this one when one of them has ended"));
    }
    // The pointer is null, yet its deleter still runs when the last copy goes, and that frees the
    // place. Callers must keep the result and not test it for null. The deleter holds the counter
    // and not the runtime.
    return std::shared_ptr<void>(nullptr, [count = eventsInProgress_](void*) { count->fetch_sub(1); });
}

void WorkflowRuntime::spawn(std::function<void(YieldContext)> task) {
    // Each task gets a strand of its own: its steps do not overlap, while different tasks may run
    // side by side. Nobody waits for the result, so an exception is logged here and goes no
    // further.
    asio::spawn(
        asio::make_strand(ioContext()),
        [task = std::move(task)](asio::yield_context yield) {
            YieldContext::Impl impl{yield};
            try {
                task(YieldContext(impl));
            } catch (const std::exception& e) {
                ORVO_LOG(error) << boost::diagnostic_information(e);
            } catch (...) {
                // This handler also catches the unwinding by which Boost destroys a suspended
                // coroutine. That must continue and may not be swallowed.
                abstract_workflow::rethrowCoroutineUnwind();
            }
        },
        asio::detached);
}

WorkflowPtr WorkflowRuntime::create(std::shared_ptr<const abstract_workflow::Chart<workflow::Traits>> chart,
                                    const boost::uuids::uuid& id) {
    auto workflow = workflow::Runtime::create(std::move(chart), id);
    if (!workflow) return workflow;
    // The workflow's own signal stores the handler; a strong pointer in it would make the workflow
    // keep itself alive. The handler also holds this as a plain pointer, so the runtime must
    // outlive the signal's use.
    std::weak_ptr<workflow::Workflow> weak = workflow;
    workflow->debugInfo().connect(
        [this, weak](const abstract_workflow::DebugInfo& info) { onDebugInfo(weak, info); });
    return workflow;
}

void WorkflowRuntime::onDebugInfo(const std::weak_ptr<workflow::Workflow>& weak,
                                  const abstract_workflow::DebugInfo& info) {
    // Held for the whole method, so the workflow cannot vanish while the event is filled. Nothing
    // is sent for one that is already gone.
    auto workflow = weak.lock();
    if (!workflow) return;
    auto event = makeEvent(proto::Event::WORKFLOW_DEBUG);
    auto* debug = event->mutable_workflow_debug_info();
    debug->set_workflow_type(workflow->chart()->type);
    debug->set_workflow_id(uuidToString(workflow->id()));
    debug->set_state(info.state);
    debug->set_target_state(info.targetState);
    for (const auto& action : info.actions) {
        auto* entry = debug->add_actions();
        entry->set_name(action->name);
        for (const auto& argument : action->arguments) {
            auto* out = entry->add_arguments();
            out->set_name(argument->name);
            out->set_value(shownArgumentValue(*argument));
        }
        // Only set for an action that failed, which also keeps fillError from getting a null
        // pointer.
        if (action->error) fillError(*entry->mutable_error(), action->error);
    }
    broadcast_->broadcast(event);
}

// Differs from loadWorkflow only in how it waits: the coroutine is suspended during the remote
// call, where the other form blocks its thread.
WorkflowPtr WorkflowRuntime::loadWorkflowAsync(const boost::uuids::uuid& id, YieldContext yield) {
    return load(id, yield);
}

WorkflowPtr WorkflowRuntime::loadWorkflow(const boost::uuids::uuid& id) {
    return load(id, std::nullopt);
}

// Returns null for a workflow the platform does not know or whose type has no chart here; other
// failures throw. The workflow gets its document and parent before its state is restored.
WorkflowPtr WorkflowRuntime::load(const boost::uuids::uuid& id, const OptionalYield& yield) {
    // A parent is loaded inside its child's load, by the same caller: the
    // caller's chain of ids finds a parent_id cycle before it recurses.
    const void* caller = callerKey(yield);
    {
        std::lock_guard lock(mutex_);
        auto& chain = loading_[caller];
        // If A has the parent B and B names A as its parent, the chain is A, B when A comes up
        // again, and the load ends with an error instead of recursing without end.
        const bool cycle = std::find(chain.begin(), chain.end(), id) != chain.end();
        if (cycle || chain.size() >= kMaxParentDepth) {
            if (chain.empty()) loading_.erase(caller);
            const std::string what =
                cycle ? "workflow parent cycle at "
                      : "workflow parents deeper than " + std::to_string(kMaxParentDepth) + " at ";
            ORVO_THROW(Exception(Error::InternalError) << SpecificErrorMessage(what + uuidToString(id)));
        }
        chain.push_back(id);
    }
    // Created only after the id was added, so the refusal above has nothing to undo. Parents end
    // before their children, so the last entry is this load's own. An emptied chain is removed
    // because its key is an address, which a later coroutine or thread may have again.
    struct Pop {
        WorkflowRuntime& runtime;
        const void* caller;
        ~Pop() {
            std::lock_guard lock(runtime.mutex_);
            auto it = runtime.loading_.find(caller);
            it->second.pop_back();
            if (it->second.empty()) runtime.loading_.erase(it);
        }
    } pop{*this, caller};

    data::WorkflowView view;
    try {
        // The temporary shared pointer lives until the end of the full expression, so the factory
        // stays valid throughout the call, even if it is replaced meanwhile.
        view = getWorkflowView(*factory(), id, yield);
    } catch (const std::system_error& e) {
        // Only "no such workflow" is an absent one; an outage is not.
        if (e.code() == make_error_code(Error::WorkflowNotFound)) return nullptr;
        throw;
    }
    auto chart = findChart(view.workflow().type());
    if (!chart) {
        ORVO_LOG(error) << "workflow " << uuidToString(id) << " of type " << view.workflow().type()
                        << " is not loaded";
        return nullptr;
    }
    auto workflow = create(chart, id);
    DocumentFill fill = readDocument(view.document(), schemaOf(*workflow), environment().fileStorage());
    // Loaded before withData is entered, because it may ask the platform and the data lock must
    // not be held for that.
    WorkflowPtr parent;
    if (view.workflow().has_parent_id())
        parent =
            getWorkflow(boost::lexical_cast<boost::uuids::uuid>(view.workflow().parent_id()), false, yield);
    workflow->withData([&](WorkflowData& data) {
        assign(fill, data);
        data.parent = parent;
    });
    // Comes last, so whatever the restored state does finds document and parent in place.
    workflow->restoreState(this, view.workflow().state());
    return workflow;
}

void WorkflowRuntime::reloadWorkflowData(const WorkflowPtr& workflow) {
    reload(workflow, std::nullopt);
}

void WorkflowRuntime::reloadAsync(const WorkflowPtr& workflow, YieldContext yield) {
    reload(workflow, yield);
}

// Replaces the document and the fields the platform sent; the workflow's state and parent stay as
// they are. Fetching and parsing come before the lock, so a failure there changes nothing.
void WorkflowRuntime::reload(const WorkflowPtr& workflow, const OptionalYield& yield) {
    data::WorkflowView view = getWorkflowView(*factory(), workflow->id(), yield);
    DocumentFill fill = readDocument(view.document(), schemaOf(*workflow), environment().fileStorage());
    workflow->withData([&](WorkflowData& data) { assign(fill, data); });
}

void WorkflowRuntime::persistAsync(workflow::Workflow& workflow, YieldContext yield) {
    persist(workflow, yield);
}

void WorkflowRuntime::persistWorkflowData(workflow::Workflow& workflow) {
    persist(workflow, std::nullopt);
}

// Takes a snapshot, uploads files, saves the data and then sends the EPGU records. The error tells
// which step failed: UploadFileError, PersistWorkflowDataError or SaveEpguStatusError. After the
// last of these the document is already stored and only records are outstanding.
void WorkflowRuntime::persist(workflow::Workflow& workflow, const OptionalYield& yield) {
    const std::string id = uuidToString(workflow.id());
    wf::PersistWorkflowDataRequest request;
    // What this save sends, copied under the data lock; the lock is not held
    // while it travels. The document goes into the request's Struct at once;
    // only a document whose text would not read goes through the text, and
    // its reading below says why.
    std::optional<std::string> json;
    std::vector<workflow::DocumentFileInfo> files;
    std::optional<std::string> externalId;
    std::optional<boost::uuids::uuid> parentId;
    std::vector<HistoryItem> messages;
    workflow.withData([&](WorkflowData& data) {
        // Owns the memory behind value, so value must not be used beyond this block; what is
        // needed later is copied into the request or the text.
        rapidjson::Document scratch;
        const rapidjson::Value value = data.document->data.save(scratch, &files);
        if (!aux::documentStruct(value, *request.mutable_document_data()))
            json = workflow::documentJsonText(value);
        externalId = data.document->externalId;
        if (data.parent) parentId = data.parent->id();
        // Only plain entries travel with the document. The EPGU records are sent by saveEpgu at
        // the end.
        for (const auto& item : data.history)
            if (item.plain()) messages.push_back(item);
    });
    const std::string state = workflow.currentState()->id;

    // Most saves carry no new file: they are not handed to the upload
    // threads for nothing.
    const bool uploads = std::any_of(files.begin(), files.end(), [](const auto& file) {
        return !std::holds_alternative<std::monostate>(file.content);
    });
    try {
        auto storage = environment().fileStorage();
        if (uploads)
            aux::runElsewhere(
                uploads_->ioContext().get_executor(),
                [&] {
                    for (const auto& file : files) {
                        if (std::holds_alternative<std::monostate>(file.content)) continue;
                        if (!storage) throw std::runtime_error("no file storage");
                        // New content is either bytes in memory or a path. A path is read only
                        // now, so the file must still exist at the time of saving.
                        if (const auto* bytes = std::get_if<std::vector<char>>(&file.content))
                            storage->save(file.id, *bytes);
                        else
                            storage->save(file.id, readFile(std::get<std::filesystem::path>(file.content)));
                    }
                },
                yield);
    } catch (const std::exception& e) {
        ORVO_LOG(error) << "Для документооборота " << id << " не удалось загрузить файлы на файловый сервис: "
                        << boost::diagnostic_information(e);
        ORVO_THROW(Exception(Error::UploadFileError) << SpecificErrorMessage(id));
    }

    request.set_id(id);
    request.set_type(workflow.chart()->type);
    request.set_state(state);
    if (json) jsonToProtobuf3(*json, *request.mutable_document_data());
    if (externalId) request.set_external_id(*externalId);
    if (parentId) request.set_parent_workflow_id(uuidToString(*parentId));
    for (const auto& item : messages) request.add_history_messages(item.message);
    try {
        wf::Void reply;
        aux::callRemote(*factory(), workflowServicePath(), "persistWorkflowData", request, reply, yield);
    } catch (const std::system_error& e) {
        ORVO_LOG(error) << "Для документооборота " << id
                        << " не удалось сохранить данные на сервере: " << boost::diagnostic_information(e);
        ORVO_THROW(Exception(Error::PersistWorkflowDataError) << SpecificErrorMessage(id));
    }
    // Only after the platform has accepted them: on an earlier failure the messages stay in the
    // history and go with the next save.
    removeSent(workflow, messages);
    {
        std::lock_guard lock(mutex_);
        // The platform can supply the workflow from now on. This may drop a reference, while
        // saveEpgu still uses the workflow, so the caller must hold one of its own.
        inMemory_.erase(workflow.id());
    }
    saveEpgu(workflow, yield);
}

void WorkflowRuntime::saveEpguStatusHistory(workflow::Workflow& workflow) {
    saveEpgu(workflow, std::nullopt);
}

void WorkflowRuntime::saveEpguStatusHistoryAsync(workflow::Workflow& workflow, YieldContext yield) {
    saveEpgu(workflow, yield);
}

// Sends the EPGU records singly, in the order of the history, and removes each once it is
// accepted. If the second of three fails, the second and third stay and the next save begins with
// the second.
void WorkflowRuntime::saveEpgu(workflow::Workflow& workflow, const OptionalYield& yield) {
    const std::string id = uuidToString(workflow.id());
    std::vector<HistoryItem> pending;
    workflow.withData([&](WorkflowData& data) {
        for (auto it = data.history.begin(); it != data.history.end();) {
            // Plain entries are left for persist, which sends them with the document.
            if (it->plain()) {
                ++it;
            } else if (it->epguStatus()) {
                // Copied, not taken out: the record stays in the history until the platform has
                // it.
                pending.push_back(*it++);
            } else {
                // Nothing of the platform takes the other kinds.
                it = data.history.erase(it);
            }
        }
    });
    for (const auto& item : pending) {
        std::string body;
        try {
            body = epguBody(item, *item.epguStatus(), workflow.id());
        } catch (const std::exception& e) {
            // It could never be sent, and left in place it would fail every
            // later save of the workflow.
            ORVO_LOG(error) << "Для документооборота " << id
                            << " запись о событиях ЕПГУ не отправлена: " << boost::diagnostic_information(e);
            removeSent(workflow, {item});
            continue;
        }
        try {
            aux::postRemote(*factory(), kEpguStatusPath, body, yield);
        } catch (const std::exception& e) {
            ORVO_LOG(error) << "Для документооборота " << id
                            << " не удалось сохранить запись о событиях ЕПГУ на сервере: "
                            << boost::diagnostic_information(e);
            // Ends the loop as well, so later records do not overtake the one that failed.
            ORVO_THROW(Exception(Error::SaveEpguStatusError) << SpecificErrorMessage(id));
        }
        removeSent(workflow, {item});
    }
}

}  // namespace nuvex::orvo::client::core

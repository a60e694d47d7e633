/*
 * Ties together what one signed-in person needs on this machine: a folder, a request factory for
 * the platform, the private key and the workflow runtime. The constructor reads the settings, and
 * createRuntime later builds the runtime, loads its workflow definitions, starts it and asks the
 * platform which types are enabled. The journal client and any key set earlier are handed over
 * there, so createJournalClient has to come first. Calls of the session itself use
 * requestFactory_, while workflows get a wrapper around it. Key, enabled types and destruction
 * callbacks have a mutex each. Destruction stops the workflows, then the requests, and runs the
 * callbacks last.
 */
#include "core/user_session.h"

#include "core/local_caller.h"
#include "core/rpc_error_thrower.h"
#include "core/service_context.h"
#include "core/workflow_request_factory.h"
#include "core/workflow_runtime.h"
#include "crypto/private_key.h"
#include "journal_client/journal_client.h"
#include "orvo/client/core/impl/idl/internal.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "orvo/services/monit/interface/idl/monit.pb.h"
#include "orvo/services/workflow/interface/idl/workflow.pb.h"
#include "pbconvert/json.h"
#include "pbrpc/stub.h"
#include "softcsp/root.h"
#include "utils/base64.h"
#include "utils/exception.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/thread_pool.h"

#include <fstream>
#include <sstream>

namespace nuvex::orvo::client::core {

// Members are initialised in the order the class declares them, so requestFactory_ and
// personFolder_ have to be declared ahead of the workflow factory and the file storage built from
// them.
UserSession::UserSession(boost::asio::io_context& io, const boost::uuids::uuid& personId,
                         const std::filesystem::path& storageFolder,
                         platform::localuser::MachineUser machineUser)
    : io_(io),
      personId_(personId),
      machineUser_(std::move(machineUser)),
      storageFolder_(storageFolder),
      personFolder_(storageFolder / uuidToString(personId)),
      requestFactory_(std::make_shared<http::client::CurlRequestFactory>(io)),
      workflowRequestFactory_(std::make_shared<WorkflowRequestFactory>(requestFactory_)),
      eventBroadcast_(std::make_shared<EventBroadcast>()),
      fileContentStorage_(
          std::make_shared<FileContentStorage>(personFolder_ / "file_content", requestFactory_)) {
    // A failure that is a std::exception is logged inside, so a session comes into being even with
    // unreadable settings.
    loadSettings();
}

void UserSession::loadSettings() {
    try {
        checkWorkFolder(storageFolder_);
        const auto path = storageFolder_ / "settings.json";
        std::error_code ec;
        // The error code tells "not there" from "could not look". A missing file gives false with
        // ec clear and is then written; a refused access sets ec and ends the load, so existing
        // settings are not taken for missing and replaced.
        const bool exists = std::filesystem::exists(path, ec);
        if (ec) ORVO_THROW(Exception(ec, "exists") << SpecificErrorMessage(path.string()));
        if (exists) {
            proto::UserSessionSettings settings;
            jsonToProtobuf3(readFile(path), settings);
            // A field missing from the file leaves the member at its initial value, so a file with
            // only one of the two is valid.
            if (settings.has_tracesql()) traceSql_ = settings.tracesql();
            if (settings.has_savepkpin()) savePkPin_ = settings.savepkpin();
        } else {
            // The first login of the machine finds no storage folder yet.
            createPrivateFolders(storageFolder_);
            proto::UserSessionSettings settings;
            // Only tracesql is written. savepkpin stays absent, so later loads go on using the
            // member's initial value for it.
            settings.set_tracesql(traceSql_);
            replacePrivateFile(path, protobuf3ToJson(settings));
        }
        // Runs at every session start, so a file left from a time when the setting was on goes
        // too. Removing a file that does not exist is no error, which is the case at a person's
        // first login.
        if (!savePkPin_) {
            std::filesystem::remove(personFolder_ / "personal_settings.json", ec);
            if (ec) ORVO_THROW(Exception(ec, "remove") << SpecificErrorMessage(personFolder_.string()));
        }
    } catch (const std::exception& e) {
        ORVO_LOG(error) << e.what();
    }
}

// Releases things in a fixed order: the runtime, then the transfers still under way, then the
// observers, who are told when both are done with.
UserSession::~UserSession() {
    // Its workflows stop while the factory they use still works.
    runtime_.reset();
    requestFactory_->interrupt(true);
    std::vector<std::function<void()>> callbacks;
    {
        // The list is taken out under the lock and called without it, so a callback may call
        // onDestroyed without a deadlock; what it adds then is not run.
        std::lock_guard lock(destroyedMutex_);
        callbacks.swap(destroyed_);
    }
    for (const auto& callback : callbacks) callback();
}

// Creates the person's folder on demand, since the constructor only computes its path. Unlike
// loadSettings it throws on failure, so that a caller about to write there learns of it.
void UserSession::ensurePersonFolder() const {
    std::error_code ec;
    const bool exists = std::filesystem::exists(personFolder_, ec);
    if (ec) ORVO_THROW(Exception(ec, "exists") << SpecificErrorMessage(personFolder_.string()));
    if (exists) return;
    createPrivateFolders(personFolder_);
}

namespace {

// Both fields are optional: a response with neither gives an empty certificate, not an error. An
// exception from the decoding passes to the caller, and fetchCertificateAsync turns it into the
// failure argument of its callback.
UserSession::PlatformCertificate certificateOf(const service::data::proto::GetCertificateResponse& response) {
    UserSession::PlatformCertificate result;
    if (response.has_certificate_base64()) result.der = fromBase64(response.certificate_base64());
    if (response.has_pki_certificate_id()) result.pkiCertificateId = response.pki_certificate_id();
    return result;
}

}  // namespace

// Reports through done alone and does not throw for a failed start. In that case done runs before
// this method returns, on the caller's thread, so the caller must not hold a lock that done takes.
void UserSession::fetchCertificateAsync(CertificateCallback done) {
    // Request and response are passed on by address while the method returns at once. The
    // completion's copy of this shared pointer keeps them in place until it has run.
    struct Call {
        service::data::proto::Void request;
        service::data::proto::GetCertificateResponse response;
        // The channel's requests need the factory until they complete.
        std::shared_ptr<http::client::CurlRequestFactory> factory;
    };
    auto call = std::make_shared<Call>();
    call->factory = requestFactory_;
    try {
        pbrpc::Channel channel(call->factory.get(), nullptr, RpcErrorThrower{});
        channel.setPath(pbrpc::servicePath(service::data::proto::Data::descriptor()->full_name()));
        channel.asyncCallMethod(service::data::proto::Data::descriptor()->FindMethodByName("getCertificate"),
                                call->request, &call->response,
                                [call, done](const std::exception_ptr& failure) {
                                    if (failure) {
                                        done({}, failure);
                                        return;
                                    }
                                    PlatformCertificate certificate;
                                    try {
                                        certificate = certificateOf(call->response);
                                    } catch (...) {
                                        done({}, std::current_exception());
                                        return;
                                    }
                                    // Called outside the try above on purpose: if done threw
                                    // inside it, the handler would call done a second time.
                                    done(std::move(certificate), nullptr);
                                });
    } catch (...) {
        done({}, std::current_exception());
    }
}

// To be called before createRuntime, which reads journalClient_ once; a client created later does
// not reach a runtime that already exists.
void UserSession::createJournalClient(std::shared_ptr<http::client::ISettings> settings) {
    // Source LOCALSERVICE: the records come from the core, not from the interface.
    journalClient_ = std::make_shared<journal::JournalClient>(
        service::journal::proto::LOCALSERVICE, requestFactory_, std::move(settings), RpcErrorThrower{});
}

// The blocking counterpart of fetchCertificateAsync. With no closure the call returns only when
// the answer is in, so the response can be read on the next line; failures leave as exceptions.
UserSession::PlatformCertificate UserSession::fetchCertificate() {
    auto stub =
        pbrpc::makeStub<service::data::proto::Data_Stub>(requestFactory_.get(), nullptr, RpcErrorThrower{});
    service::data::proto::Void request;
    service::data::proto::GetCertificateResponse response;
    stub.getCertificate(nullptr, &request, &response, nullptr);
    return certificateOf(response);
}

// Hands out a clone made under the lock, so the caller's key stays usable when setPrivateKey
// replaces the session's own meanwhile. Null when no key is set.
crypto::PrivateKeyPtr UserSession::privateKey() const {
    std::lock_guard lock(keyMutex_);
    return privateKey_ ? privateKey_->clone() : crypto::PrivateKeyPtr();
}

// Replaces the key; a null one removes it, in the session and in the runtime alike.
void UserSession::setPrivateKey(crypto::PrivateKeyPtr key) {
    std::lock_guard lock(keyMutex_);
    privateKey_ = std::move(key);
    // The runtime gets its own clone. The lock is still held, so two callers cannot leave session
    // and runtime with different keys. Without a runtime nothing is lost: createRuntime fetches
    // the key itself.
    if (runtime_)
        runtime_->environment().setCurrentPersonPrivateKey(privateKey_ ? privateKey_->clone()
                                                                       : crypto::PrivateKeyPtr());
}

bool UserSession::hasPrivateKey() const {
    std::lock_guard lock(keyMutex_);
    return static_cast<bool>(privateKey_);
}

// Callbacks run in the order they were added, on the thread that destroys the session. They must
// not throw, because an exception leaving the destructor ends the process.
void UserSession::onDestroyed(std::function<void()> callback) {
    std::lock_guard lock(destroyedMutex_);
    destroyed_.push_back(std::move(callback));
}

// Asks the platform to revoke the token and calls done when that has ended, well or badly, or
// could not be started. The completion captures nothing of the session, so it does not depend on
// the session still existing. An empty done is allowed.
void UserSession::stop(std::function<void()> done) {
    ORVO_LOG_PLAIN(trace) << "request revoke token...";
    try {
        auto request = requestFactory_->create();
        request->setPathQuery("/auth/revoke");
        auto body = std::make_shared<std::ostringstream>();
        request->setResponseBody(*body);
        // The completion keeps the request and its body alive until it has run.
        request->asyncPerform(
            http::client::IRequest::Post, [request, body, done](int status, const std::exception_ptr& error) {
                // Calls done on every way out of the completion, the early return after an error
                // included, and after the log line is written. It refers to the completion's own
                // copy of done, which outlives this local.
                struct Done {
                    const std::function<void()>& done;
                    ~Done() {
                        if (done) done();
                    }
                } finally{done};
                if (error) {
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        ORVO_LOG(error) << e.what();
                    }
                    return;
                }
                // Any HTTP status counts as an answer: a 401 is logged here and followed by done
                // just as a 200 is.
                ORVO_LOG_PLAIN(info) << "response revoke token code:" << status << " body:" << body->str();
            });
    } catch (const std::exception& e) {
        ORVO_LOG(error) << e.what();
        if (done) done();
    }
}

}  // namespace nuvex::orvo::client::core

namespace nuvex::orvo::client::core {

namespace {

void logRemoteFailure(const std::system_error& e) {
    ORVO_LOG(error) << e.code().category().name() << ":" << e.code().value() << " " << e.what();
}

}  // namespace

// Prepares the environment, loads the definitions and starts the runtime, then blocks on two
// platform calls. A std::system_error from either is logged and the session goes on with less
// information; other exceptions reach the caller.
void UserSession::createRuntime(ServiceContext& context) {
    auto runtime = WorkflowRuntime::makeShared(eventBroadcast_, context.workflowHttpServerFactory());
    // Kept in the session before the set-up below, so setPrivateKey finds the runtime from here
    // on.
    runtime_ = runtime;
    runtime->environment().setFileStorage(fileContentStorage_);
    // The workflows' own requests carry the person's token to the platform only.
    runtime->environment().setRequestFactory(workflowRequestFactory_);
    runtime->environment().setJournalClient(journalClient_);
    if (context.provider()) runtime->environment().setCryptoProvider(context.provider());
    // Signing, certificate checks and journal writes wait here, not on the
    // run-time's threads.
    runtime->environment().setBlockingExecutor(std::make_shared<ThreadPool>(4, std::string("wf_blocking")));
    // Picks up a key that was set before there was a runtime to pass it to.
    if (auto key = privateKey()) runtime->environment().setCurrentPersonPrivateKey(std::move(key));
    // Every file a workflow opens, whatever named it, is opened with the
    // rights of the machine user who signed the person in, and never in the
    // service's folders or the provider's containers.
    runtime->environment().setUserFiles(std::make_shared<const platform::localuser::UserFiles>(
        machineUser_, std::vector<std::filesystem::path>{context.workFolder(), softcsp::rootFolder()}));
    // What runs in every person's session comes only from files that root,
    // the service's own account and the administrators alone can change.
    runtime->environment().setDefinitionWriters(Administrators::fromEnvironment().writers());

    // Beside the work folder: <...>/orvo_client_2/workflows_config.
    const auto configFolder = context.workFolder().parent_path() / "workflows_config";
    std::error_code ec;
    // A missing folder gives false and sets ec, which is not examined: the session then runs
    // without definitions from disk.
    if (std::filesystem::is_directory(configFolder, ec)) {
        runtime->environment().setConfigDirectory(configFolder);
        // The two folders differ in the set their types go to. User types become enabled only when
        // the platform lists them; service types are enabled below in any case.
        runtime->loadWorkflows(configFolder / "workflows", runtime->userTypes());
        runtime->loadWorkflows(configFolder / "service_workflows", runtime->serviceTypes());
        runtime->onDefinitionsLoaded(configFolder);
    }
    // Before start: a workflow that runs at once must already reach the platform.
    runtime->setRequestFactory(requestFactory_);
    runtime->start();

    // The platform is asked without the types' lock: readers of the enabled
    // types must not wait for its answer.
    std::set<std::string> enabled;
    try {
        auto stub = pbrpc::makeStub<service::workflow::proto::Workflow_Stub>(requestFactory_.get(), nullptr,
                                                                             RpcErrorThrower{});
        service::workflow::proto::Void request;
        service::workflow::proto::GetEnabledWorkflowTypesResponse response;
        stub.getEnabledWorkflowTypes(nullptr, &request, &response, nullptr);
        enabled.insert(response.workflow_types().begin(), response.workflow_types().end());
    } catch (const std::system_error& e) {
        logRemoteFailure(e);
    }
    // Empty, not absent, when the platform does not answer.
    auto sessionVersions = std::make_shared<WorkflowVersions>();
    // Published before the question is asked, so readers find an empty object rather than none,
    // and see it filled through the same pointer when the answer arrives.
    setWorkflowVersions(sessionVersions);
    try {
        auto stub = pbrpc::makeStub<service::monit::proto::Monit_Stub>(requestFactory_.get(), nullptr,
                                                                       RpcErrorThrower{});
        service::monit::proto::Void request;
        service::monit::proto::GetAllWorkflowVersionsResponse response;
        stub.getAllWorkflowVersions(nullptr, &request, &response, nullptr);
        std::remove_reference_t<decltype(runtime->versions())> versions;
        // The same answer is kept twice: the snapshot for the session's versions, the other map
        // for the runtime, which guards it with a mutex of its own.
        WorkflowVersions::Map snapshot;
        for (const auto& entry : response.workflow_versions()) {
            // The first entry of a type is the one in force.
            versions.emplace(entry.workflow_type(), entry.workflow_version());
            snapshot.emplace(entry.workflow_type(), entry.workflow_version());
        }
        sessionVersions->replace(std::move(snapshot));
        // The lock is taken only for the exchange, so readers who hold it see either the old map
        // or the complete new one. After a failed call the old one stays.
        std::lock_guard versionsLock(runtime->versionsMutex());
        runtime->versions() = std::move(versions);
    } catch (const std::system_error& e) {
        logRemoteFailure(e);
    }
    // With A and B from the platform and the service type S, the result is A, B and S; if the
    // platform did not answer it is S alone.
    enabled.insert(runtime->serviceTypes().begin(), runtime->serviceTypes().end());
    std::lock_guard lock(typesMutex_);
    // Adds to the set and takes nothing out of it.
    enabledTypes_.insert(enabled.begin(), enabled.end());
}

// Returns a copy, so the caller can go through it without the lock.
std::set<std::string> UserSession::enabledWorkflowTypes() const {
    std::lock_guard lock(typesMutex_);
    return enabledTypes_;
}

bool UserSession::isWorkflowTypeEnabled(const std::string& type) const {
    std::lock_guard lock(typesMutex_);
    return enabledTypes_.count(type) != 0;
}

}  // namespace nuvex::orvo::client::core

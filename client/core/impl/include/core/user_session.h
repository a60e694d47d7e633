// UserSession: the core's state for one person while at least one
// application session of that person is open: the request factory that
// carries the person's server token to the platform, the person's folder and
// the event broadcast that feeds the person's event queues; for the role
// USER also the journal client and the snapshot of workflow versions. Every
// application session of the person shares it.
//
// stop revokes the server token at the platform ("/auth/revoke") without
// waiting; it ends nothing else and never throws. It runs when the person's
// last application session closes and when the service stops.
//
// The destructor fires `onDestroyed` callbacks (the token renewal cancels
// its timer there) after it has interrupted the factory's transfers.
//
// Always held by shared reference; any thread.
#pragma once

#include "core/event_list.h"
#include "core/file_content_storage.h"
#include "core/workflow_versions.h"
#include "crypto/fwd.h"
#include "localuser/machine_user.h"
#include "netcall/curl_request_factory.h"

#include <boost/asio/io_context.hpp>
#include <boost/uuid/uuid.hpp>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nuvex::orvo::journal {
class JournalClient;
}

namespace nuvex::orvo::client::core {

namespace aux {
class TokenProlonger;
}
class ServiceContext;
class WorkflowRuntime;

class UserSession : public std::enable_shared_from_this<UserSession> {
public:
    // `storageFolder`: the work folder's "storage"; the person folder is
    // below it, named by the person id's text. `machineUser`: the account
    // whose process signed the person in; the person's workflows reach
    // files with its rights (an unknown one, uid -1 and no groups, has only
    // what everyone has).
    UserSession(boost::asio::io_context& io, const boost::uuids::uuid& personId,
                const std::filesystem::path& storageFolder,
                platform::localuser::MachineUser machineUser = {});
    ~UserSession();
    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    const boost::uuids::uuid& personId() const { return personId_; }
    const platform::localuser::MachineUser& machineUser() const { return machineUser_; }
    // The switches of the storage folder's "settings.json", read at
    // construction: traceSql has no effect in the core; savePkPin keeps the
    // person's "personal_settings.json", which is deleted at the start of
    // the session without it.
    bool traceSql() const { return traceSql_; }
    bool savePkPin() const { return savePkPin_; }
    const std::filesystem::path& personFolder() const { return personFolder_; }
    // Makes the person folder with its parents when it is missing; throws a
    // file-system error naming "exists" or "create_directories" and the path.
    void ensurePersonFolder() const;
    http::client::CurlRequestFactory& requestFactory() { return *requestFactory_; }
    const std::shared_ptr<http::client::CurlRequestFactory>& sharedRequestFactory() const {
        return requestFactory_;
    }
    // For the person's workflows: the same settings and proxy, but the
    // bearer token only for the platform's host.
    const std::shared_ptr<http::client::IRequestFactory>& workflowRequestFactory() const {
        return workflowRequestFactory_;
    }
    EventBroadcast& eventBroadcast() { return *eventBroadcast_; }
    const std::shared_ptr<EventBroadcast>& sharedEventBroadcast() const { return eventBroadcast_; }
    // Over the person folder's "file_content" and the request factory.
    const std::shared_ptr<FileContentStorage>& fileContentStorage() const { return fileContentStorage_; }

    // The certificate the platform keeps for the person ("getCertificate"):
    // its DER (empty when the platform has none) and, for a key held by the
    // platform's PKI, that key's id. Blocks; remote errors are mapped.
    struct PlatformCertificate {
        std::vector<char> der;
        std::optional<std::uint64_t> pkiCertificateId;
    };
    PlatformCertificate fetchCertificate();
    // The same without a waiting thread: `done` runs once, on an I/O worker,
    // with the certificate or the failure.
    using CertificateCallback = std::function<void(PlatformCertificate, const std::exception_ptr&)>;
    void fetchCertificateAsync(CertificateCallback done);

    // The person's open private key: `privateKey` hands out an independent
    // copy (null without a key); `setPrivateKey` replaces it (null removes
    // it). Any thread.
    crypto::PrivateKeyPtr privateKey() const;
    void setPrivateKey(crypto::PrivateKeyPtr key);
    bool hasPrivateKey() const;

    // Set when the platform's PKI keeps the person's key: the core then
    // signs through the platform. Set by the login before the session is
    // published.
    const std::optional<std::uint64_t>& pkiCertificateId() const { return pkiCertificateId_; }
    void setPkiCertificateId(std::optional<std::uint64_t> id) { pkiCertificateId_ = id; }

    // The person's journal client (role USER only; null otherwise), made by
    // the login over the session's request factory with `settings`.
    void createJournalClient(std::shared_ptr<http::client::ISettings> settings);
    const std::shared_ptr<journal::JournalClient>& journalClient() const { return journalClient_; }

    // The workflow versions in force when the person's run-time started;
    // null for a session without a run-time (the role OPERATOR). Set by the
    // login before the session is published.
    const std::shared_ptr<WorkflowVersions>& workflowVersions() const { return workflowVersions_; }
    void setWorkflowVersions(std::shared_ptr<WorkflowVersions> versions) {
        workflowVersions_ = std::move(versions);
    }

    // `done`, when given, runs once the revoke has completed or failed (on
    // an I/O worker, or at once when it could not start).
    void stop(std::function<void()> done = {});

    // The renewal of the session's server token, set by the login that made
    // the session before the session is published; held weakly.
    void setTokenProlonger(const std::shared_ptr<aux::TokenProlonger>& prolonger) { prolonger_ = prolonger; }
    std::shared_ptr<aux::TokenProlonger> tokenProlonger() const { return prolonger_.lock(); }

    // Called from the destructor, in the order added.
    void onDestroyed(std::function<void()> callback);

    // For a person of the role USER, once, before the session is published
    // (the context's run-time starter, after the journal client was made):
    // the workflow run-time with the definitions of the "workflows_config"
    // folder beside the work folder (only files that nobody but root, the
    // service's account and the administrators can change), acting with
    // the rights of the session's machine user, started, with the session's file
    // storage, workflow request factory and journal client; the workflow
    // versions; the workflow types the platform enables plus the service
    // workflows'. A failing platform call is logged and leaves its part
    // empty; any other failure throws.
    void createRuntime(ServiceContext& context);
    // Null for a session without one (the role OPERATOR).
    const std::shared_ptr<WorkflowRuntime>& runtime() const { return runtime_; }
    std::set<std::string> enabledWorkflowTypes() const;
    bool isWorkflowTypeEnabled(const std::string& type) const;

private:
    // Never throws: a failure is logged and the switches stay as they were.
    void loadSettings();

    boost::asio::io_context& io_;
    const boost::uuids::uuid personId_;
    const platform::localuser::MachineUser machineUser_;
    const std::filesystem::path storageFolder_;
    const std::filesystem::path personFolder_;
    bool traceSql_ = false;
    bool savePkPin_ = false;
    std::shared_ptr<http::client::CurlRequestFactory> requestFactory_;
    std::shared_ptr<http::client::IRequestFactory> workflowRequestFactory_;
    std::shared_ptr<EventBroadcast> eventBroadcast_;
    std::shared_ptr<journal::JournalClient> journalClient_;
    std::shared_ptr<WorkflowVersions> workflowVersions_;
    std::shared_ptr<FileContentStorage> fileContentStorage_;
    std::weak_ptr<aux::TokenProlonger> prolonger_;
    mutable std::recursive_mutex typesMutex_;
    std::set<std::string> enabledTypes_;
    std::shared_ptr<WorkflowRuntime> runtime_;
    mutable std::recursive_mutex keyMutex_;
    crypto::PrivateKeyPtr privateKey_;
    std::optional<std::uint64_t> pkiCertificateId_;
    std::mutex destroyedMutex_;
    std::vector<std::function<void()>> destroyed_;
};

}  // namespace nuvex::orvo::client::core

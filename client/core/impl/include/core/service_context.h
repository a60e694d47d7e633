// ServiceContext: the shared state of the core service: the I/O context, the
// work folder, the key that signs local tokens (masked, new at every start),
// the application sessions with their janitor, the platform's URL with the
// HTTP client settings, a request factory and the crypto provider. Every
// service of the local API holds it by shared reference.
//
// The session map has a reader/writer mutex (shared for lookups, exclusive
// for insertion and removal); the platform URL and settings have another;
// the two are never held together. The janitor closes, every `janitorPeriod`
// (180 s in the service), the application sessions unused for longer than
// that period, as the steady clock counts it.
//
// REQUIRES: the context is destroyed once no thread runs the I/O context's
// handlers, since the janitor's tick refers to it.
#pragma once

#include "crypto/fwd.h"
#include "crypto/secure.h"
#include "netcall/curl_request_factory.h"
#include "netcall/settings.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/uuid/uuid.hpp>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

namespace nuvex::orvo::workflow {
class IHttpServer;
}

namespace nuvex::orvo::client::core {

class AppSession;
class UserSession;
namespace aux {
class VerifiedTokens;
}

// The all-users application-data folder joined with "Tarvik",
// "orvo_client_2" and "server".
std::filesystem::path serviceWorkFolder();

// Why an account other than root and the service's own could rename,
// replace or add names in `workFolder` or in a folder above it, and so put
// settings of its own in place of the service's; none when nobody can.
std::optional<std::string> workFolderExposure(const std::filesystem::path& workFolder);
// Throws "client_core" 403 with that reason when there is one: before the
// service reads its settings or writes a secret.
void checkWorkFolder(const std::filesystem::path& workFolder);

// The 36-character lower-case text of a UUID.
std::string uuidToString(const boost::uuids::uuid& uuid);

class ServiceContext {
public:
    using AppSessions = std::map<boost::uuids::uuid, std::shared_ptr<AppSession>>;

    struct NetcallConfig {
        std::string serverUrl;
        std::shared_ptr<http::client::ISettings> settings;
    };

    static constexpr std::chrono::seconds kJanitorPeriod{180};

    explicit ServiceContext(boost::asio::io_context& io,
                            std::chrono::milliseconds janitorPeriod = kJanitorPeriod);
    ~ServiceContext();
    ServiceContext(const ServiceContext&) = delete;
    ServiceContext& operator=(const ServiceContext&) = delete;

    boost::asio::io_context& ioContext() { return io_; }
    const std::filesystem::path& workFolder() const { return workFolder_; }

    // Set by the entry point right after construction; the token key is
    // then wiped through it.
    void setProvider(crypto::ProviderPtr provider);
    const crypto::ProviderPtr& provider() const { return provider_; }
    const crypto::MaskedBytes& tokenKey() const { return tokenKey_; }
    // The local tokens already verified under this context's key.
    aux::VerifiedTokens& verifiedTokens() { return *verifiedTokens_; }

    http::client::CurlRequestFactory& requestFactory() { return *requestFactory_; }

    // Makes the HTTP server that the workflows of each new workflow run-time
    // listen on; none: workflows cannot listen. Set before the service
    // serves, read without a lock.
    using WorkflowHttpServerFactory = std::function<std::shared_ptr<workflow::IHttpServer>()>;
    void setWorkflowHttpServerFactory(WorkflowHttpServerFactory factory) {
        workflowHttpServerFactory_ = std::move(factory);
    }
    const WorkflowHttpServerFactory& workflowHttpServerFactory() const { return workflowHttpServerFactory_; }

    NetcallConfig netcallConfig() const;
    // Stores the URL and settings, then hands them to the request factory of
    // every open user session.
    void setNetcallConfig(NetcallConfig config);

    // Builds the workflow run-time of a new user session of the role USER:
    // the login calls it after the person's settings are applied, on a
    // thread that may block, before the session is published; a throw fails
    // the login. Without one the session has no run-time. Set before the
    // service starts.
    using RuntimeStarter = std::function<void(UserSession& user)>;
    void setRuntimeStarter(RuntimeStarter starter) { runtimeStarter_ = std::move(starter); }
    const RuntimeStarter& runtimeStarter() const { return runtimeStarter_; }

    // The session of the person signed in from machine user `machineUid`.
    std::shared_ptr<UserSession> findUserSession(const boost::uuids::uuid& personId, uid_t machineUid) const;
    // Also marks the session as used. A service that finds none fails the
    // call with "client_core" 2 and kSessionEndedDetails as its details.
    std::shared_ptr<AppSession> findAppSession(const boost::uuids::uuid& id) const;
    // Without marking it as used: for a check that may refuse the call.
    std::shared_ptr<AppSession> peekAppSession(const boost::uuids::uuid& id) const;
    // Why a well-signed token finds no session; the reply's error message
    // carries it after "unauthorized".
    static constexpr char kSessionEndedDetails[] =
        "the session of this token has ended (3 to 6 minutes without a call, or a logout); sign in again at "
        "/auth/new";

    // Takes the application session out of the map; when it was the last
    // one of its person, the person's server token is revoked
    // (UserSession::stop). Returns the session, or null for an unknown id.
    std::shared_ptr<AppSession> closeAppSession(const boost::uuids::uuid& id);
    // Ends every application session and revokes the server token of each
    // person once, waiting up to `wait` for the revokes to complete. The I/O
    // context must still be running. Returns whether all completed in time.
    bool closeAllAppSessions(std::chrono::milliseconds wait);

    // For the login (insert).
    std::shared_mutex& appSessionsMutex() { return appSessionsMutex_; }
    // REQUIRES: appSessionsMutex() held (exclusive to change).
    AppSessions& appSessions() { return appSessions_; }

    // One janitor tick at `now`: closes every session whose last use is
    // earlier than `now` minus the period, both on the steady clock (exposed
    // for the tests).
    void closeIdleAppSessions(std::chrono::steady_clock::time_point now);

private:
    void startJanitor();
    // REQUIRES: appSessionsMutex_ held.
    bool hasAppSessionOf(const UserSession* user) const;

    boost::asio::io_context& io_;
    boost::asio::steady_timer janitorTimer_;
    const std::chrono::milliseconds janitorPeriod_;
    const std::filesystem::path workFolder_;
    crypto::MaskedBytes tokenKey_;
    std::unique_ptr<aux::VerifiedTokens> verifiedTokens_;
    AppSessions appSessions_;
    mutable std::shared_mutex appSessionsMutex_;
    std::shared_ptr<http::client::CurlRequestFactory> requestFactory_;
    std::string serverUrl_;
    std::shared_ptr<http::client::ISettings> netcallSettings_;
    mutable std::shared_mutex netcallConfigMutex_;
    crypto::ProviderPtr provider_;
    RuntimeStarter runtimeStarter_;
    WorkflowHttpServerFactory workflowHttpServerFactory_;
};

}  // namespace nuvex::orvo::client::core

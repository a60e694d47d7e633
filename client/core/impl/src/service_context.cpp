/*
 * Holds what the service's calls share: the work folder, the network configuration, the crypto
 * provider, the token key and the table of application sessions. Several application sessions may
 * point to one user session, so a user session is stopped only once no entry of the table refers
 * to it. Sessions leave the table by an explicit close, by closing all at once, or by a timer that
 * rearms itself and drops the idle ones. The table has its own mutex, and user sessions are
 * stopped after that mutex is released.
 */
#include "core/service_context.h"

#include "verified_tokens.h"

#include "core/app_session.h"
#include "core/user_session.h"
#include "localuser/trusted_path.h"
#include "utils/dirs.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"
#include "utils/log.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <condition_variable>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

namespace nuvex::orvo::client::core {

std::filesystem::path serviceWorkFolder() {
    return DirsImpl::instance().commonAppDataDir() / "Tarvik" / "orvo_client_2" / "server";
}

std::optional<std::string> workFolderExposure(const std::filesystem::path& workFolder) {
    // The check is made for the effective user, the one whose rights the process really acts with.
    // No value means that no foreign writer was found.
    auto why = platform::localuser::foreignWriter(workFolder, ::geteuid());
    if (!why) return std::nullopt;
    return "the work folder " + workFolder.string() + " is not the service's alone: " + *why +
           "; only root and the service's user may change it and the folders above it";
}

void checkWorkFolder(const std::filesystem::path& workFolder) {
    // The same text goes into the message and into the error details.
    if (auto why = workFolderExposure(workFolder))
        ORVO_THROW(Exception(make_error_code(Error::PermissionDenied), *why) << TagErrorDetails(*why));
}

std::string uuidToString(const boost::uuids::uuid& uuid) {
    return boost::uuids::to_string(uuid);
}

namespace {

// A new random key for this start: the text of a random UUID, masked at
// once and its plain text wiped.
crypto::MaskedBytes makeTokenKey() {
    // No provider is set while the constructor runs, so masking and wiping are given null here;
    // setProvider masks the key again later.
    std::string text = uuidToString(boost::uuids::random_generator()());
    crypto::MaskedBytes key(text.data(), text.size(), nullptr);
    crypto::secureWipe(text.size(), text.data(), nullptr);
    return key;
}

}  // namespace

ServiceContext::ServiceContext(boost::asio::io_context& io, std::chrono::milliseconds janitorPeriod)
    : io_(io),
      janitorTimer_(io),
      janitorPeriod_(janitorPeriod),
      workFolder_(serviceWorkFolder()),
      tokenKey_(makeTokenKey()),
      verifiedTokens_(std::make_unique<aux::VerifiedTokens>()),
      requestFactory_(std::make_shared<http::client::CurlRequestFactory>(io)) {
    startJanitor();
}

ServiceContext::~ServiceContext() {
    provider_.reset();
    netcallSettings_.reset();
    serverUrl_.clear();
    requestFactory_.reset();
    appSessions_.clear();
    janitorTimer_.cancel();
}

void ServiceContext::setProvider(crypto::ProviderPtr provider) {
    provider_ = std::move(provider);
    // The key's value stays the same and only its masking moves to the new provider, so whatever
    // was made with the key before still matches it.
    const crypto::SecureBytes key = tokenKey_.unmask();
    tokenKey_ = crypto::MaskedBytes(key.data(), key.size(), provider_);
}

ServiceContext::NetcallConfig ServiceContext::netcallConfig() const {
    // The URL and the settings are copied under one lock, so a caller never gets the URL of one
    // configuration with the settings of another.
    std::shared_lock lock(netcallConfigMutex_);
    return {serverUrl_, netcallSettings_};
}

void ServiceContext::setNetcallConfig(NetcallConfig config) {
    {
        std::unique_lock lock(netcallConfigMutex_);
        serverUrl_ = config.serverUrl;
        netcallSettings_ = config.settings;
    }
    // The users are collected as shared pointers under the lock and updated after it. A session
    // closed in between cannot destroy a user that is still to be updated.
    std::vector<std::shared_ptr<UserSession>> users;
    {
        std::unique_lock lock(appSessionsMutex_);
        std::set<const UserSession*> seen;
        for (const auto& [id, session] : appSessions_) {
            // A person with three application sessions is met three times here but updated once.
            if (seen.insert(session->userSession().get()).second) users.push_back(session->userSession());
        }
    }
    for (const auto& user : users) {
        user->requestFactory().setBaseUrl(config.serverUrl);
        user->requestFactory().setSettings(config.settings);
    }
}

std::shared_ptr<UserSession> ServiceContext::findUserSession(const boost::uuids::uuid& personId,
                                                             uid_t machineUid) const {
    std::shared_lock lock(appSessionsMutex_);
    for (const auto& [id, session] : appSessions_) {
        const auto& user = session->userSession();
        if (user->personId() == personId && user->machineUser().uid == machineUid) return user;
    }
    return nullptr;
}

std::shared_ptr<AppSession> ServiceContext::findAppSession(const boost::uuids::uuid& id) const {
    std::shared_lock lock(appSessionsMutex_);
    auto it = appSessions_.find(id);
    if (it == appSessions_.end()) return nullptr;
    // Finding a session counts as using it and puts off its closing by the janitor; peekAppSession
    // looks without that effect.
    it->second->touch();
    return it->second;
}

std::shared_ptr<AppSession> ServiceContext::peekAppSession(const boost::uuids::uuid& id) const {
    std::shared_lock lock(appSessionsMutex_);
    auto it = appSessions_.find(id);
    return it == appSessions_.end() ? nullptr : it->second;
}

// Takes no lock itself: the caller must hold appSessionsMutex_.
bool ServiceContext::hasAppSessionOf(const UserSession* user) const {
    for (const auto& [id, session] : appSessions_) {
        if (session->userSession().get() == user) return true;
    }
    return false;
}

std::shared_ptr<AppSession> ServiceContext::closeAppSession(const boost::uuids::uuid& id) {
    std::shared_ptr<AppSession> session;
    bool last = false;
    {
        std::unique_lock lock(appSessionsMutex_);
        auto it = appSessions_.find(id);
        if (it == appSessions_.end()) return nullptr;
        // The entry has to be gone before the check below, or the session being closed would count
        // as one that is left.
        session = std::move(it->second);
        appSessions_.erase(it);
        last = !hasAppSessionOf(session->userSession().get());
    }
    // The person's other application sessions go on with the token.
    if (last) session->userSession()->stop();
    return session;
}

bool ServiceContext::closeAllAppSessions(std::chrono::milliseconds wait) {
    AppSessions sessions;
    {
        std::unique_lock lock(appSessionsMutex_);
        // Swapping empties the table in one step, so lookups find nothing from here on while the
        // stopping goes on outside the lock.
        sessions.swap(appSessions_);
    }
    std::set<UserSession*> users;
    // The raw pointers stay valid because `sessions` keeps the user sessions alive until it is
    // cleared at the end.
    for (const auto& [id, session] : sessions) users.insert(session->userSession().get());
    struct Pending {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t count = 0;
    };
    // Shared with the callbacks, because one may arrive after the wait below has timed out and
    // this function has returned.
    auto pending = std::make_shared<Pending>();
    pending->count = users.size();
    for (UserSession* user : users) {
        user->stop([pending] {
            std::lock_guard lock(pending->mutex);
            if (--pending->count == 0) pending->done.notify_all();
        });
    }
    std::unique_lock lock(pending->mutex);
    // With no users the count is 0 at once and the result is true; false means that some stop did
    // not report within `wait`.
    const bool all = pending->done.wait_for(lock, wait, [&] { return pending->count == 0; });
    lock.unlock();
    sessions.clear();
    return all;
}

void ServiceContext::startJanitor() {
    janitorTimer_.expires_after(janitorPeriod_);
    janitorTimer_.async_wait([this](const boost::system::error_code& ec) {
        // A cancelled wait (the context going away) ends the janitor.
        if (ec) return;
        closeIdleAppSessions(std::chrono::steady_clock::now());
        startJanitor();
    });
}

void ServiceContext::closeIdleAppSessions(std::chrono::steady_clock::time_point now) {
    // On the steady clock: a wall clock set forward closes nothing.
    const std::chrono::steady_clock::time_point threshold = now - janitorPeriod_;
    // Destroyed after the lock is released: their lists wake waiting pulls.
    std::vector<std::shared_ptr<AppSession>> closed;
    std::unique_lock lock(appSessionsMutex_);
    for (auto it = appSessions_.begin(); it != appSessions_.end();) {
        // A session is closed after one to two periods without use. With a period of 10 minutes,
        // one last used at minute 1 survives the check at minute 10 and goes at minute 20.
        if (it->second->lastUseSteady() < threshold) {
            ORVO_LOG_PLAIN(info) << "app session closed by timeout: " << uuidToString(it->first);
            closed.push_back(std::move(it->second));
            it = appSessions_.erase(it);
        } else {
            ++it;
        }
    }
    // The token is revoked only when no application session of the person
    // is left: the others keep working with it. The revokes start after the
    // lock is let go: nothing that reaches the platform starts under it.
    std::set<UserSession*> seen;
    std::vector<std::shared_ptr<UserSession>> stopped;
    for (const auto& session : closed) {
        const auto& user = session->userSession();
        // By now every idle session is out of the table, so only live ones count as left. If two
        // sessions of one person expired together, `seen` makes the stop happen once.
        if (!hasAppSessionOf(user.get()) && seen.insert(user.get()).second) stopped.push_back(user);
    }
    lock.unlock();
    for (const auto& user : stopped) user->stop();
}

}  // namespace nuvex::orvo::client::core

#include "core/new_token_handler.h"

#include "token_client.h"
#include "token_prolonger.h"

#include "core/app_session.h"
#include "core/local_caller.h"
#include "core/proto_service_handler.h"
#include "core/service_context.h"
#include "core/settings_service.h"
#include "core/user_session.h"
#include "http_server/config.h"
#include "http_server/request.h"
#include "jwt/builder.h"
#include "jwt/hmac.h"
#include "jwt/token.h"
#include "netcall/http_error.h"
#include "utils/base64.h"
#include "utils/log.h"
#include "utils/log_text.h"
#include "utils/thread_pool.h"

#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/uuid/string_generator.hpp>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace nuvex::orvo::client::core {

namespace {

// Logins find or make the person's user session one at a time. Nothing that
// reaches the platform starts under it: a transfer's completion may need it
// (the next login), and the transfer driver would wait on that completion.
// Lock order: loginMutex before the context's application sessions.
std::mutex loginMutex;

const std::set<std::string> acceptedRoles = {"USER", "OPERATOR"};

// A local token lasts as long as its application session: 100,000 hours.
constexpr std::uint64_t kLocalTokenLifetime = 360'000'000;

struct Credentials {
    crypto::SecureString userName;
    crypto::SecureString password;
};

std::optional<Credentials> parseBasicCredentials(const http_server::Request& request,
                                                 const crypto::ProviderPtr& provider) {
    const auto header = request.basicAuthorization();
    if (!header) return std::nullopt;
    crypto::SecureString encoded(header->substr(6), provider);
    std::vector<char> decoded;
    try {
        decoded = fromBase64(encoded.data(), encoded.size());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    crypto::SecureBytes text(std::move(decoded), provider);
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* colon = std::find(begin, end, ':');
    if (colon == end) return std::nullopt;
    return Credentials{crypto::SecureString(std::string(begin, colon), provider),
                       crypto::SecureString(std::string(colon + 1, end), provider)};
}

crypto::SecureString makeLocalToken(const std::string& personId, const std::string& groupId,
                                    const std::string& role, const boost::uuids::uuid& appSessionId,
                                    const crypto::MaskedBytes& key, const crypto::ProviderPtr& provider) {
    jwt::JwtBuilder builder;
    builder.header().set_typ("JWT");
    builder.payload().set_iss("CA");
    builder.payload().set_pid(personId);
    builder.payload().set_gid(groupId);
    builder.payload().set_rol(role);
    builder.payload().set_sid(uuidToString(appSessionId));
    builder.payload().set_acc(true);
    return builder.sign(jwt::kHs256, key.unmask(), kLocalTokenLifetime, provider);
}

void replyError(http_server::Request& request, const aux::NTHException& e) {
    const std::string* detail = specificErrorMessage(e);
    http_server::Headers headers{
        {"Content-Length", std::to_string(detail ? detail->size() : 0)},
        {"X-ORVO-Error-Category", "client_core"},
        {"X-ORVO-Error-Code", std::to_string(e.code().value())},
        {"X-ORVO-Error-Message", errorCategory().message(e.code().value())},
    };
    if (detail) headers.set("Content-Type", "text/plain");
    std::ostream& body = request.writeResponseHead(e.status(), headers);
    if (detail) body << *detail;
    request.send(false);
}

// The reply to a failed login; the failure is the current exception.
void replyFailure(http_server::Request& request) {
    try {
        throw;
    } catch (const aux::NTHException& e) {
        replyError(request, e);
    } catch (const std::system_error& e) {
        ORVO_LOG(error) << boost::diagnostic_information(e);
        if (e.code().category() == http::client::httpErrorCategory()) {
            http_server::replyEmpty(request, static_cast<unsigned>(e.code().value()));
        } else if (std::strcmp(e.code().category().name(), "curl") == 0) {
            http_server::replyEmpty(request, 434);
        } else {
            http_server::replyEmpty(request, 500);
        }
    } catch (const std::exception& e) {
        ORVO_LOG(error) << boost::diagnostic_information(e);
        http_server::replyEmpty(request, 500);
    }
}

struct Login {
    std::shared_ptr<ServiceContext> context;
    std::shared_ptr<SettingsService> settings;
    // Weak: a task of the pool must never be the pool's last owner, which
    // would make a pool thread join itself.
    std::weak_ptr<ThreadPool> pool;
    std::shared_ptr<http_server::Request> request;
    // The machine user whose process signed in, from the kernel.
    platform::localuser::MachineUser caller;
    Credentials credentials;
    TokenTiming timing;
    // From the server token this login obtained.
    std::string personId, groupId, role;
    crypto::SecureString serverToken;
};

// A user session of the role USER whose start (certificate, personal
// settings, run-time) is under way. It is published only when that is done;
// logins of the person that come meanwhile wait for it instead of starting
// a second one.
struct PendingStart {
    std::shared_ptr<UserSession> user;
    // The first is the login that made the session, with its token. Under
    // loginMutex while the start is in pendingStarts.
    std::vector<std::shared_ptr<Login>> logins;
};

// Under loginMutex; by person and machine user, as the sessions are.
std::map<std::pair<boost::uuids::uuid, uid_t>, std::shared_ptr<PendingStart>> pendingStarts;

// REQUIRES: loginMutex held.
std::shared_ptr<AppSession> openAppSession(ServiceContext& context, const std::shared_ptr<UserSession>& user,
                                           const platform::localuser::MachineUser& caller) {
    auto appSession = std::make_shared<AppSession>(user, caller);
    std::unique_lock sessionsLock(context.appSessionsMutex());
    context.appSessions().emplace(appSession->id(), appSession);
    return appSession;
}

// The token that a login of a person with an open user session answers:
// the person's sessions share one server token, which the session renews
// and revokes; the one this login obtained would be neither, so it goes
// back to the platform: `giveBack` is set, and the caller revokes it once it
// has let go of loginMutex.
crypto::SecureString sharedToken(const Login& login, const UserSession& user, bool& giveBack) {
    auto prolonger = user.tokenProlonger();
    giveBack = static_cast<bool>(prolonger);
    if (!prolonger) return login.serverToken;
    return prolonger->serverToken();
}

void replySuccess(const Login& login, const AppSession& appSession, const crypto::SecureString& replyToken) {
    ORVO_LOG_PLAIN(info) << "app session created: " << uuidToString(appSession.id());
    crypto::SecureString localToken =
        makeLocalToken(login.personId, login.groupId, login.role, appSession.id(), login.context->tokenKey(),
                       login.context->provider());
    const crypto::SecureBytes noise = crypto::randomSecureBytes(replyToken.size(), login.context->provider());
    http_server::Headers headers{{"Content-Type", "text/plain"},
                                 {"Content-Length", std::to_string(localToken.size())},
                                 {"X-ORVO-Token", replyToken.value()}};
    login.request->writeResponseHead(200, headers) << localToken.value();
    // Same length: the value's own bytes are overwritten.
    headers.set("X-ORVO-Token", std::string(noise.data(), noise.size()));
    login.request->send(true);
}

// Ends the start of a USER session: publishes it to every login that waits
// for it, or, after a failure, answers each with the failure and gives the
// tokens back.
void finishStart(const std::shared_ptr<PendingStart>& start, const std::exception_ptr& failure) {
    std::vector<std::pair<std::shared_ptr<AppSession>, crypto::SecureString>> opened;
    std::vector<bool> giveBack;
    {
        // Logins join the list under the lock until the start leaves
        // pendingStarts; from then on it is this call's alone.
        std::lock_guard lock(loginMutex);
        pendingStarts.erase({start->user->personId(), start->user->machineUser().uid});
        giveBack.assign(start->logins.size(), false);
        if (!failure) {
            for (std::size_t i = 0; i < start->logins.size(); ++i) {
                const auto& login = start->logins[i];
                bool back = false;
                opened.emplace_back(openAppSession(*login->context, start->user, login->caller),
                                    i == 0 ? login->serverToken : sharedToken(*login, *start->user, back));
                giveBack[i] = back;
            }
        }
    }
    for (std::size_t i = 0; i < start->logins.size(); ++i) {
        const Login& login = *start->logins[i];
        if (giveBack[i]) aux::revokeToken(*login.context, login.serverToken);
        if (failure) {
            // Nobody holds the session now: each token goes back.
            aux::revokeToken(*login.context, login.serverToken);
            try {
                std::rethrow_exception(failure);
            } catch (...) {
                replyFailure(*login.request);
            }
            continue;
        }
        try {
            replySuccess(login, *opened[i].first, opened[i].second);
        } catch (...) {
            replyFailure(*login.request);
        }
    }
}

void logFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ORVO_LOG(error) << boost::diagnostic_information(e);
    } catch (...) {
        ORVO_LOG(error) << "unknown error";
    }
}

// The steps of a new session of the role USER: the person folder, the
// certificate that the platform keeps for the person, the personal settings
// opened with it, the journal client and the run-time. The platform's
// answer is awaited without a thread; what may block runs on the login pool,
// never on an I/O worker.
void startUserSession(const std::shared_ptr<PendingStart>& start) {
    std::shared_ptr<Login> login;
    {
        // Other logins of the person join the list meanwhile.
        std::lock_guard lock(loginMutex);
        login = start->logins.front();
    }
    try {
        start->user->ensurePersonFolder();
    } catch (...) {
        finishStart(start, std::current_exception());
        return;
    }
    start->user->fetchCertificateAsync([start, login](UserSession::PlatformCertificate certificate,
                                                      const std::exception_ptr& error) {
        if (error) {
            // The person signs in without a certificate and so without a key.
            logFailure(error);
            certificate = {};
        }
        if (certificate.pkiCertificateId) {
            start->user->setPkiCertificateId(certificate.pkiCertificateId);
            certificate.der.clear();
        }
        auto pool = login->pool.lock();
        if (!pool) {
            // The service is going away.
            finishStart(start, std::make_exception_ptr(std::runtime_error("the login service has stopped")));
            return;
        }
        boost::asio::post(pool->ioContext(), [start, login, der = std::move(certificate.der)] {
            std::exception_ptr failure;
            try {
                UserSession& user = *start->user;
                login->settings->loadPersonalSettings(user, der);
                user.createJournalClient(login->context->netcallConfig().settings);
                if (const auto& startRuntime = login->context->runtimeStarter()) startRuntime(user);
            } catch (...) {
                failure = std::current_exception();
            }
            finishStart(start, failure);
        });
    });
}

void complete(const std::shared_ptr<Login>& login, crypto::SecureString serverToken) {
    {
        jwt::JwtToken token(serverToken.data(), serverToken.size());
        token.ensurePayloadParsed();
        login->personId = token.payload().pid();
        login->groupId = token.payload().gid();
        login->role = token.payload().rol();
    }
    login->serverToken = std::move(serverToken);
    auto& context = login->context;
    if (acceptedRoles.count(login->role) == 0) {
        aux::revokeToken(*context, login->serverToken);
        login->request->writeResponseHead(401, {{"Content-Length", "0"},
                                                {"X-ORVO-Error-Message", "permission denied"},
                                                {"X-ORVO-Error-Code", "403"},
                                                {"X-ORVO-Error-Category", "client_core"}});
        login->request->send(false);
        return;
    }
    const boost::uuids::uuid pid = boost::uuids::string_generator()(login->personId);
    boost::uuids::string_generator()(login->groupId);

    std::shared_ptr<AppSession> appSession;
    crypto::SecureString replyToken;
    std::shared_ptr<PendingStart> start;
    bool giveBack = false;
    {
        std::lock_guard lock(loginMutex);
        // A person signed in from two machine users has a session (and a
        // run-time) for each: a workflow acts with the rights of the machine
        // user that signed in, never with another's.
        std::shared_ptr<UserSession> user = context->findUserSession(pid, login->caller.uid);
        if (user) {
            replyToken = sharedToken(*login, *user, giveBack);
        } else if (auto pending = pendingStarts.find({pid, login->caller.uid});
                   pending != pendingStarts.end()) {
            pending->second->logins.push_back(login);
            return;
        } else {
            user = std::make_shared<UserSession>(context->ioContext(), pid, context->workFolder() / "storage",
                                                 login->caller);
            const auto config = context->netcallConfig();
            user->requestFactory().setBaseUrl(config.serverUrl);
            user->requestFactory().setSettings(config.settings);
            aux::setTokenHeaders(user->requestFactory(), login->serverToken);
            // Arms a timer only: the renewal's transfer starts from the timer.
            auto created =
                aux::TokenProlonger::create(context, user, login->serverToken, login->credentials.userName,
                                            login->credentials.password, login->timing);
            created->start();
            user->setTokenProlonger(created);
            if (login->role == "USER") {
                start = std::make_shared<PendingStart>(PendingStart{user, {login}});
                pendingStarts.emplace(std::make_pair(pid, login->caller.uid), start);
            }
            replyToken = login->serverToken;
        }
        if (!start) appSession = openAppSession(*context, user, login->caller);
    }
    if (giveBack) aux::revokeToken(*context, login->serverToken);
    if (start) {
        startUserSession(start);
        return;
    }
    replySuccess(*login, *appSession, replyToken);
}

}  // namespace

NewTokenHandler::NewTokenHandler(std::shared_ptr<ServiceContext> context,
                                 std::shared_ptr<SettingsService> settings, TokenTiming timing)
    : context_(std::move(context)),
      settings_(std::move(settings)),
      pool_(std::make_shared<ThreadPool>(kLoginThreads, "login")),
      timing_(timing) {}

http_server::Admission NewTokenHandler::admit(const http_server::Request& request) {
    constexpr std::uint32_t kLoginBody = 4 * 1024;
    if (request.method() != "POST") return {405, 0, "a sign-in is a POST", {{"Allow", "POST"}}};
    // As for the calls without a token: a page of any site could have a
    // browser sign in here with a form, and get a session of this machine
    // user. The sign-in has no body; a type is one a call may have.
    if (aux::fromBrowserPage(request))
        return {403, 0, "a sign-in is not taken from a browser's page (Origin, Sec-Fetch-Site)"};
    const std::string* type = request.headers().find("Content-Type");
    if (type != nullptr && !aux::isRpcContentType(type))
        return {415, 0,
                "a sign-in has no body; its Content-Type, if any, is application/json or a protobuf type"};
    return {0, kLoginBody};
}

void NewTokenHandler::operator()(const std::shared_ptr<http_server::Request>& request) const {
    if (auto admission = admit(*request); admission.status != 0) {
        http_server::refuse(*request,
                            {admission.status, std::move(admission.reason), std::move(admission.headers)});
        return;
    }
    auto credentials = parseBasicCredentials(*request, context_->provider());
    if (!credentials) {
        http_server::refuse(*request, {401, "no HTTP Basic credentials (name:password) to sign in with"});
        return;
    }
    // A session whose machine user is not known could not read a file for
    // anyone: it is not made.
    auto caller = localCaller(*request);
    if (!caller) {
        ORVO_LOG(warning) << "a sign-in whose machine user the kernel does not know is refused";
        http_server::refuse(*request, {403, "the kernel names no machine user for this connection"});
        return;
    }
    ORVO_LOG_PLAIN(trace) << "new token... username: " << shown(credentials->userName.value());
    auto login = std::make_shared<Login>(Login{context_,
                                               settings_,
                                               pool_,
                                               request,
                                               std::move(*caller),
                                               std::move(*credentials),
                                               timing_,
                                               {},
                                               {},
                                               {},
                                               {}});
    // Waits for the platform without a thread; the completion runs on an
    // I/O worker.
    aux::requestNewToken(*context_, login->credentials.userName, login->credentials.password,
                         [login](crypto::SecureString token, const std::exception_ptr& error) {
                             try {
                                 if (error) std::rethrow_exception(error);
                                 complete(login, std::move(token));
                             } catch (...) {
                                 replyFailure(*login->request);
                             }
                         });
}

}  // namespace nuvex::orvo::client::core

#include "core/new_token_handler.h"

#include "token_client.h"
#include "token_prolonger.h"

#include "core/app_session.h"
#include "core/service_context.h"
#include "core/user_session.h"
#include "http_server/request.h"
#include "jwt/builder.h"
#include "jwt/hmac.h"
#include "jwt/token.h"
#include "netcall/http_error.h"
#include "utils/base64.h"
#include "utils/log.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/uuid/string_generator.hpp>

#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace nuvex::orvo::client::core {

namespace {

// Logins find or make the person's user session one at a time.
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
    std::shared_ptr<http_server::Request> request;
    Credentials credentials;
    TokenTiming timing;

    void complete(crypto::SecureString serverToken);
};

void Login::complete(crypto::SecureString serverToken) {
    std::string personId, groupId, role;
    {
        jwt::JwtToken token(serverToken.data(), serverToken.size());
        token.ensurePayloadParsed();
        personId = token.payload().pid();
        groupId = token.payload().gid();
        role = token.payload().rol();
    }
    if (acceptedRoles.count(role) == 0) {
        aux::revokeToken(*context, serverToken);
        request->writeResponseHead(401, {{"Content-Length", "0"},
                                         {"X-ORVO-Error-Message", "permission denied"},
                                         {"X-ORVO-Error-Code", "403"},
                                         {"X-ORVO-Error-Category", "client_core"}});
        request->send(false);
        return;
    }
    const boost::uuids::uuid pid = boost::uuids::string_generator()(personId);
    boost::uuids::string_generator()(groupId);

    std::shared_ptr<AppSession> appSession;
    crypto::SecureString replyToken;
    {
        std::lock_guard lock(loginMutex);
        std::shared_ptr<UserSession> user = context->findUserSession(pid);
        std::shared_ptr<aux::TokenProlonger> prolonger = user ? user->tokenProlonger() : nullptr;
        if (!user) {
            user =
                std::make_shared<UserSession>(context->ioContext(), pid, context->workFolder() / "storage");
            const auto config = context->netcallConfig();
            user->requestFactory().setBaseUrl(config.serverUrl);
            user->requestFactory().setSettings(config.settings);
            aux::setTokenHeaders(user->requestFactory(), serverToken);
            auto created = aux::TokenProlonger::create(context, user, serverToken, credentials.userName,
                                                       credentials.password, timing);
            created->start();
            user->setTokenProlonger(created);
            replyToken = serverToken;
        } else if (prolonger) {
            // The person's sessions share one server token, which the
            // session renews and revokes: the one this login obtained would
            // be neither, so it goes back to the platform and the caller gets
            // the session's own.
            replyToken = prolonger->serverToken();
            aux::revokeToken(*context, serverToken);
        } else {
            replyToken = serverToken;
        }
        appSession = std::make_shared<AppSession>(user);
        {
            std::unique_lock sessionsLock(context->appSessionsMutex());
            context->appSessions().emplace(appSession->id(), appSession);
        }
    }
    ORVO_LOG_PLAIN(info) << "app session created: " << uuidToString(appSession->id());

    crypto::SecureString localToken =
        makeLocalToken(personId, groupId, role, appSession->id(), context->tokenKey(), context->provider());
    const crypto::SecureBytes noise = crypto::randomSecureBytes(replyToken.size(), context->provider());
    http_server::Headers headers{{"Content-Type", "text/plain"},
                                 {"Content-Length", std::to_string(localToken.size())},
                                 {"X-ORVO-Token", replyToken.value()}};
    request->writeResponseHead(200, headers) << localToken.value();
    // Same length: the value's own bytes are overwritten.
    headers.set("X-ORVO-Token", std::string(noise.data(), noise.size()));
    request->send(true);
}

}  // namespace

NewTokenHandler::NewTokenHandler(std::shared_ptr<ServiceContext> context, TokenTiming timing)
    : context_(std::move(context)), timing_(timing) {}

void NewTokenHandler::operator()(const std::shared_ptr<http_server::Request>& request) const {
    auto credentials = parseBasicCredentials(*request, context_->provider());
    if (!credentials) {
        http_server::replyEmpty(*request, 401);
        return;
    }
    ORVO_LOG_PLAIN(trace) << "new token... username: " << credentials->userName.value();
    auto login = std::make_shared<Login>(Login{context_, request, std::move(*credentials), timing_});
    // Waits for the platform without a thread; the completion runs on an
    // I/O worker.
    aux::requestNewToken(*context_, login->credentials.userName, login->credentials.password,
                         [login](crypto::SecureString token, const std::exception_ptr& error) {
                             try {
                                 if (error) std::rethrow_exception(error);
                                 login->complete(std::move(token));
                             } catch (...) {
                                 replyFailure(*login->request);
                             }
                         });
}

}  // namespace nuvex::orvo::client::core

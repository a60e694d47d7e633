/*
 * Sends the platform's sign-in, renewal and revocation POSTs and hands the reply body, as a secure
 * string, to a callback. Each route function prepares a Transfer and passes it to performTransfer,
 * whose completion handler shares ownership of it, so the request, stream and body outlive the
 * caller. Sign-in and revocation take address and settings from the service context, while renewal
 * relies on what the session's factory already carries. Only sign-in passes an error mapper; the
 * other two get the transport's error as it is. setTokenHeaders prepares a factory for later
 * renewals.
 */
#include "token_client.h"

#include "core/service_context.h"
#include "netcall/curl_request_factory.h"
#include "netcall/http_error.h"
#include "utils/buffer_stream.h"
#include "utils/log.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace nuvex::orvo::client::core::aux {

namespace {

// mapLoginError compares the X-ORVO-Error-Category header with this text, since the numeric code
// means something to it only within this category.
constexpr char kAuthCategory[] = "service.auth_jwt";

// One transfer's request and its response body, wiped when the transfer is
// done with. Tokens are small: the reserve keeps the body from moving.
struct Transfer {
    // If the vector grew past the reserve it would reallocate, and the old block would be freed
    // without passing through the wipe in the destructor.
    explicit Transfer(crypto::ProviderPtr p) : provider(std::move(p)) { body.reserve(8 * 1024); }
    ~Transfer() { crypto::secureWipe(body.size(), body.data(), provider); }

    crypto::ProviderPtr provider;
    // Declared before `out`, which binds to it, and before `request`. Members are destroyed in
    // reverse order, so the request goes first and the buffer it writes to goes after it.
    std::vector<char> body;
    BufferRefStream out{body};
    std::shared_ptr<http::client::IRequest> request;
    // The platform's address, for the log of a failure.
    std::string url;
};

// `url` without the "user:password@" of its authority, for the log.
std::string loggedUrl(const std::string& url) {
    const std::size_t start = url.find("://");
    const std::size_t from = start == std::string::npos ? 0 : start + 3;
    const std::size_t end = url.find_first_of("/?#", from);
    // The search runs backwards from the end of the authority, so an '@' in the path or query is
    // ignored, and the last '@' inside the authority is the one that counts.
    const std::size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
    if (at == std::string::npos || at < from) return url;
    return url.substr(0, from) + url.substr(at + 1);
}

// The pointer refers into `headers` and is valid only as long as that container is; null means the
// header is absent.
const std::string* findReplyHeader(const http::client::IRequest::Headers& headers, const std::string& name) {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
}

// The whole text must be a decimal number: "20" gives 20, while "", "-1", "20x" and a value too
// large for unsigned all throw.
unsigned parseCode(const std::string& text) {
    unsigned code = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (ec != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("bad X-ORVO-Error-Code: " + text);
    return code;
}

// The platform's own refusals of a login, in the core's terms.
std::exception_ptr mapLoginError(const std::exception_ptr& error, const Transfer& transfer) {
    // An exception_ptr can't be inspected directly, so it is rethrown to reach its type. Errors
    // that are not a std::system_error come back from the last handler as they were.
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        if (e.code().category() == http::client::httpErrorCategory()) {
            const auto& headers = transfer.request->finalResponseHeaders();
            const std::string* category = findReplyHeader(headers, "X-ORVO-Error-Category");
            const std::string* codeText = findReplyHeader(headers, "X-ORVO-Error-Code");
            // Without both headers and the matching category the refusal is not one of the known
            // login failures, and the HTTP error goes on unmapped.
            if (category == nullptr || codeText == nullptr || *category != kAuthCategory) return error;
            const unsigned status = static_cast<unsigned>(e.code().value());
            const std::string body(transfer.body.begin(), transfer.body.end());
            // The throws below are caught right here to turn them into an exception_ptr. A
            // malformed code from parseCode takes the same way out, so the callback then gets that
            // invalid_argument in place of the HTTP error.
            try {
                switch (parseCode(*codeText)) {
                    case 19:
                        ORVO_THROW(NTHException(Error::UserIsBlocked, status));
                    case 20:
                        ORVO_THROW(NTHException(Error::InvalidPassword, status)
                                   << SpecificErrorMessage(body));
                    case 21:
                        ORVO_THROW(NTHException(Error::AccessDenied, status) << SpecificErrorMessage(body));
                    default:
                        return error;
                }
            } catch (...) {
                return std::current_exception();
            }
        }
        // name() returns a C string, so the text is compared; == would compare addresses.
        if (std::strcmp(e.code().category().name(), "curl") == 0) {
            // The full address goes to the log without its credentials; the exception built below
            // only says that the log has it.
            ORVO_LOG(error) << "sign-in: the server " << loggedUrl(transfer.url)
                            << " cannot be reached: " << e.what();
            try {
                ORVO_THROW(NTHException(Error::ServerUnavailable, 503)
                           << SpecificErrorMessage(std::string("the server cannot be reached (") + e.what() +
                                                   "); the service's log names its address"));
            } catch (...) {
                return std::current_exception();
            }
        }
        return error;
    } catch (...) {
        return std::current_exception();
    }
}

using Mapper = std::exception_ptr (*)(const std::exception_ptr&, const Transfer&);

// `mapError` may be null, and then errors reach `done` untouched. `doneText` is kept as a bare
// pointer until the completion, so it must outlive the transfer; the callers pass string literals.
void performTransfer(const std::shared_ptr<Transfer>& transfer, const char* doneText, Mapper mapError,
                     TokenCallback done) {
    auto& request = *transfer->request;
    // The wipe flags and the body stream are set before asyncPerform, because the transfer may be
    // under way as soon as that call is made.
    request.setSecureClear(true);
    request.setSecureClearRequestHeaders(true);
    request.setSecureClearResponseHeaders(true);
    request.setResponseBody(transfer->out);
    try {
        request.asyncPerform(http::client::IRequest::Post, [transfer, doneText, mapError, done](
                                                               int, const std::exception_ptr& error) {
            if (error) {
                done({}, mapError ? mapError(error, *transfer) : error);
                return;
            }
            // Bytes still held by the stream must reach `body` before it is copied into the token.
            transfer->out.flush();
            ORVO_LOG_PLAIN(trace) << doneText;
            done(crypto::SecureString(std::string(transfer->body.begin(), transfer->body.end()),
                                      transfer->provider),
                 nullptr);
        });
    } catch (...) {
        // A request that fails to start is reported through the same callback and mapper as one
        // that fails later, so callers have a single error path.
        done({}, mapError ? mapError(std::current_exception(), *transfer) : std::current_exception());
    }
}

std::shared_ptr<Transfer> platformTransfer(ServiceContext& context, const char* path) {
    auto transfer = std::make_shared<Transfer>(context.provider());
    // One copy of the configuration supplies the base URL, the logged URL and the settings, so the
    // three agree even if the context's configuration changes meanwhile.
    const auto config = context.netcallConfig();
    transfer->request = context.requestFactory().create();
    transfer->request->setBaseUrl(config.serverUrl);
    transfer->url = config.serverUrl;
    if (config.settings) transfer->request->setSettings(config.settings);
    transfer->request->setPathQuery(path);
    return transfer;
}

}  // namespace

void requestNewToken(ServiceContext& context, const crypto::SecureString& userName,
                     const crypto::SecureString& password, TokenCallback done) {
    ORVO_LOG_PLAIN(trace) << "request new server token...";
    std::shared_ptr<Transfer> transfer;
    try {
        // Checked up front so that a missing address gives its own message. The error and status
        // equal those of an unreachable server, so a caller handles both alike.
        if (context.netcallConfig().serverUrl.empty()) {
            ORVO_LOG(error) << "sign-in: no server address is set";
            ORVO_THROW(NTHException(Error::ServerUnavailable, 503)
                       << SpecificErrorMessage("no server address is set: an administrator sets it in the "
                                               "connection settings (setGlobalSettings)"));
        }
        transfer = platformTransfer(context, "/auth/new");
        transfer->request->setBasicAuth(userName.value(), password.value());
    } catch (...) {
        done({}, std::current_exception());
        return;
    }
    // Kept outside the try block: performTransfer reports its own failures, and a second catch
    // around it could call `done` twice.
    performTransfer(transfer, "new server token resived", &mapLoginError, std::move(done));
}

void expandToken(ServiceContext& context, http::client::CurlRequestFactory& factory, TokenCallback done) {
    ORVO_LOG_PLAIN(trace) << "request expand server token...";
    auto transfer = std::make_shared<Transfer>(context.provider());
    try {
        transfer->request = factory.create();
        // No base URL or token is set here; both must come from the factory, whose default headers
        // setTokenHeaders fills. `url` stays empty, which is harmless as no mapper reads it.
        transfer->request->setPathQuery("/auth/expand");
    } catch (...) {
        done({}, std::current_exception());
        return;
    }
    performTransfer(transfer, "server token expanded", nullptr, std::move(done));
}

void revokeToken(ServiceContext& context, const crypto::SecureString& token) {
    try {
        auto transfer = platformTransfer(context, "/auth/revoke");
        // The token is put on this one request because the context's own factory is used here, not
        // the session's factory that carries the bearer header.
        transfer->request->requestHeaders().emplace("Authorization", "Bearer " + token.value());
        performTransfer(transfer, "server token revoked", nullptr,
                        [](crypto::SecureString, const std::exception_ptr& error) {
                            if (!error) return;
                            try {
                                std::rethrow_exception(error);
                            } catch (const std::exception& e) {
                                ORVO_LOG(error) << e.what();
                            }
                        });
    } catch (const std::exception& e) {
        ORVO_LOG(error) << e.what();
    }
}

void setTokenHeaders(http::client::CurlRequestFactory& factory, const crypto::SecureString& token) {
    http::client::IRequest::Headers headers;
    headers.emplace("Authorization", "Bearer " + token.value());
    // libcurl reads an Expect header without a value as an order to leave out its own "Expect:
    // 100-continue", which would otherwise make some POSTs wait for an interim reply.
    headers.emplace("Expect", "");
    factory.setRequestHeaders(std::move(headers), true);
}

}  // namespace nuvex::orvo::client::core::aux

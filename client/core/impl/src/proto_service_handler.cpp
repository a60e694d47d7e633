#include "core/proto_service_handler.h"

#include "verified_tokens.h"

#include "core/app_session.h"
#include "core/call_log.h"
#include "core/local_caller.h"
#include "core/proto_rpc_controller.h"
#include "core/secure_clear_fields.h"
#include "core/service_context.h"
#include "crypto/secure.h"
#include "jwt/check.h"
#include "jwt/hmac.h"
#include "orvo/client/core/interface/idl/common.pb.h"
#include "pbconvert/json.h"
#include "pbrpc/stub.h"
#include "utils/errors/client_core.h"
#include "utils/errors/pbconvert.h"
#include "utils/exception.h"
#include "utils/log.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/uuid/string_generator.hpp>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nuvex::orvo::client::core {

namespace gp = google::protobuf;

namespace aux {

Query parseQuery(std::string_view target) {
    Query query;
    const std::size_t mark = target.find('?');
    if (mark == std::string_view::npos) return query;
    std::string_view rest = target.substr(mark + 1);
    bool haveMethod = false, haveFormat = false;
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) break;
        const std::string_view key = pair.substr(0, eq);
        if (key == "method") {
            query.repeated = query.repeated || haveMethod;
            haveMethod = true;
            query.method = pair.substr(eq + 1);
        } else if (key == "format") {
            query.repeated = query.repeated || haveFormat;
            haveFormat = true;
            query.format = pair.substr(eq + 1);
        }
    }
    return query;
}

namespace {

// Local tokens are checked with this much slack on their lifetime, in seconds.
constexpr std::uint64_t kTokenLeeway = 300;

// The bodies that a call may carry: a method without arguments takes "{}"
// or nothing, and one callable without a token takes settings, never a
// document; the rest take what the server lets in.
constexpr std::uint32_t kNoArgumentsBody = 4 * 1024;
constexpr std::uint32_t kTokenlessBody = 64 * 1024;
// A document (document data, a message of the platform) fits in 16 MiB, as
// the workflows' own servers take; signCms takes a file's bytes in "data"
// (Base64 in JSON), larger files by "local_file_path". Bodies this size are
// held, parsed and answered at once: what four of them take at a time is
// what a caller can take of the machine.
constexpr std::uint32_t kDocumentBody = 16 * 1024 * 1024;
constexpr std::uint32_t kFileBody = kLargestCallBody;

// No method takes a list longer than kMaxListEntries (events, attachments,
// addressees, filters): each of them costs the call work, and 3,000,000
// empty events kept a core busy for minutes. Document data, free in form,
// has no such bound; it is taken in time linear in its size, but each of
// its entries is a message of its own, which takes about a hundred bytes of
// memory however few bytes it took in the body. So a body holds at most
// kMaxEntries entries in all, and one more for each kBodyBytesPerEntry of
// its bytes: a document of rows of named values (26,000 rows of 4 fields in
// 1.09 MB) is far within that, a body of two-byte entries is not.
constexpr int kMaxListEntries = 10'000;
constexpr std::size_t kMaxEntries = 100'000;
constexpr std::size_t kBodyBytesPerEntry = 8;

std::size_t entryBound(std::size_t bodySize) {
    return kMaxEntries + bodySize / kBodyBytesPerEntry;
}

bool isFreeForm(const gp::Descriptor& type) {
    const std::string& name = type.full_name();
    return name == "google.protobuf.Struct" || name == "google.protobuf.Value" ||
           name == "google.protobuf.ListValue" || name == "google.protobuf.Struct.FieldsEntry";
}

std::string tooLong(const gp::FieldDescriptor& field) {
    return field.full_name() + " has more than " + std::to_string(kMaxListEntries) + " entries";
}
std::string tooMany(const gp::FieldDescriptor& field, std::size_t bound) {
    return field.full_name() + " brings the lists of the body past " + std::to_string(bound) +
           " entries in all (" + std::to_string(kMaxEntries) + " and one for each " +
           std::to_string(kBodyBytesPerEntry) + " bytes of the body)";
}

// The same bounds on a message in the binary form, before it is parsed: a
// body of two-byte entries would take a hundred bytes of memory for each of
// them. Empty when they are kept or the bytes do not parse (the parser says
// so). Packed numbers are not counted: they take what their bytes take.
std::string overlongWireList(gp::io::CodedInputStream& in, const gp::Descriptor& type, std::size_t& entries,
                             std::size_t bound, int depth) {
    namespace wire = gp::internal;
    std::unordered_map<const gp::FieldDescriptor*, int> counts;
    for (;;) {
        const std::uint32_t tag = in.ReadTag();
        if (tag == 0) return {};
        const gp::FieldDescriptor* field =
            type.FindFieldByNumber(static_cast<int>(wire::WireFormatLite::GetTagFieldNumber(tag)));
        const auto wireType = wire::WireFormatLite::GetTagWireType(tag);
        const bool isMessage = field != nullptr &&
                               field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE &&
                               wireType == wire::WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
        if (field != nullptr && field->is_repeated() &&
            (isMessage || !field->is_packable() ||
             wireType != wire::WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
            if (++counts[field] > kMaxListEntries && !isFreeForm(type)) return tooLong(*field);
            if (++entries > bound) return tooMany(*field, bound);
        }
        if (isMessage && depth < 100) {
            std::uint32_t length = 0;
            if (!in.ReadVarint32(&length)) return {};
            const auto limit = in.PushLimit(static_cast<int>(length));
            std::string found = overlongWireList(in, *field->message_type(), entries, bound, depth + 1);
            if (!found.empty() || !in.ConsumedEntireMessage()) return found;
            in.PopLimit(limit);
        } else if (!wire::WireFormatLite::SkipField(&in, tag)) {
            return {};
        }
    }
}

template <class Code>
http_server::Refusal refusal(unsigned status, Code code, std::string why);

// Parses a binary body into `message`, unless its lists are past the bounds
// or it does not parse: then the refusal.
std::optional<http_server::Refusal> parseBinary(std::string_view bytes, gp::Message& message) {
    gp::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                static_cast<int>(bytes.size()));
    std::size_t entries = 0;
    if (const std::string overlong =
            overlongWireList(in, *message.GetDescriptor(), entries, entryBound(bytes.size()), 0);
        !overlong.empty())
        return refusal(400, Error::BadRequest, overlong);
    if (!message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
        return refusal(400, PbConvertError::ProtobufParsing,
                       "the body is not a binary " + message.GetTypeName());
    return std::nullopt;
}

// The first list of `message` (nested ones too) past the bounds above, as
// "type.field has N entries"; empty when there is none. `entries` counts the
// entries seen so far.
std::string overlongList(const gp::Message& message, std::size_t& entries, std::size_t bound) {
    const gp::Reflection& reflection = *message.GetReflection();
    std::vector<const gp::FieldDescriptor*> fields;
    reflection.ListFields(message, &fields);
    for (const gp::FieldDescriptor* field : fields) {
        const bool isMessage = field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE;
        if (!field->is_repeated()) {
            if (!isMessage) continue;
            std::string found = overlongList(reflection.GetMessage(message, field), entries, bound);
            if (!found.empty()) return found;
            continue;
        }
        const int size = reflection.FieldSize(message, field);
        entries += static_cast<std::size_t>(size);
        if (size > kMaxListEntries && !isFreeForm(*field->containing_type())) return tooLong(*field);
        if (entries > bound) return tooMany(*field, bound);
        if (!isMessage) continue;
        for (int i = 0; i < size; ++i) {
            std::string found =
                overlongList(reflection.GetRepeatedMessage(message, field, i), entries, bound);
            if (!found.empty()) return found;
        }
    }
    return {};
}

std::uint32_t bodyLimit(const gp::MethodDescriptor& method) {
    if (method.input_type()->field_count() == 0) return kNoArgumentsBody;
    if (method.full_name() == "nuvex.orvo.client.core.proto.CryptoService.signCms") return kFileBody;
    return kDocumentBody;
}

// Refusals of calls from whoever is not known, logged in lines of bounded
// length and at most ten of them in each ten seconds, so that a flood of
// them neither fills the disk nor hides everything else; the lines left out
// are counted into the next one.
class RefusalLog {
public:
    void write(std::string_view what) {
        std::size_t omitted = 0;
        if (!throttle_.admit("", omitted)) return;
        ORVO_LOG_PLAIN(warning) << "call refused: " << shown(what, 160)
                                << (omitted ? " (" + std::to_string(omitted) + " more not logged)" : "");
    }

private:
    LogThrottle throttle_{10, std::chrono::seconds(10)};
};

RefusalLog& refusalLog() {
    static RefusalLog log;
    return log;
}

// Tokens used on another machine user's connection, a sign of a stolen
// token: a budget of their own, so that a flood of other refusals cannot
// hide them.
RefusalLog& foreignTokenLog() {
    static RefusalLog log;
    return log;
}

// Whether a local token is still within its lifetime. Its "iat" and "exp"
// are the wall clock's, which an administrator or the time service may set
// back or forward while the service runs; a token verifies with this
// start's key only, so it was issued in this run, when its application
// session was made, and its age is that session's, on the steady clock.
// A token whose session has gone is left to the call, which says so.
void ensureTokenInTime(const VerifiedTokens::Entry& entry, ServiceContext& context) {
    const std::shared_ptr<AppSession> session = context.peekAppSession(entry.sid);
    if (!session) return;
    const std::uint64_t lifetime = entry.exp > entry.iat ? entry.exp - entry.iat : 0;
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                      session->createdSteady())
                         .count();
    if (age > 0 && static_cast<std::uint64_t>(age) > kTokenLeeway &&
        static_cast<std::uint64_t>(age) - kTokenLeeway > lifetime)
        throw std::runtime_error("invalid time");
}

// The application session of a local token; a token that fails its check
// throws.
boost::uuids::uuid tokenSession(std::string_view token, ServiceContext& context) {
    VerifiedTokens& verified = context.verifiedTokens();
    const VerifiedTokens::Digest digest = VerifiedTokens::digest(token);
    std::optional<VerifiedTokens::Entry> entry = verified.find(digest);
    if (!entry) {
        const crypto::SecureBytes key = context.tokenKey().unmask();
        // Local tokens are signed with HS256 only (the login signs them so).
        // Header and signature here; the time below, not by the wall clock.
        jwt::JwtCheck check(token, jwt::kHs256, key, context.provider(),
                            std::numeric_limits<std::uint64_t>::max());
        check.ensurePayloadParsed();
        const JwtPayload& payload = check.payload();
        entry = VerifiedTokens::Entry{boost::uuids::string_generator()(payload.sid()), payload.iat(),
                                      payload.exp()};
        verified.insert(digest, *entry);
    }
    ensureTokenInTime(*entry, context);
    return entry->sid;
}

// The content types a call's body is taken in, as a refusal names them.
constexpr char kRpcContentTypes[] =
    "application/json, or a protobuf type (application/x-protobuf, application/protobuf, "
    "application/octet-stream)";

// Why a well-signed token is not good on this connection: a local token
// is its machine user's, as the kernel knows the owner of each end, so a
// token read off another user's command line or process is worth nothing.
// None when it is good, or when its session has ended (the service says
// so). The session is only looked at: a refused call neither prolongs nor
// ends it.
std::optional<std::string> foreignCaller(const http_server::Request& request, ServiceContext& context,
                                         const boost::uuids::uuid& sid) {
    const std::shared_ptr<AppSession> session = context.peekAppSession(sid);
    if (!session) return std::nullopt;
    std::error_code error;
    const std::optional<uid_t> caller = request.peerOwner(error);
    if (error) return "the owner of the connection is not known: " + error.message();
    const auto& owner = session->machineUser();
    if (owner && caller && *caller == owner->uid) return std::nullopt;
    return "a local token of machine user " + (owner ? std::to_string(owner->uid) : std::string("(none)")) +
           " came from " +
           (caller ? "machine user " + std::to_string(*caller) : std::string("an unknown one"));
}

// What a caller with another machine user's token is told: not whose it is.
constexpr char kForeignTokenDetails[] =
    "the local token was not issued to this machine user; sign in at /auth/new";

}  // namespace

bool isRpcContentType(const std::string* value) {
    if (value == nullptr) return false;
    std::string_view type(*value);
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    const http_server::CaseBlindEqual equal;
    return equal(type, "application/json") || equal(type, "application/x-protobuf") ||
           equal(type, "application/protobuf") || equal(type, "application/octet-stream");
}

// A page in a browser that sends a request to the loopback port gives
// itself away: browsers name the page's origin on every request that goes
// to another site, and the kind of site it comes from.
bool fromBrowserPage(const http_server::Request& request) {
    return request.headers().find("Origin") != nullptr || request.headers().find("Sec-Fetch-Site") != nullptr;
}

namespace {

// A refusal before the call, in the system's error model: `code`'s
// category and number, or the status itself as "http".
template <class Code>
http_server::Refusal refusal(unsigned status, Code code, std::string why) {
    return {status, std::move(why), {}, make_error_code(code)};
}

// The error of a call that failed before it reached its service: the
// controller's record, with the details of the system's own errors after
// the category's text when `withDetails`.
ProtoRpcController::ErrorRecord failureRecord(const std::exception_ptr& failure, bool withDetails) {
    ProtoRpcController controller;
    controller.setFailed(failure);
    ProtoRpcController::ErrorRecord record = *controller.error();
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& e) {
        if (!withDetails) {
            record.message = e.code().message();
            return record;
        }
        const auto* info = dynamic_cast<const boost::exception*>(&e);
        const std::string* details = info != nullptr ? errorInfo<TagErrorDetails>(*info) : nullptr;
        if (details != nullptr && record.message.find(*details) == std::string::npos)
            record.message += ": " + *details;
    } catch (...) {
    }
    return record;
}

// The status of a failed call: 500, but for the failures that are the
// caller's to mend and that a client tells by their status (a refused
// right, an address that cannot be one).
unsigned failureStatus(const ProtoRpcController::ErrorRecord& error) {
    if (error.category != errorCategory().name()) return 500;
    if (error.code == static_cast<int>(Error::PermissionDenied)) return 403;
    if (error.code == static_cast<int>(Error::InvalidServerUrl)) return 400;
    return 500;
}

// One call in progress: the done closure of the service method, which writes
// the reply. It keeps itself alive from the call until the reply; its
// destruction sends the response.
class Invoker final : public gp::Closure, public std::enable_shared_from_this<Invoker> {
public:
    Invoker(std::shared_ptr<gp::Service> service, std::shared_ptr<http_server::Request> request,
            std::shared_ptr<ServiceContext> context, bool headChecked)
        : service_(std::move(service)),
          request_(std::move(request)),
          context_(std::move(context)),
          headChecked_(headChecked) {
        controller_.connection = request_.get();
    }

    ~Invoker() override {
        if (secureClear_) {
            if (requestMessage_) secureClearFields(*requestMessage_, context_->provider());
            if (responseMessage_) secureClearFields(*responseMessage_, context_->provider());
        }
        if (!answered_) writeStatus(500);
        request_->send(secureClear_);
    }

    void invoke();
    void Run() override;

private:
    // A refusal before the call, with the error headers that name it.
    void refuse(const http_server::Refusal& refusal) {
        if (!answered_.exchange(true)) request_->writeRefusal(refusal);
    }
    // With `withBody`, a call refused before its method ran also says why
    // in the body, as every refusal does: what follows the category's text.
    void writeError(unsigned status, const ProtoRpcController::ErrorRecord& error, bool withBody) {
        const std::string message = http_server::headerValue(error.message);
        const std::size_t colon = message.find(": ");
        const std::string body =
            withBody && colon != std::string::npos ? message.substr(colon + 2) + "\n" : std::string();
        http_server::Headers headers{
            {"Content-Length", std::to_string(body.size())},
            {"X-ORVO-Error-Code", std::to_string(error.code)},
            {"X-ORVO-Error-Category", error.category},
            {"X-ORVO-Error-Message", message},
        };
        if (!body.empty()) headers.set("Content-Type", "text/plain; charset=utf-8");
        std::ostream& out = request_->writeResponseHead(status, headers);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }
    void writeStatus(unsigned status) {
        request_->writeResponseHead(status, http_server::Headers{{"Content-Length", "0"}});
    }
    // Null without a "Bearer " token; else why the token is refused, or
    // nothing when it is good.
    std::optional<std::optional<std::string>> checkBearer();

    std::shared_ptr<gp::Service> service_;
    std::shared_ptr<http_server::Request> request_;
    std::shared_ptr<ServiceContext> context_;
    std::shared_ptr<Invoker> self_;
    // The server has asked admitCall of the head already (and logged it).
    bool headChecked_ = false;
    bool json_ = false;
    bool secureClear_ = false;
    // Exactly one reply head: the status replies and Run race only when a
    // service throws after handing its closure on.
    std::atomic<bool> answered_{false};
    const gp::MethodDescriptor* method_ = nullptr;
    std::unique_ptr<gp::Message> requestMessage_;
    std::unique_ptr<gp::Message> responseMessage_;
    ProtoRpcController controller_;
    // The check of the call's token that its admission made, if it made one.
    TokenCheck token_;
};

void Invoker::invoke() {
    try {
        // The server has asked the same of the head already when the route
        // has its head check.
        http_server::Admission admission = admitCall(*service_, *request_, *context_, !headChecked_, &token_);
        if (admission.status != 0)
            return refuse({admission.status, std::move(admission.reason), std::move(admission.headers)});
        if (request_->contentLength() > admission.maxBodySize)
            return refuse({413, "the body of " + std::to_string(request_->contentLength()) +
                                    " bytes is longer than the " + std::to_string(admission.maxBodySize) +
                                    " bytes this call takes"});
        const Query query = parseQuery(request_->target());
        json_ = query.format == "json";
        if (query.method.empty())
            return refuse(refusal(400, Error::BadRequest, "no method in the query (?method=NAME)"));
        method_ = service_->GetDescriptor()->FindMethodByName(query.method);
        if (method_ == nullptr) {
            // The HTTP method is right (a call is a POST); what the caller
            // may send instead is one of the service's own.
            const gp::ServiceDescriptor& descriptor = *service_->GetDescriptor();
            std::string methods;
            for (int i = 0; i < descriptor.method_count(); ++i)
                methods += (i == 0 ? "" : ", ") + descriptor.method(i)->name();
            return refuse({405,
                           "no method \"" + escapedForLog(query.method, 60) + "\" in " +
                               descriptor.full_name() + "; its methods are " + methods,
                           {{"Allow", "POST"}},
                           make_error_code(Error::BadRequest)});
        }
        const gp::MethodOptions& options = method_->options();
        const bool open =
            options.HasExtension(proto::autorization) && !options.GetExtension(proto::autorization);
        // Calls without a token are for the local program only.
        if (open && fromBrowserPage(*request_))
            return refuse({403,
                           "a call without a token is not taken from a browser's page (Origin, "
                           "Sec-Fetch-Site)"});
        if (!open) {
            const auto bearer = checkBearer();
            if (!bearer)
                return refuse({401, "no \"Authorization: Bearer <token>\"; /auth/new answers the token"});
            if (*bearer) return refuse(refusal(401, Error::Unauthorized, **bearer));
            if (const auto& foreign = token_.foreign) {
                foreignTokenLog().write("401 " + std::string(query.method) + ": " + *foreign);
                return refuse(refusal(401, Error::Unauthorized, kForeignTokenDetails));
            }
        }
        // Whoever may call it without a token is known by the kernel only.
        if (open) controller_.caller = localCaller(*request_);
        secureClear_ = options.HasExtension(proto::secure_clear) && options.GetExtension(proto::secure_clear);

        requestMessage_.reset(service_->GetRequestPrototype(method_).New());
        responseMessage_.reset(service_->GetResponsePrototype(method_).New());
        if (request_->hasContentLength() && request_->contentLength() != 0) {
            if (json_ && secureClear_) {
                const crypto::SecureString text(request_->body(), context_->provider());
                jsonToProtobuf3(text.value(), *requestMessage_);
            } else if (json_) {
                jsonToProtobuf3(request_->body(), *requestMessage_, false);
            } else {
                // Parsed where the connection holds it, which wipes it after a
                // call with secrets.
                if (const auto refused = parseBinary(request_->bodyBytes(), *requestMessage_))
                    return refuse(*refused);
            }
        }
        std::size_t entries = 0;
        if (const std::string overlong =
                overlongList(*requestMessage_, entries, entryBound(request_->contentLength()));
            !overlong.empty())
            return refuse(refusal(400, Error::BadRequest, overlong));
        if (!requestMessage_->IsInitialized())
            return refuse(
                refusal(400, PbConvertError::ProtobufParsing,
                        "the body leaves required fields of " + requestMessage_->GetTypeName() + " unset"));

        self_ = shared_from_this();
        service_->CallMethod(method_, &controller_, requestMessage_.get(), responseMessage_.get(), this);
    } catch (const std::exception& e) {
        ORVO_LOG_CALL(controller_, error) << failureText(e);
        if (!answered_.exchange(true)) {
            // The details of a body that did not convert may quote it: none
            // for a call whose body holds secrets.
            writeError(500, failureRecord(std::current_exception(), !secureClear_), true);
            self_.reset();
        }
    }
}

std::optional<std::optional<std::string>> Invoker::checkBearer() {
    const std::string* authorization = request_->headers().find("authorization");
    if (authorization == nullptr || !authorization->starts_with("Bearer ")) return std::nullopt;
    // The call's admission, which ran first with the same query, checked
    // the token: a method that is known and not open, with a Bearer token.
    // Garbage, a changed byte, a token of an earlier start of taskhub (each
    // start signs with a new key) or one past its time: the caller signs in
    // again.
    if (token_.failure)
        return "the local token does not verify (" + *token_.failure + "); sign in again at /auth/new";
    controller_.appSessionId = token_.sid;
    return std::optional<std::string>();
}

void Invoker::Run() {
    // Released when Run is over; the last reference sends the response.
    const std::shared_ptr<Invoker> self = std::move(self_);
    if (answered_.exchange(true)) return;
    try {
        if (const auto& error = controller_.error()) {
            writeError(failureStatus(*error), *error, false);
            return;
        }
        std::string body;
        if (json_ && responseMessage_->GetDescriptor()->field_count() == 0) {
            // A message without fields ("Void", the reply of most calls)
            // has one JSON form; the converter would take longer than the
            // rest of the call.
            body = "{}";
        } else if (json_) {
            body = protobuf3ToJson(*responseMessage_);
        } else if (!responseMessage_->SerializeToString(&body)) {
            throw std::runtime_error("reply message does not serialise");
        }
        http_server::Headers headers{{"Content-Length", std::to_string(body.size())}};
        if (json_) headers.set("Content-Type", "application/json");
        for (const auto& [name, value] : controller_.replyHeaders) headers.set(name, value);
        std::ostream& out = request_->writeResponseHead(200, headers);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        if (secureClear_) crypto::secureWipe(body.size(), body.data(), context_->provider());
    } catch (const std::exception& e) {
        ORVO_LOG(warning) << boost::diagnostic_information(e);
        writeStatus(500);
    }
}

}  // namespace

// What the head of a call already decides: the rules of a call refuse it;
// a call whose method, token or session is not (yet) known is let in with a
// body of a few kilobytes, enough for the invoker to answer it with the
// error headers that name the reason.
http_server::Admission admitCall(gp::Service& service, const http_server::Request& request,
                                 ServiceContext& context, bool logRefusals, TokenCheck* token) {
    const auto log = [&](std::string_view what) {
        if (logRefusals) refusalLog().write(what);
    };
    const auto refuse = [&](unsigned status, std::string_view why, std::string reason,
                            http_server::HeaderLines headers = {}) {
        log(std::to_string(status) + " " + request.method() + " " + service.GetDescriptor()->name() + ": " +
            std::string(why));
        return http_server::Admission{status, 0, std::move(reason), std::move(headers)};
    };
    // A call is a POST of JSON or protobuf: a page of any site can make a
    // browser send other requests to the loopback port without asking it
    // first, but not these.
    if (request.method() != "POST") return refuse(405, "not a POST", "a call is a POST", {{"Allow", "POST"}});
    if (!isRpcContentType(request.headers().find("Content-Type")))
        return refuse(415, "no RPC content type",
                      std::string("a call's Content-Type is ") + kRpcContentTypes);
    const Query query = parseQuery(request.target());
    if (query.repeated)
        return refuse(400, "repeated query parameter", "the query names method or format more than once");
    // Any other format was once read as binary, and its body then failed
    // to parse with no word of why.
    if (!query.format.empty() && query.format != "json")
        return refuse(400, "unknown format",
                      "format=" + http_server::headerValue(escapedForLog(query.format, 40)) +
                          " is not a format of the local API: send format=json for JSON (in lower case), or "
                          "no format for binary protobuf");
    const http_server::Admission unknown{0, kNoArgumentsBody};
    const gp::MethodDescriptor* method =
        query.method.empty() ? nullptr : service.GetDescriptor()->FindMethodByName(query.method);
    if (method == nullptr) {
        log("no method \"" + escapedForLog(query.method, 120) + "\" in " + service.GetDescriptor()->name());
        return unknown;
    }
    const gp::MethodOptions& options = method->options();
    const bool open = options.HasExtension(proto::autorization) && !options.GetExtension(proto::autorization);
    http_server::Admission admitted{0, bodyLimit(*method)};
    if (open) {
        admitted.maxBodySize = std::min(admitted.maxBodySize, kTokenlessBody);
        return admitted;
    }
    const std::string* authorization = request.headers().find("authorization");
    if (authorization == nullptr || !authorization->starts_with("Bearer ")) {
        log(query.method + " without a token");
        return unknown;
    }
    TokenCheck check;
    try {
        check.sid = tokenSession(std::string_view(*authorization).substr(7), context);
        check.foreign = foreignCaller(request, context, check.sid);
    } catch (const std::exception& e) {
        check.failure = e.what();
    }
    if (token != nullptr) *token = check;
    if (check.failure) {
        log(query.method + " with a token that fails its check: " + *check.failure);
        return unknown;
    }
    // Another machine user's token takes no body: the invoker refuses it
    // (and logs it) in a moment.
    if (check.foreign) return unknown;
    return admitted;
}

}  // namespace aux

void ProtoServiceHandler::operator()(const std::shared_ptr<http_server::Request>& request) const {
    std::make_shared<aux::Invoker>(service_, request, context_, headChecked_)->invoke();
}

http_server::Admission ProtoServiceHandler::admit(const http_server::Request& request) const {
    return aux::admitCall(*service_, request, *context_, true);
}

void registerService(std::shared_ptr<gp::Service> service, std::shared_ptr<ServiceContext> context,
                     http_server::Routes& routes, http_server::HeadChecks* checks) {
    std::string path = pbrpc::servicePath(service->GetDescriptor()->full_name());
    ProtoServiceHandler handler(std::move(service), std::move(context), checks != nullptr);
    if (checks) checks->emplace(path, [handler](const http_server::Request& r) { return handler.admit(r); });
    routes.emplace(std::move(path), std::move(handler));
}

}  // namespace nuvex::orvo::client::core

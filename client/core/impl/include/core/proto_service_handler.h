// The bridge from the local HTTP server to the core's protobuf services.
//
// registerService adds the route "/" + the service's full name with "."
// turned into "/" (nuvex.orvo.client.core.proto.AuthService is
// "/nuvex/orvo/client/core/proto/AuthService"). Each request names its
// method and format in the query ("?method=prolong&format=json"), each once;
// a call is a POST whose "Content-Type" is JSON ("application/json") or
// protobuf ("application/x-protobuf", "application/protobuf",
// "application/octet-stream"); the body is the request message in binary
// form, or in the one JSON form with format "json" (any other format is
// refused). The reply is the response message with 200 (JSON as
// "application/json"), or, when the call failed, "X-ORVO-Error-Code",
// "X-ORVO-Error-Category" and "X-ORVO-Error-Message" with 500 (403 for a
// refused right, 400 for a server address that cannot be one).
// Refusals before the call, with the reason also as a text body: 400 (no
// method, a repeated "method" or "format", an unknown format, a binary body
// that does not parse), 405 with "Allow: POST" (not a POST, no such method),
// 415 (another content type), 401 (no "Bearer " token for a method that
// needs one; with "client_core" 2, a token that fails its check or is
// another machine user's), 403 (a token-less method called from a browser), 413 (a body
// longer than the method takes: 4 KiB without arguments or without a valid
// token, 64 KiB for a method callable without one, 16 MiB for the others but
// signCms, kLargestCallBody for signCms), 500 (a JSON body that does not
// convert).
//
// The same checks are the route's head check (admit), so that the server
// refuses a call from its head, before its body is read. Refusals are logged
// in short lines, at most ten every ten seconds.
//
// Methods run on the I/O thread that received the request and may finish
// on any thread by running their done closure once.
#pragma once

#include "http_server/path_router.h"
#include "http_server/request.h"

#include <boost/uuid/uuid.hpp>
#include <google/protobuf/service.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nuvex::orvo::client::core {

class ServiceContext;

// No call's body is longer (signCms with its "data"): the server's own limit.
constexpr std::uint32_t kLargestCallBody = 32 * 1024 * 1024;

class ProtoServiceHandler {
public:
    // `headChecked`: the server runs admit on each request's head first.
    ProtoServiceHandler(std::shared_ptr<google::protobuf::Service> service,
                        std::shared_ptr<ServiceContext> context, bool headChecked = false)
        : service_(std::move(service)), context_(std::move(context)), headChecked_(headChecked) {}

    void operator()(const std::shared_ptr<http_server::Request>& request) const;
    // The route's head check.
    http_server::Admission admit(const http_server::Request& request) const;

private:
    std::shared_ptr<google::protobuf::Service> service_;
    std::shared_ptr<ServiceContext> context_;
    bool headChecked_ = false;
};

// With `checks`, the service's head check goes there under the same path.
void registerService(std::shared_ptr<google::protobuf::Service> service,
                     std::shared_ptr<ServiceContext> context, http_server::Routes& routes,
                     http_server::HeadChecks* checks = nullptr);

namespace aux {
// The "method" and "format" of a request target's query, as sent; parsing
// stops at the first pair without "=". `repeated`: either came twice.
struct Query {
    std::string method;
    std::string format;
    bool repeated = false;
};
Query parseQuery(std::string_view target);

// Whether "Content-Type" (null: none) is one of the call's types above.
bool isRpcContentType(const std::string* value);
// Whether the request comes from a page in a browser ("Origin" or
// "Sec-Fetch-Site" present): what needs no token, the sign-in among it, is
// for the machine's own programs, never for a page.
bool fromBrowserPage(const http_server::Request& request);

// The checks of a call that its head decides (see above): the rules of a
// call refuse it; one whose method or token is not known yet may carry 4 KiB,
// so that the bridge answers it with the error headers of the reason.
// `logRefusals`: the head check logs them; the call's own second look, with
// the same answer, does not log them again.
// The check of a call's local token, made once for the call and used again
// by the call's later steps: the session the token names and whether the
// token is another machine user's, or why it fails.
struct TokenCheck {
    boost::uuids::uuid sid{};
    std::optional<std::string> failure;
    std::optional<std::string> foreign;
};

// `token`, when given, receives the check of the call's token when it is
// made here; the call's later steps read it instead of checking again.
http_server::Admission admitCall(google::protobuf::Service& service, const http_server::Request& request,
                                 ServiceContext& context, bool logRefusals, TokenCheck* token = nullptr);
}  // namespace aux

}  // namespace nuvex::orvo::client::core

// The bridge from the local HTTP server to the core's protobuf services.
//
// registerService adds the route "/" + the service's full name with "."
// turned into "/" (nuvex.orvo.client.core.proto.AuthService is
// "/nuvex/orvo/client/core/proto/AuthService"). Each request names its
// method and format in the query ("?method=prolong&format=json"); the body
// is the request message in binary form, or in the one JSON form with
// format "json". The reply is the response message with 200, or 500 with
// "X-ORVO-Error-Code", "X-ORVO-Error-Category" and "X-ORVO-Error-Message"
// when the call failed. Statuses without body: 400 (no method, a binary body
// that does not parse), 405 (no such method), 401 (no "Bearer " token for a
// method that needs one), 500 (a token that fails its check, a JSON body
// that does not convert).
//
// Methods run on the I/O thread that received the request and may finish
// on any thread by running their done closure once.
#pragma once

#include "http_server/path_router.h"
#include "http_server/request.h"

#include <google/protobuf/service.h>

#include <memory>
#include <string>
#include <string_view>

namespace nuvex::orvo::client::core {

class ServiceContext;

class ProtoServiceHandler {
public:
    ProtoServiceHandler(std::shared_ptr<google::protobuf::Service> service,
                        std::shared_ptr<ServiceContext> context)
        : service_(std::move(service)), context_(std::move(context)) {}

    void operator()(const std::shared_ptr<http_server::Request>& request) const;

private:
    std::shared_ptr<google::protobuf::Service> service_;
    std::shared_ptr<ServiceContext> context_;
};

void registerService(std::shared_ptr<google::protobuf::Service> service,
                     std::shared_ptr<ServiceContext> context, http_server::Routes& routes);

namespace aux {
// The "method" and "format" of a request target's query, as sent; parsing
// stops at the first pair without "=".
struct Query {
    std::string method;
    std::string format;
};
Query parseQuery(std::string_view target);
}  // namespace aux

}  // namespace nuvex::orvo::client::core

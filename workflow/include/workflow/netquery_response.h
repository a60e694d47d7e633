// NetqueryResponse: one HTTP exchange of the workflow HTTP and SOAP actions,
// the workflow value that carries a request to send, the response that came
// back and the failure of the last transfer. A request received by a
// workflow's own listener travels in it too, with the handler through which
// its answer goes out.
//
// Records are always shared (std::shared_ptr) and changed in place, so every
// workflow variable that holds one sees the change; an empty pointer means no
// record. A record belongs to the workflow that made or received it: its
// actions touch it only inside that workflow's event, and a transfer writes
// it only while the event waits for that transfer, so it has no lock.
#pragma once

#include "abstract_workflow/shared_bytes.h"
#include "netcall/request.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::http::server {
class IRequestHandler;
}

namespace nuvex::orvo::http::client {

// The answer part of a record. Declared outside it: a nested type with
// member initialisers is not yet default-constructible where the record
// declares its std::optional, and clang holds to that.
struct NetqueryAnswer {
    // 418 until the code is set: a response made before any answer came.
    int code = 418;
    IRequest::Headers headers;
    // Shared with the workflow values that "http_response_body" gives, so
    // that a large answer is held once.
    abstract_workflow::SharedBytes body;
};

struct NetqueryResponse {
    using Headers = IRequest::Headers;
    using Response = NetqueryAnswer;

    // Absolute URL of the request; for a received request, its target as the
    // listener got it (path and query).
    std::string url;
    Headers requestHeaders;
    std::vector<char> requestBody;
    // Received (client side) or prepared (server side).
    std::optional<Response> response;
    // The failure of the last transfer of this record; empty after one that
    // succeeded.
    std::exception_ptr error;
    // Set only on a request a workflow listener received: where its answer
    // is sent.
    std::shared_ptr<server::IRequestHandler> handler;
    // The answer went out through `handler`; a received request is answered
    // once.
    bool sent = false;
};

using NetqueryResponsePtr = std::shared_ptr<NetqueryResponse>;

}  // namespace nuvex::orvo::http::client

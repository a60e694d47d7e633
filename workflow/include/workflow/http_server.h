// IHttpServer: the HTTP server that workflows serve requests on. A workflow
// listens on a port for one path and one method and answers each request it
// receives, possibly later and from another thread. The core installs its
// implementation in the run-time's environment; the engine holds only this
// interface.
#pragma once

#include "netcall/request.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nuvex::orvo::http::server {

// One received request and the answer being prepared for it.
class IRequestHandler {
public:
    using Headers = http::client::IRequest::Headers;

    struct Request {
        std::string target;  // as received, with any query
        std::string method;
        Headers headers;
        std::vector<char> body;
    };
    struct Response {
        unsigned status = 0;
        Headers headers;
        std::vector<char> body;
    };

    virtual ~IRequestHandler() = default;

    virtual const Request& request() const = 0;
    virtual Response& response() = 0;
    // Writes the response, its "Content-Length" being the body's size; the
    // exchange then ends. Once per request, from any thread.
    virtual void send() = 0;
};

}  // namespace nuvex::orvo::http::server

namespace nuvex::orvo::workflow {

class IHttpServer {
public:
    class IListener {
    public:
        virtual ~IListener() = default;
        // Removes this listener's registration; the port keeps listening.
        virtual void close() = 0;
    };

    using Handler = std::function<void(const std::shared_ptr<http::server::IRequestHandler>&)>;

    virtual ~IHttpServer() = default;

    // Calls `handler` for every request on `port` whose path (the target
    // before the first "?") is `path` and whose method is `method`, both
    // compared exactly. A later listener of the same key takes over from
    // this one.
    virtual std::shared_ptr<IListener> listen(std::uint16_t port, const std::string& path,
                                              const std::string& method, Handler handler) = 0;
};

}  // namespace nuvex::orvo::workflow

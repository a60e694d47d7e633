// aux::HttpServer: the HTTP servers that a person's workflows open, the
// core's side of the engine's workflow::IHttpServer.
//
// One local HTTP server per port, made by the first listen on it and kept as
// long as the adapter; each dispatches a request by its path (the target up
// to the first "?") and its method, both compared exactly, to the listener
// registered for them, and answers 404 "Content-Length" "0" otherwise. All
// ports are served by the adapter's own 4 threads.
//
// A port listens on 127.0.0.1 unless the options open it to every interface.
// Bodies and open connections are capped per port (413, and connections
// beyond the cap closed at once).
//
//   aux::HttpServer server;
//   auto listener = server.listen(8080, "/notify", "POST", [](const auto& exchange) {
//       ... queue exchange, later: exchange->response().status = 200; exchange->send();
//   });
//   listener->close();
//
// Handlers run on the adapter's threads, never under its locks, and must hand
// the exchange over quickly; send may come later from any thread. An exchange
// released without send is answered 500. listen and close may be called from
// any thread, a handler included; the adapter must not be destroyed from one
// of its own threads.
#pragma once

#include "workflow/http_server.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace nuvex::orvo::client::core::aux {

struct HttpServerOptions {
    // Ports served on every interface (0.0.0.0); all others on loopback only,
    // so that nothing outside the machine reaches a workflow unless the
    // person's settings say so.
    std::set<std::uint16_t> openPorts;
    // A larger declared body is answered 413.
    std::uint32_t maxBodySize = 16u * 1024 * 1024;
    // Connections open at once on one port.
    std::size_t maxConnectionsPerPort = 256;
    // Receiving the first request head of a connection, each further one on
    // a kept-alive connection, and a body.
    std::chrono::nanoseconds firstRequestTimeout = std::chrono::seconds(300);
    std::chrono::nanoseconds nextRequestTimeout = std::chrono::seconds(15);
    std::chrono::nanoseconds bodyTimeout = std::chrono::seconds(300);
};

class HttpServer final : public workflow::IHttpServer {
public:
    // What listen returns.
    class Listener : public IListener {
    public:
        // The port listened on: the one the system chose when listen was
        // given port 0.
        virtual std::uint16_t port() const = 0;
    };

    explicit HttpServer(HttpServerOptions options = {});
    ~HttpServer() override;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds a new port at once: a port that cannot be listened on throws
    // Exception of the system category (the code of the failed step, the
    // port in the message) and leaves nothing behind. Port 0 makes a new
    // server on a port the system chooses.
    std::shared_ptr<IListener> listen(std::uint16_t port, const std::string& path, const std::string& method,
                                      Handler handler) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nuvex::orvo::client::core::aux

// Server: a small HTTP/1.0 and HTTP/1.1 server on a Boost.Asio I/O context,
// the local API of taskhub and the base of the servers that workflows open.
//
//   auto config = std::make_shared<Config>(...);   // host, port, handler
//   Server server(io, config);
//   server.start([](const std::system_error& e) { ... });  // listens on a worker
//   ... threads run io ...
//   server.stop();                                  // no new connections
//
// Connections are served concurrently by whatever threads run the context,
// each one request after another: requests sent without waiting for the
// answers (pipelined) are read in turn and answered in order. Each
// connection's socket and timer share a strand. The listening socket reuses its
// address, so a restart binds while connections of the previous process
// linger in TIME_WAIT. The accept loop ends only with stop: a failed accept
// (no descriptor left, a connection reset before it was taken) is logged once
// and tried again shortly after. start, stop and port may be called from any thread;
// the server must outlive the threads that run the context's handlers of its
// accept loop (connections keep only the config).
#pragma once

#include "http_server/config.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

namespace nuvex::orvo::client::http_server {

class Server {
public:
    // Called when listening fails (the error names the step: "resolve",
    // "open", "set_option", "bind", "listen").
    using ListenFailure = std::function<void(const std::system_error&)>;

    Server(boost::asio::io_context& io, ConfigPtr config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Posts listen to the I/O context. A failure is logged and handed to
    // `onFailure`; it never leaves the context's run.
    void start(ListenFailure onFailure = {});
    // Resolves, binds, listens and starts accepting; throws Exception of the
    // system category on failure.
    void listen();
    // Closes the listening socket; open connections go on until they end.
    void stop();
    // The port listened on (the one the system chose for port 0); 0 before
    // listen succeeded.
    std::uint16_t port() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace nuvex::orvo::client::http_server

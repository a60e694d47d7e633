// A workflow HTTP server for the tests of the listener actions, over the
// local HTTP server on 127.0.0.1. Each port a workflow asks for is served on
// a port the system picks (realPort), so that tests never collide; handlers
// run on the server's own threads, as they would in the core.
//
// `naive` makes close() remove whatever handler holds the listener's key, as
// a server that does not tell listeners apart would; `failListen` makes
// listen throw the system's "address in use" error.
#pragma once

#include "workflow/http_server.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace nuvex::orvo {
class ThreadPool;
}
namespace nuvex::orvo::client::http_server {
class Request;
}

namespace nuvex::orvo::workflow::test {

class LoopbackHttpServer : public IHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    std::shared_ptr<IListener> listen(std::uint16_t port, const std::string& path, const std::string& method,
                                      Handler handler) override;

    // The loopback port serving the workflow's `port`; 0 when none listens.
    std::uint16_t realPort(std::uint16_t port) const;
    // http://127.0.0.1:<real port><target>
    std::string url(std::uint16_t port, const std::string& target) const;

    bool naive = false;
    bool failListen = false;

private:
    struct Port;
    class Listener;
    using Key = std::pair<std::string, std::string>;

    void dispatch(Port& port, const std::shared_ptr<client::http_server::Request>& request);

    std::unique_ptr<ThreadPool> pool_;
    mutable std::mutex mutex_;
    std::map<std::uint16_t, std::shared_ptr<Port>> ports_;
    std::uint64_t nextId_ = 1;
};

}  // namespace nuvex::orvo::workflow::test

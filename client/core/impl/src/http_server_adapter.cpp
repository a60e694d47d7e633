#include "core/http_server_adapter.h"

#include "http_server/request.h"
#include "http_server/server.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"
#include "utils/log.h"
#include "utils/log_text.h"
#include "utils/thread_pool.h"

#include <boost/exception/diagnostic_information.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

namespace nuvex::orvo::client::core::aux {

namespace {

namespace hs = client::http_server;
using Exchange = http::server::IRequestHandler;

constexpr unsigned kThreads = 4;
// "workflow_http_server_N" is longer than the 15 bytes a Linux thread name
// keeps, and cut there all four would read the same.
constexpr const char* kThreadPrefix = "wf_http_srv";

// (path, method)
using Key = std::pair<std::string, std::string>;

struct Registration {
    explicit Registration(workflow::IHttpServer::Handler handler) : handler(std::move(handler)) {}

    const workflow::IHttpServer::Handler handler;
    // Cleared by close, so that a request already past the lookup does not
    // reach a closed listener.
    std::atomic<bool> open{true};
};

struct Callbacks {
    std::mutex mutex;
    std::map<Key, std::shared_ptr<Registration>> handlers;
};

bool isHeaderText(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// One request of a workflow's port and its answer. It keeps the connection,
// and the threads' context, until it is answered or released.
class RequestExchange final : public Exchange {
public:
    RequestExchange(std::shared_ptr<ThreadPool> pool, std::shared_ptr<hs::Request> connection)
        : pool_(std::move(pool)), connection_(std::move(connection)) {
        request_.target = connection_->target();
        request_.method = connection_->method();
        for (const auto& [name, value] : connection_->headers()) request_.headers.emplace(name, value);
        std::istream& body = connection_->body();
        if (connection_->hasContentLength()) {
            request_.body.resize(connection_->contentLength());
            body.read(request_.body.data(), static_cast<std::streamsize>(request_.body.size()));
            request_.body.resize(static_cast<std::size_t>(body.gcount()));
        } else {
            char block[4096];
            while (body.read(block, sizeof block) || body.gcount() > 0)
                request_.body.insert(request_.body.end(), block, block + body.gcount());
        }
    }

    ~RequestExchange() override {
        // Unanswered, the client would wait until its own time-out.
        if (!sent_.exchange(true)) connection_->respond(500, {{"Content-Length", "0"}}, {});
    }

    const Request& request() const override { return request_; }
    Response& response() override { return response_; }

    void send() override {
        if (sent_.exchange(true)) {
            ORVO_LOG(warning) << "a second answer to " << shown(request_.method) << " "
                              << shown(request_.target) << " is ignored";
            return;
        }
        std::string fault;
        if (response_.status < 100 || response_.status > 599) {
            fault = "response status " + std::to_string(response_.status) + " is not an HTTP status";
        }
        hs::Request::HeaderLines lines;
        lines.reserve(response_.headers.size() + 1);
        for (const auto& [name, value] : response_.headers) {
            if (name.empty() || name.find(':') != std::string::npos || !isHeaderText(name) ||
                !isHeaderText(value)) {
                // A line break would let data end the head and write headers
                // or a body of its own.
                fault = "response header \"" + name + "\" holds a line break, NUL or colon";
                break;
            }
            // The body's own length replaces any the workflow gave.
            if (http::client::IRequest::HeadersIequals()(name, "Content-Length")) continue;
            lines.emplace_back(name, value);
        }
        if (!fault.empty()) {
            connection_->respond(500, {{"Content-Length", "0"}}, {});
            ORVO_THROW(Exception(Error::InvalidArgument, fault));
        }
        lines.emplace_back("Content-Length", std::to_string(response_.body.size()));
        connection_->respond(response_.status, std::move(lines),
                             std::string(response_.body.begin(), response_.body.end()));
    }

private:
    // Declared first, so that the connection goes before the context it uses.
    std::shared_ptr<ThreadPool> pool_;
    std::shared_ptr<hs::Request> connection_;
    Request request_;
    Response response_;
    std::atomic<bool> sent_{false};
};

class PortListener final : public HttpServer::Listener {
public:
    PortListener(std::shared_ptr<Callbacks> callbacks, Key key, std::shared_ptr<Registration> registration,
                 std::uint16_t port)
        : callbacks_(std::move(callbacks)),
          key_(std::move(key)),
          registration_(std::move(registration)),
          port_(port) {}

    void close() override {
        registration_->open = false;
        std::lock_guard lock(callbacks_->mutex);
        // A later listener of the same key has taken over: it stays.
        auto it = callbacks_->handlers.find(key_);
        if (it != callbacks_->handlers.end() && it->second == registration_) callbacks_->handlers.erase(it);
    }

    std::uint16_t port() const override { return port_; }

private:
    std::shared_ptr<Callbacks> callbacks_;
    Key key_;
    std::shared_ptr<Registration> registration_;
    std::uint16_t port_;
};

void dispatch(const std::shared_ptr<ThreadPool>& pool, Callbacks& callbacks,
              const std::shared_ptr<hs::Request>& request) {
    const std::string& target = request->target();
    Key key(target.substr(0, target.find('?')), request->method());
    std::shared_ptr<Registration> registration;
    {
        std::lock_guard lock(callbacks.mutex);
        auto it = callbacks.handlers.find(key);
        if (it != callbacks.handlers.end()) registration = it->second;
    }
    // The handler runs unlocked: it may hand the request to a workflow that
    // listens or closes at once.
    if (!registration || !registration->open) {
        request->respond(404, {{"Content-Length", "0"}}, {});
        return;
    }
    auto exchange = std::make_shared<RequestExchange>(pool, request);
    try {
        registration->handler(exchange);
    } catch (...) {
        // Released unsent, the exchange answers 500.
        ORVO_LOG(error) << "workflow handler of " << key.second << " " << key.first
                        << " failed: " << boost::current_exception_diagnostic_information();
    }
}

}  // namespace

struct HttpServer::Impl {
    struct Router {
        std::shared_ptr<Callbacks> callbacks;
        std::unique_ptr<hs::Server> server;
    };

    explicit Impl(HttpServerOptions options)
        : options(std::move(options)), pool(std::make_shared<ThreadPool>()) {}

    HttpServerOptions options;
    std::shared_ptr<ThreadPool> pool;
    // Guards the routers; held across a new port's bind, so that two first
    // listens of one port make one server.
    std::mutex mutex;
    std::map<std::uint16_t, Router> routers;
};

HttpServer::HttpServer(HttpServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->pool->activate(kThreads, std::string(kThreadPrefix));
    ORVO_LOG_PLAIN(info) << "workflow_http_server: " << kThreads << " threads workflow_http_server_0 to _"
                         << kThreads - 1 << ", named " << kThreadPrefix << "_0 to _" << kThreads - 1;
}

HttpServer::~HttpServer() {
    for (auto& [port, router] : impl_->routers) router.server->stop();
    // Requests still held by workflows keep the context; its threads end here.
    impl_->pool->stop();
}

std::shared_ptr<workflow::IHttpServer::IListener> HttpServer::listen(std::uint16_t port,
                                                                     const std::string& path,
                                                                     const std::string& method,
                                                                     Handler handler) {
    std::shared_ptr<Callbacks> callbacks;
    std::uint16_t bound = port;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = port == 0 ? impl_->routers.end() : impl_->routers.find(port);
        if (it != impl_->routers.end()) {
            callbacks = it->second.callbacks;
        } else {
            callbacks = std::make_shared<Callbacks>();
            const HttpServerOptions& options = impl_->options;
            auto config = std::make_shared<hs::Config>();
            config->host = options.openPorts.contains(port) ? "0.0.0.0" : "127.0.0.1";
            config->port = port;
            config->keepAlive = true;
            config->firstRequestTimeout = options.firstRequestTimeout;
            config->nextRequestTimeout = options.nextRequestTimeout;
            config->bodyTimeout = options.bodyTimeout;
            config->maxBodySize = options.maxBodySize;
            config->maxConnections = options.maxConnectionsPerPort;
            // The connections hold the configuration, and so the handlers,
            // as long as they live: weak, so that they keep no pool.
            config->handler = [callbacks, weakPool = std::weak_ptr<ThreadPool>(impl_->pool)](
                                  const std::shared_ptr<hs::Request>& request) {
                auto pool = weakPool.lock();
                if (!pool) return;
                dispatch(pool, *callbacks, request);
            };
            auto server = std::make_unique<hs::Server>(impl_->pool->ioContext(), config);
            try {
                server->listen();
            } catch (const std::system_error& e) {
                ORVO_THROW(Exception(e.code(), "workflow http server on " + config->host + ":" +
                                                   std::to_string(port) + ": " + e.what()));
            }
            bound = server->port();
            impl_->routers.emplace(bound, Impl::Router{callbacks, std::move(server)});
        }
    }

    auto registration = std::make_shared<Registration>(std::move(handler));
    {
        std::lock_guard lock(callbacks->mutex);
        auto& slot = callbacks->handlers[Key(path, method)];
        if (slot)
            ORVO_LOG_PLAIN(info) << "port " << bound << ": a new listener of " << method << " " << path
                                 << " takes over from the earlier one";
        slot = registration;
    }
    return std::make_shared<PortListener>(std::move(callbacks), Key(path, method), std::move(registration),
                                          bound);
}

}  // namespace nuvex::orvo::client::core::aux

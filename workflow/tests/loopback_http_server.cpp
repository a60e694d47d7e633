/*
 * Serves a workflow's listeners over real HTTP on 127.0.0.1. The first listen() for a workflow
 * port builds a Port with a server of its own; later calls for that port only add handlers, keyed
 * by path and method. A request goes from that server to dispatch(), which finds the handler and
 * gives it a RequestHandler holding the request and the response to fill in. mutex_ guards the
 * ports and ids, Port::mutex guards one port's handlers, and dispatch() holds neither while a
 * handler runs.
 */
#include "loopback_http_server.h"

#include "http_server/request.h"
#include "http_server/server.h"
#include "utils/exception.h"
#include "utils/thread_pool.h"

#include <iterator>

namespace nuvex::orvo::workflow::test {

namespace hs = client::http_server;

struct LoopbackHttpServer::Port {
    std::shared_ptr<hs::Config> config;
    std::unique_ptr<hs::Server> server;
    std::mutex mutex;
    // key -> (listener id, handler)
    std::map<Key, std::pair<std::uint64_t, Handler>> handlers;
};

class LoopbackHttpServer::Listener : public IListener {
public:
    Listener(std::weak_ptr<Port> port, Key key, std::uint64_t id, bool naive)
        : port_(std::move(port)), key_(std::move(key)), id_(id), naive_(naive) {}
    void close() override {
        // A listener may outlive the server; the weak pointer then yields nothing and close() does
        // nothing.
        auto port = port_.lock();
        if (!port) return;
        std::lock_guard lock(port->mutex);
        auto found = port->handlers.find(key_);
        // With id 1 replaced by id 2 under the same key, closing listener 1 must leave handler 2
        // in place, so the ids are compared unless naive is set.
        if (found != port->handlers.end() && (naive_ || found->second.first == id_))
            port->handlers.erase(found);
    }

private:
    std::weak_ptr<Port> port_;
    Key key_;
    std::uint64_t id_;
    bool naive_;
};

namespace {

// Shares ownership of the request, so a handler can keep this object and answer after dispatch()
// has returned.
class RequestHandler : public http::server::IRequestHandler {
public:
    explicit RequestHandler(std::shared_ptr<hs::Request> request) : request_(std::move(request)) {
        received_.target = request_->target();
        received_.method = request_->method();
        for (const auto& [name, value] : request_->headers()) received_.headers.emplace(name, value);
        received_.body.resize(request_->contentLength());
        request_->body().read(received_.body.data(), static_cast<std::streamsize>(received_.body.size()));
    }
    const Request& request() const override { return received_; }
    Response& response() override { return response_; }
    void send() override {
        hs::Headers headers;
        for (const auto& [name, value] : response_.headers) headers.set(name, value);
        headers.set("Content-Length", std::to_string(response_.body.size()));
        auto& body = request_->writeResponseHead(response_.status, headers);
        body.write(response_.body.data(), static_cast<std::streamsize>(response_.body.size()));
        request_->send(false);
    }

private:
    std::shared_ptr<hs::Request> request_;
    Request received_;
    Response response_;
};

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() : pool_(std::make_unique<ThreadPool>(4, "workflow_http_server")) {}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        std::lock_guard lock(mutex_);
        for (auto& [number, port] : ports_) port->server->stop();
    }
    pool_->stop();
}

std::shared_ptr<IHttpServer::IListener> LoopbackHttpServer::listen(std::uint16_t port,
                                                                   const std::string& path,
                                                                   const std::string& method,
                                                                   Handler handler) {
    // Thrown before any state changes, so a refused call uses up no id and leaves no port entry.
    if (failListen) ORVO_THROW(Exception(std::make_error_code(std::errc::address_in_use)));
    std::shared_ptr<Port> served;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        auto& slot = ports_[port];
        if (!slot) {
            slot = std::make_shared<Port>();
            slot->config = std::make_shared<hs::Config>();
            slot->config->host = "127.0.0.1";
            slot->config->port = 0;
            // Port owns the config that holds this lambda, so capturing a shared pointer here
            // would make the Port keep itself alive.
            Port* raw = slot.get();
            slot->config->handler = [this, raw](const std::shared_ptr<hs::Request>& request) {
                dispatch(*raw, request);
            };
            slot->server = std::make_unique<hs::Server>(pool_->ioContext(), slot->config);
            try {
                slot->server->listen();
            } catch (...) {
                // A slot left behind would look like a working port to the next listen(), which
                // would then skip starting a server.
                ports_.erase(port);
                throw;
            }
        }
        served = slot;
    }
    {
        std::lock_guard lock(served->mutex);
        // Listening again on the same path and method replaces the handler and its id; the earlier
        // listener no longer matches.
        served->handlers[Key{path, method}] = {id, std::move(handler)};
    }
    return std::make_shared<Listener>(served, Key{path, method}, id, naive);
}

void LoopbackHttpServer::dispatch(Port& port, const std::shared_ptr<hs::Request>& request) {
    const std::string& target = request->target();
    // "/a?x=1" is looked up as "/a"; without a '?' find gives npos and the whole target is kept.
    const std::string path = target.substr(0, target.find('?'));
    // Copied out under the lock and called after it, so a handler may itself close its listener
    // without locking the same mutex twice.
    Handler handler;
    {
        std::lock_guard lock(port.mutex);
        auto found = port.handlers.find(Key{path, request->method()});
        if (found != port.handlers.end()) handler = found->second.second;
    }
    if (!handler) {
        hs::replyEmpty(*request, 404);
        return;
    }
    handler(std::make_shared<RequestHandler>(request));
}

std::uint16_t LoopbackHttpServer::realPort(std::uint16_t port) const {
    std::lock_guard lock(mutex_);
    auto found = ports_.find(port);
    // Closing listeners removes handlers but not the Port, so the number stays valid after the
    // last close().
    return found == ports_.end() ? 0 : found->second->server->port();
}

std::string LoopbackHttpServer::url(std::uint16_t port, const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(realPort(port)) + target;
}

}  // namespace nuvex::orvo::workflow::test

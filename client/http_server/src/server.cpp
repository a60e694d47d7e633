#include "http_server/server.h"

#include "connection.h"

#include "utils/exception.h"
#include "utils/log.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <mutex>

namespace nuvex::orvo::client::http_server {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

struct Server::Impl : std::enable_shared_from_this<Impl> {
    Impl(asio::io_context& io, ConfigPtr config) : io(io), acceptor(io), config(std::move(config)) {}

    void listen();

    void accept() {
        acceptor.async_accept(asio::make_strand(io),
                              [self = shared_from_this()](const error_code& ec, tcp::socket socket) {
                                  // An error ends the loop; stop() closing the acceptor is one.
                                  if (ec) return;
                                  self->serve(std::move(socket));
                                  std::lock_guard lock(self->mutex);
                                  if (self->acceptor.is_open()) self->accept();
                              });
    }

    void serve(tcp::socket socket) {
        if (open.fetch_add(1) >= config->maxConnections) {
            open.fetch_sub(1);
            error_code ignored;
            socket.close(ignored);
            ORVO_LOG(warning) << "port " << port << ": " << config->maxConnections
                              << " connections are open, a new one is closed";
            return;
        }
        // Given back when the connection object goes, however it ends.
        std::shared_ptr<void> slot(nullptr, [self = shared_from_this()](void*) { self->open.fetch_sub(1); });
        std::make_shared<aux::Connection>(std::move(socket), config, std::move(slot))->start();
    }

    asio::io_context& io;
    std::atomic<std::size_t> open{0};
    // Guards the acceptor between the accept loop, listen and stop.
    std::mutex mutex;
    tcp::acceptor acceptor;
    ConfigPtr config;
    std::atomic<std::uint16_t> port{0};
};

namespace {

[[noreturn]] void fail(const error_code& ec, const char* step) {
    ORVO_THROW(Exception(std::error_code(ec), step));
}

}  // namespace

Server::Server(asio::io_context& io, ConfigPtr config)
    : impl_(std::make_shared<Impl>(io, std::move(config))) {}

Server::~Server() {
    stop();
}

void Server::start(ListenFailure onFailure) {
    asio::post(impl_->io, [impl = impl_, onFailure = std::move(onFailure)] {
        try {
            impl->listen();
        } catch (const std::system_error& e) {
            ORVO_LOG(error) << "listen on " << impl->config->host << ":" << impl->config->port
                            << " failed: " << e.what();
            if (onFailure) onFailure(e);
        }
    });
}

void Server::listen() {
    impl_->listen();
}

void Server::Impl::listen() {
    error_code ec;
    tcp::resolver resolver(io);
    auto results = resolver.resolve(config->host, std::to_string(config->port),
                                    tcp::resolver::address_configured | tcp::resolver::numeric_service, ec);
    if (ec) fail(ec, "resolve");
    if (results.empty()) fail(asio::error::host_not_found, "resolve");
    const tcp::endpoint endpoint = results.begin()->endpoint();

    std::lock_guard lock(mutex);
    acceptor.open(endpoint.protocol(), ec);
    if (ec) fail(ec, "open");
    // On, so that a restart binds while the previous process's connections
    // linger in TIME_WAIT; Linux still refuses a port that another socket
    // listens on.
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec) {
        acceptor.close();
        fail(ec, "set_option");
    }
    acceptor.bind(endpoint, ec);
    if (ec) {
        acceptor.close();
        fail(ec, "bind");
    }
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        acceptor.close();
        fail(ec, "listen");
    }
    port = acceptor.local_endpoint().port();
    ORVO_LOG_PLAIN(info) << "listening on " << endpoint.address().to_string() << ":" << port;
    accept();
}

void Server::stop() {
    std::lock_guard lock(impl_->mutex);
    error_code ignored;
    impl_->acceptor.close(ignored);
}

std::uint16_t Server::port() const {
    return impl_->port;
}

}  // namespace nuvex::orvo::client::http_server

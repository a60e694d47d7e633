#include "http_server/server.h"

#include "connection.h"

#include "utils/exception.h"
#include "utils/log.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <mutex>
#include <system_error>

namespace nuvex::orvo::client::http_server {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// How long the accept loop waits after a failed accept before it tries
// again: long enough not to spin on a listening socket that stays readable
// while the process has no descriptor left, short enough to serve again
// soon after one is freed.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

bool outOfDescriptors(const error_code& ec) {
    return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
           ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

bool outOfDescriptors(const std::error_code& ec) {
    return ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system ||
           ec == std::errc::no_buffer_space || ec == std::errc::not_enough_memory;
}

}  // namespace

struct Server::Impl : std::enable_shared_from_this<Impl> {
    Impl(asio::io_context& io, ConfigPtr config)
        : io(io),
          acceptor(io),
          retryTimer(io),
          config(std::move(config)),
          registry(std::make_shared<aux::ConnectionRegistry>(this->config->maxConnections,
                                                             this->config->maxConnectionsPerUser)) {}

    void listen();

    // REQUIRES: mutex held.
    void accept() {
        acceptor.async_accept(asio::make_strand(io),
                              [self = shared_from_this()](const error_code& ec, tcp::socket socket) {
                                  self->onAccept(ec, std::move(socket));
                              });
    }

    void onAccept(const error_code& ec, tcp::socket socket) {
        if (!ec) {
            if (failing.exchange(false))
                ORVO_LOG_PLAIN(info) << "port " << port << ": accepting connections again";
            serve(std::move(socket));
            std::lock_guard lock(mutex);
            if (acceptor.is_open()) accept();
            return;
        }
        std::lock_guard lock(mutex);
        // stop() closing the acceptor ends the loop; every other error is
        // waited out, since an accept loop that ends deafens the server for good.
        if (!acceptor.is_open()) return;
        if (!failing.exchange(true))
            ORVO_LOG(error) << "port " << port << ": accept failed (" << ec.message()
                            << "), trying again every " << kAcceptRetry.count() << " ms";
        // Without descriptors, the connection that has waited longest for a
        // request gives its own back.
        if (outOfDescriptors(ec)) registry->closeOldestIdle();
        retryTimer.expires_after(kAcceptRetry);
        retryTimer.async_wait([self = shared_from_this()](const error_code& waited) {
            if (waited) return;
            std::lock_guard lock(self->mutex);
            if (self->acceptor.is_open()) self->accept();
        });
    }

    void serve(tcp::socket socket) {
        auto connection = std::make_shared<aux::Connection>(std::move(socket), config, registry);
        // A connection whose owner the kernel could not be asked about is
        // closed, never counted: it is some user's, and counted as one of
        // no known owner it would take a place that user's share does not
        // hold. When its query found no descriptor left, the connection that
        // has waited longest for a request gives its own back, as for a
        // failed accept, so that the next one can be told whose it is.
        if (const std::error_code& unknown = connection->ownerUnknown()) {
            if (!unattributed.exchange(true))
                ORVO_LOG(warning) << "port " << port << ": the owner of a new connection cannot be learned ("
                                  << unknown.message() << "), such connections are closed";
            if (outOfDescriptors(unknown)) registry->closeOldestIdle();
            return;
        }
        unattributed = false;
        if (!registry->admit(connection, connection->owner())) {
            // Not counted: it goes with its last reference, here.
            if (!full.exchange(true))
                ORVO_LOG(warning) << "port " << port << ": the connections of machine user "
                                  << connection->owner() << " are busy (" << registry->open() << " of "
                                  << config->maxConnections << " open), new ones are closed";
            return;
        }
        full = false;
        connection->start();
    }

    asio::io_context& io;
    // Guards the acceptor and the retry timer between the accept loop,
    // listen and stop.
    std::mutex mutex;
    tcp::acceptor acceptor;
    asio::steady_timer retryTimer;
    ConfigPtr config;
    std::shared_ptr<aux::ConnectionRegistry> registry;
    std::atomic<std::uint16_t> port{0};
    // An accept failed and none has succeeded since (logged once).
    std::atomic<bool> failing{false};
    // The cap turned a connection away and none was admitted since.
    std::atomic<bool> full{false};
    // A connection was closed for want of its owner and none was told
    // apart since.
    std::atomic<bool> unattributed{false};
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
    impl_->retryTimer.cancel();
}

std::uint16_t Server::port() const {
    return impl_->port;
}

}  // namespace nuvex::orvo::client::http_server

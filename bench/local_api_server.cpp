// The core's local API with the auth service and one open application
// session, for load tests from outside (bench/local_api_bench.sh): prints
// "port=<n> token=<local token>" and serves until its standard input closes.
//
//   build/release/bin/bench_local_api_server [threads]
#include "core/app_session.h"
#include "core/auth_service.h"
#include "core/proto_service_handler.h"
#include "core/service_context.h"
#include "core/user_session.h"
#include "crypto/provider.h"
#include "http_server/server.h"
#include "jwt/builder.h"
#include "jwt/hmac.h"
#include "localuser/machine_user.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/uuid/random_generator.hpp>

#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace core = nuvex::orvo::client::core;
namespace http_server = nuvex::orvo::client::http_server;
namespace jwt = nuvex::orvo::jwt;

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 32;
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    auto context = std::make_shared<core::ServiceContext>(io);
    // As taskhub does: secrets are wiped with the provider's random bytes.
    context->setProvider(nuvex::orvo::crypto::CapiProvider::create());

    auto user = std::make_shared<core::UserSession>(io, boost::uuids::random_generator()(), "/nonexistent");
    // Signed in by this program's machine user, as wrk, run by the same
    // user, then calls: a token is good only on its user's connections.
    auto session = std::make_shared<core::AppSession>(
        user, nuvex::orvo::platform::localuser::lookUpMachineUser(::geteuid()));
    {
        std::unique_lock lock(context->appSessionsMutex());
        context->appSessions().emplace(session->id(), session);
    }
    jwt::JwtBuilder builder;
    builder.header().set_typ("JWT");
    builder.payload().set_iss("CA");
    builder.payload().set_pid(core::uuidToString(user->personId()));
    builder.payload().set_rol("USER");
    builder.payload().set_acc(true);
    builder.payload().set_sid(core::uuidToString(session->id()));
    const std::string token = builder.sign(jwt::kHs256, context->tokenKey().unmask(), 3600, nullptr).value();

    http_server::Routes routes;
    core::registerService(std::make_shared<core::AuthService>(context), context, routes);
    auto config = std::make_shared<http_server::Config>();
    config->host = "127.0.0.1";
    config->port = 0;
    config->handler = http_server::PathRouter(std::move(routes));
    http_server::Server server(io, config);
    server.listen();

    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
    std::cout << "port=" << server.port() << " token=" << token << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    server.stop();
    io.stop();
    for (auto& t : pool) t.join();
    {
        std::unique_lock lock(context->appSessionsMutex());
        context->appSessions().clear();
    }
    return 0;
}

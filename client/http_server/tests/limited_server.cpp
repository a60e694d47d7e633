// A server whose process may open only as many descriptors as its argument
// says: it answers every request 200 "ok", prints its port on a line of its
// own and serves, logging nothing, until its standard input closes.
#include "http_server/path_router.h"
#include "http_server/request.h"
#include "http_server/server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/log/core/core.hpp>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace http_server = nuvex::orvo::client::http_server;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <descriptors>\n";
        return 2;
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = std::strtoul(argv[1], nullptr, 10);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::perror("setrlimit");
        return 1;
    }
    // Nothing reads a log: the port goes to standard output alone. So no
    // record is made while the server holds every descriptor it may have,
    // where UndefinedBehaviorSanitizer's checks of the log's streams would
    // find none to look at their types with (see CMakeLists.txt).
    boost::log::core::get()->set_logging_enabled(false);
    // A reader that has gone must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    auto config = std::make_shared<http_server::Config>();
    config->host = "127.0.0.1";
    config->port = 0;
    config->handler =
        http_server::PathRouter({{"/", [](const std::shared_ptr<http_server::Request>& r) {
                                      r->writeResponseHead(200, {{"Content-Length", "2"}}) << "ok";
                                      r->send(false);
                                  }}});
    http_server::Server server(io, config);
    server.listen();
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });
    std::cout << server.port() << std::endl;
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    server.stop();
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
    return 0;
}

// A workflow HTTP server port whose handler answers from another thread, as
// a workflow does, for load tests from outside (bench/workflow_http_server_bench.sh):
// prints "port=<n>" and serves GET / until its standard input closes.
//
//   build/release/bin/bench_workflow_http_server [answering threads]
#include "core/http_server_adapter.h"
#include "utils/thread_pool.h"

#include <boost/asio/post.hpp>

#include <iostream>
#include <memory>
#include <string>

namespace aux = nuvex::orvo::client::core::aux;

int main(int argc, char** argv) {
    const unsigned threads = argc > 1 ? static_cast<unsigned>(std::max(1, std::atoi(argv[1]))) : 2;
    nuvex::orvo::ThreadPool answering(threads, std::string("bench_answer"));
    aux::HttpServer server;
    auto listener = server.listen(0, "/", "GET", [&answering](const auto& exchange) {
        boost::asio::post(answering.ioContext(), [exchange] {
            exchange->response().status = 200;
            exchange->send();
        });
    });
    std::cout << "port=" << std::dynamic_pointer_cast<aux::HttpServer::Listener>(listener)->port()
              << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    listener->close();
    return 0;
}

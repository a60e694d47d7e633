/*
 * Runs one HTTP exchange as a chain of asynchronous Beast operations, driven to the end on the
 * calling thread, because the stream's deadline applies to asynchronous calls only. Each handler
 * either starts the next step or records the error that ends the chain. A recorded error is then
 * thrown; otherwise the parsed response is copied into plain strings.
 */
#include "testing/loopback_http.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <stdexcept>

namespace nuvex::orvo::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (beast::iequals(n, name)) return v;
    }
    return std::nullopt;
}

HttpReply httpRequest(std::uint16_t port, std::string_view verb, std::string_view target,
                      std::string_view body, const HttpHeaders& headers, std::chrono::milliseconds timeout) {
    // The lookup is case-sensitive: "GET" is known, "get" ends in std::invalid_argument before a
    // socket is opened.
    const http::verb v = http::string_to_verb(verb);
    if (v == http::verb::unknown) throw std::invalid_argument("unknown HTTP verb " + std::string(verb));

    http::request<http::string_body> request{v, std::string(target), 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [name, value] : headers) request.insert(name, value);
    request.body() = std::string(body);
    // Has to follow the body, whose size it reads: an empty POST gets "Content-Length: 0", an
    // empty GET no such field.
    request.prepare_payload();

    asio::io_context io;
    beast::tcp_stream stream(io);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // 1 << 30 is 1 GiB; Beast's much lower default would fail large downloads.
    parser.body_limit(std::uint64_t{1} << 30);
    boost::system::error_code failure;

    // One deadline for connect, write and read together.
    stream.expires_after(timeout);
    stream.async_connect(
        asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), [&](boost::system::error_code ec) {
            if (ec) {
                failure = ec;
                return;
            }
            http::async_write(stream, request, [&](boost::system::error_code ec, std::size_t) {
                if (ec) {
                    failure = ec;
                    return;
                }
                http::async_read(stream, buffer, parser,
                                 [&](boost::system::error_code ec, std::size_t) { failure = ec; });
            });
        });
    // Returns once no handler is pending, so the locals captured by reference outlive their use.
    io.run();
    if (failure) {
        throw boost::system::system_error(
            failure, std::string(verb) + " 127.0.0.1:" + std::to_string(port) + std::string(target));
    }

    auto response = parser.release();
    HttpReply reply;
    reply.status = response.result_int();
    for (const auto& field : response) {
        reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    reply.body = std::move(response.body());
    boost::system::error_code ignored;
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    return reply;
}

}  // namespace nuvex::orvo::testing

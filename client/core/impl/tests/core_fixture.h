// A running local API for the tests: an I/O context with a few threads, the
// service context, the HTTP server on a port of the system's choice with the
// routes a test registers, and helpers to open application sessions and
// make their local tokens.
#pragma once

#include "core/app_session.h"
#include "core/proto_service_handler.h"
#include "core/service_context.h"
#include "core/user_session.h"
#include "http_server/server.h"
#include "jwt/builder.h"
#include "jwt/hmac.h"
#include "jwt/token.h"
#include "pbconvert/json.h"
#include "testing/loopback_http.h"
#include "testing/temp_dir.h"
#include "utils/base64.h"

#include <arpa/inet.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/uuid/random_generator.hpp>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nuvex::orvo::client::core::testing {

// A local token for application session `sid`, signed with `context`'s key.
inline std::string makeToken(const ServiceContext& context, const boost::uuids::uuid& sid,
                             std::uint64_t lifetime = 3600) {
    jwt::JwtBuilder builder;
    builder.header().set_typ("JWT");
    builder.payload().set_iss("CA");
    builder.payload().set_pid(uuidToString(boost::uuids::random_generator()()));
    builder.payload().set_rol("USER");
    builder.payload().set_acc(true);
    builder.payload().set_sid(uuidToString(sid));
    return builder.sign(jwt::kHs256, context.tokenKey().unmask(), lifetime, nullptr).value();
}

// The same token as if the wall clock had read `iat` when it was issued
// (seconds since 1970): its claims set by hand and signed again.
inline std::string makeTokenIssuedAt(const ServiceContext& context, const boost::uuids::uuid& sid,
                                     std::uint64_t iat, std::uint64_t lifetime = 3600) {
    const std::string token = makeToken(context, sid, lifetime);
    const auto urlPart = [](const std::string& bytes) {
        std::string text = toBase64(bytes.data(), bytes.size());
        while (!text.empty() && text.back() == '=') text.pop_back();
        for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
        return text;
    };
    jwt::JwtToken parsed(token.data(), token.size());
    parsed.ensurePayloadParsed();
    JwtPayload payload = parsed.payload();
    payload.set_iat(iat);
    payload.set_exp(iat + lifetime);
    const std::string header = token.substr(0, token.find('.'));
    const std::string body = urlPart(protobuf3ToJson(payload));
    const crypto::SecureBytes code =
        jwt::calcHmac(jwt::kHs256, context.tokenKey().unmask(), nullptr, header, body);
    return header + "." + body + "." + urlPart(std::string(code.data(), code.size()));
}

// A connection to the local API that has sent `bytes` and left the reply
// unread: the caller reads or closes it. A `receiveBuffer` (bytes) other
// than 0 is the socket's, set before it connects.
inline int sendUnread(std::uint16_t port, const std::string& bytes, int receiveBuffer = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer != 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    return fd;
}

// `headers` and the JSON content type that the desktop's calls carry.
inline nuvex::orvo::testing::HttpHeaders withJson(nuvex::orvo::testing::HttpHeaders headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    return headers;
}

// The all-users data folder, and with it the work folder, of the contexts
// made while it lives: a temporary folder.
struct WorkFolderInTemp {
    WorkFolderInTemp() { setenv("PROGRAMDATA", root.path().c_str(), 1); }
    ~WorkFolderInTemp() { unsetenv("PROGRAMDATA"); }
    nuvex::orvo::testing::TempDir root;
};

class CoreFixture : protected WorkFolderInTemp, public ::testing::Test {
protected:
    explicit CoreFixture(std::chrono::milliseconds janitorPeriod = ServiceContext::kJanitorPeriod)
        : work_(io_.get_executor()), context_(std::make_shared<ServiceContext>(io_, janitorPeriod)) {}

    ~CoreFixture() override {
        if (server_) server_->stop();
        {
            std::unique_lock lock(context_->appSessionsMutex());
            context_->appSessions().clear();
        }
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }

    // Starts the server over `routes` (with their head checks) and
    // `threads` I/O threads.
    void startServer(http_server::Routes routes, int threads = 4, http_server::HeadChecks checks = {}) {
        auto config = std::make_shared<http_server::Config>();
        config->host = "127.0.0.1";
        config->port = 0;
        const http_server::PathRouter router(std::move(routes), std::move(checks));
        config->handler = router;
        config->headCheck = router.headCheck();
        server_ = std::make_unique<http_server::Server>(io_, config);
        server_->listen();
        port_ = server_->port();
        startThreads(threads);
    }

    void startThreads(int threads) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
    }

    // A person signed in by this test's own machine user, or by `machineUser`.
    std::shared_ptr<UserSession> makeUser(std::optional<platform::localuser::MachineUser> machineUser = {}) {
        return std::make_shared<UserSession>(
            io_, boost::uuids::random_generator()(), storageFolder(),
            machineUser ? *machineUser : platform::localuser::lookUpMachineUser(::geteuid()));
    }

    std::filesystem::path storageFolder() const { return context_->workFolder() / "storage"; }

    // The session of a person signed in by the user session's machine user.
    std::shared_ptr<AppSession> openSession(std::shared_ptr<UserSession> user) {
        const auto machineUser = user->machineUser();
        auto session = std::make_shared<AppSession>(std::move(user), machineUser);
        std::unique_lock lock(context_->appSessionsMutex());
        context_->appSessions().emplace(session->id(), session);
        return session;
    }

    bool hasSession(const boost::uuids::uuid& id) {
        std::shared_lock lock(context_->appSessionsMutex());
        return context_->appSessions().count(id) != 0;
    }

    std::string bearer(const boost::uuids::uuid& sid) { return "Bearer " + makeToken(*context_, sid); }

    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::shared_ptr<ServiceContext> context_;
    std::unique_ptr<http_server::Server> server_;
    std::vector<std::thread> threads_;
    std::uint16_t port_ = 0;
};

}  // namespace nuvex::orvo::client::core::testing

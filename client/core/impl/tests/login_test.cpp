#include "core_fixture.h"

#include "core/auth_service.h"
#include "core/new_token_handler.h"
#include "core/token_timing.h"
#include "jwt/token.h"
#include "testing/platform_standin.h"
#include "utils/base64.h"

#include <boost/uuid/string_generator.hpp>
#include <gmock/gmock.h>

#include <atomic>
#include <future>

namespace nuvex::orvo::client::core {
namespace {

using nuvex::orvo::testing::HttpReply;
using nuvex::orvo::testing::PlatformStandin;
using nuvex::orvo::testing::StandinUser;
using ::testing::Contains;
using ::testing::Not;

constexpr char kAuthPath[] = "/nuvex/orvo/client/core/proto/AuthService?method=";

std::string basic(const std::string& name, const std::string& password) {
    return "Basic " + toBase64(name + ":" + password);
}

JwtPayload claims(const std::string& token) {
    jwt::JwtToken parsed(token);
    parsed.ensurePayloadParsed();
    return parsed.payload();
}

class LoginTest : public testing::CoreFixture {
protected:
    explicit LoginTest(TokenTiming timing = {}) {
        context_->setNetcallConfig({standin_.baseUrl(), nullptr});
        http_server::Routes routes;
        routes["/auth/new"] = NewTokenHandler(context_, timing);
        registerService(std::make_shared<AuthService>(context_), context_, routes);
        startServer(std::move(routes));
    }

    StandinUser user(const std::string& name, const std::string& role = "USER") {
        StandinUser u;
        u.name = name;
        u.password = "secret:with:colons";
        u.role = role;
        return u;
    }

    HttpReply login(const std::optional<std::string>& authorization) {
        nuvex::orvo::testing::HttpHeaders headers;
        if (authorization) headers.emplace_back("Authorization", *authorization);
        return nuvex::orvo::testing::httpRequest(port_, "POST", "/auth/new", "", headers);
    }
    HttpReply login(const StandinUser& u) { return login(basic(u.name, u.password)); }

    unsigned call(const std::string& method, const std::string& localToken) {
        return nuvex::orvo::testing::httpRequest(port_, "POST", kAuthPath + method, "",
                                                 {{"Authorization", "Bearer " + localToken}})
            .status;
    }

    std::shared_ptr<AppSession> sessionOf(const std::string& localToken) {
        return context_->findAppSession(boost::uuids::string_generator()(claims(localToken).sid()));
    }

    // Waits until `predicate` holds or 10 s have passed.
    template <class Predicate>
    bool eventually(Predicate predicate) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    PlatformStandin standin_;
};

TEST_F(LoginTest, ARoleOfTheCoreGetsALocalTokenAndTheServerToken) {
    for (const std::string role : {"USER", "OPERATOR"}) {
        SCOPED_TRACE(role);
        const StandinUser u = user("u_" + role, role);
        standin_.addUser(u);
        const HttpReply reply = login(u);
        ASSERT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.header("Content-Type"), "text/plain");
        EXPECT_EQ(reply.header("X-ORVO-Token"), standin_.tokens().issued.back());

        jwt::JwtToken local(reply.body);
        ASSERT_TRUE(local.isValidSignature(jwt::kHs256, context_->tokenKey().unmask(), nullptr));
        const JwtPayload payload = claims(reply.body);
        const JwtPayload server = claims(*reply.header("X-ORVO-Token"));
        EXPECT_EQ(payload.iss(), "CA");
        EXPECT_EQ(payload.pid(), server.pid());
        EXPECT_EQ(payload.gid(), server.gid());
        EXPECT_EQ(payload.rol(), role);
        EXPECT_TRUE(payload.acc());
        EXPECT_EQ(payload.exp() - payload.iat(), 360'000'000u);
        auto session = sessionOf(reply.body);
        ASSERT_TRUE(session);
        EXPECT_EQ(uuidToString(session->userSession()->personId()), server.pid());
        // The bridge takes the local token.
        EXPECT_EQ(call("prolong", reply.body), 200u);
    }
}

TEST_F(LoginTest, RefusalsAnswerInTheCoresTerms) {
    StandinUser blocked = user("blocked");
    blocked.state = StandinUser::State::Blocked;
    StandinUser denied = user("denied");
    denied.state = StandinUser::State::Denied;
    const StandinUser admin = user("admin", "ADMIN");
    for (const auto& u : {blocked, denied, admin}) standin_.addUser(u);

    struct Row {
        std::optional<std::string> authorization;
        unsigned status;
        std::optional<std::string> code;
        std::optional<std::string> message;
        std::string body;
    };
    const std::vector<Row> rows = {
        {std::nullopt, 401, std::nullopt, std::nullopt, ""},
        {"Basic " + toBase64("no colon"), 401, std::nullopt, std::nullopt, ""},
        {"Basic !!", 401, std::nullopt, std::nullopt, ""},
        {basic("nobody", "x"), 401, "30", "invalid password", "invalid user name or password"},
        {basic(blocked.name, blocked.password), 403, "18", "user is blocked", ""},
        {basic(denied.name, denied.password), 403, "29", "access denied", "access denied"},
        {basic(admin.name, admin.password), 401, "403", "permission denied", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.authorization.value_or("none"));
        const HttpReply reply = login(row.authorization);
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.header("X-ORVO-Error-Code"), row.code);
        EXPECT_EQ(reply.header("X-ORVO-Error-Message"), row.message);
        EXPECT_EQ(reply.body, row.body);
        EXPECT_EQ(reply.header("X-ORVO-Error-Category"),
                  row.code ? std::optional<std::string>("client_core") : std::nullopt);
        EXPECT_EQ(reply.header("Content-Type"),
                  row.body.empty() ? std::nullopt : std::optional<std::string>("text/plain"));
    }
    // The token of a role the core refuses is not left behind.
    EXPECT_TRUE(eventually([&] { return standin_.tokens().revoked.size() == 1; }));
    EXPECT_EQ(standin_.tokens().revoked, std::vector<std::string>{standin_.tokens().issued.back()});
    // Only the requests with credentials reached the platform, and that revoke.
    EXPECT_EQ(standin_.requests().size(), 5u);
    std::shared_lock lock(context_->appSessionsMutex());
    EXPECT_TRUE(context_->appSessions().empty());
}

TEST_F(LoginTest, AnUnreachablePlatformIsServerUnavailable) {
    context_->setNetcallConfig({"http://127.0.0.1:1", nullptr});
    const HttpReply reply = login(basic("ivanov", "secret"));
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(reply.header("X-ORVO-Error-Code"), "33");
    EXPECT_EQ(reply.header("X-ORVO-Error-Message"), "server unavailable");
}

TEST_F(LoginTest, ASecondLoginSharesTheSessionAndItsTokenAndGivesBackItsOwn) {
    const StandinUser u = user("ivanov");
    standin_.addUser(u);
    const HttpReply first = login(u);
    const HttpReply second = login(u);
    ASSERT_EQ(first.status, 200u);
    ASSERT_EQ(second.status, 200u);
    auto a = sessionOf(first.body);
    auto b = sessionOf(second.body);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->userSession(), b->userSession());
    EXPECT_EQ(second.header("X-ORVO-Token"), first.header("X-ORVO-Token"));
    const auto issued = standin_.tokens().issued;
    ASSERT_EQ(issued.size(), 2u);
    EXPECT_TRUE(eventually([&] { return standin_.tokens().revoked == std::vector<std::string>{issued[1]}; }));

    // Logging out of one session leaves the token to the other; the last
    // one revokes it.
    EXPECT_EQ(call("logout", first.body), 200u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_THAT(standin_.tokens().revoked, Not(Contains(issued[0])));
    EXPECT_EQ(call("prolong", second.body), 200u);
    EXPECT_EQ(call("logout", second.body), 200u);
    EXPECT_TRUE(eventually([&] {
        const auto revoked = standin_.tokens().revoked;
        return std::find(revoked.begin(), revoked.end(), issued[0]) != revoked.end();
    }));
}

TEST_F(LoginTest, LoginsWaitingForThePlatformHoldNoWorker) {
    // Four I/O workers, forty logins that the platform answers after 2 s.
    constexpr int kLogins = 40;
    std::vector<StandinUser> users;
    for (int i = 0; i < kLogins; ++i) {
        users.push_back(user("slow" + std::to_string(i), "OPERATOR"));
        users.back().loginDelay = std::chrono::seconds(2);
        standin_.addUser(users.back());
    }
    auto other = openSession(makeUser());
    std::atomic<int> done{0};
    std::vector<std::future<unsigned>> logins;
    for (const auto& u : users) {
        logins.push_back(std::async(std::launch::async, [&, u] {
            const unsigned status = login(u).status;
            ++done;
            return status;
        }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(call("prolong", testing::makeToken(*context_, other->id())), 200u);
    EXPECT_EQ(done.load(), 0) << "the other call waited for the logins";
    for (auto& f : logins) EXPECT_EQ(f.get(), 200u);
}

TEST(TokenTimingTest, RenewalComesBeforeExpiryButNotTooSoon) {
    const TokenTiming timing;
    struct Row {
        std::uint64_t iat, exp;
        int delay;
    };
    for (const Row& row :
         std::vector<Row>{{0, 3600, 3570}, {100, 140, 30}, {0, 60, 30}, {0, 61, 31}, {50, 10, 30}}) {
        EXPECT_EQ(renewalDelay(row.iat, row.exp, timing), std::chrono::seconds(row.delay))
            << row.iat << " " << row.exp;
    }
    std::vector<int> retries;
    for (unsigned failures = 1; failures <= 11; ++failures)
        retries.push_back(retryDelay(failures, timing).count());
    EXPECT_EQ(retries, (std::vector<int>{1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300}));
    EXPECT_EQ(retryDelay(1000, timing), std::chrono::seconds(300));
}

class RenewalTest : public LoginTest {
protected:
    RenewalTest()
        : LoginTest(TokenTiming{std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(1),
                                std::chrono::seconds(2)}) {}

    // The events queued for `session` until now.
    std::vector<proto::Event> events(const std::shared_ptr<AppSession>& session) {
        std::promise<Events> pulled;
        session->eventList()->pull([&](Events e, bool) { pulled.set_value(std::move(e)); });
        auto future = pulled.get_future();
        if (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            session->eventList()->pull([](Events, bool) {});  // replaces the waiting pull
        }
        std::vector<proto::Event> result;
        if (future.wait_for(std::chrono::seconds(1)) == std::future_status::ready)
            for (const auto& e : future.get()) result.push_back(*e);
        return result;
    }
};

TEST_F(RenewalTest, TheTokenIsRenewedAndAnnouncedToThePersonsSessionsOnly) {
    StandinUser u = user("ivanov");
    u.lifetime = std::chrono::seconds(2);
    StandinUser other = user("petrov");
    standin_.addUser(u);
    standin_.addUser(other);
    const HttpReply mine = login(u);
    const HttpReply theirs = login(other);
    ASSERT_EQ(mine.status, 200u);
    auto session = sessionOf(mine.body);
    auto otherSession = sessionOf(theirs.body);
    session->eventList();
    otherSession->eventList();
    const std::string first = *mine.header("X-ORVO-Token");

    std::vector<proto::Event> got;
    ASSERT_TRUE(eventually([&] {
        for (auto& e : events(session)) got.push_back(e);
        return !got.empty();
    }));
    ASSERT_EQ(got[0].type(), proto::Event::SERVER_TOKEN_CHANGED);
    const std::string renewed = got[0].server_token();
    EXPECT_NE(renewed, first);
    EXPECT_EQ(claims(renewed).pid(), claims(first).pid());
    EXPECT_TRUE(events(otherSession).empty());
    bool expandedWithFirst = false;
    for (const auto& r : standin_.requests()) {
        if (r.path == "/auth/expand" && r.header("Authorization") == "Bearer " + first)
            expandedWithFirst = true;
    }
    EXPECT_TRUE(expandedWithFirst);

    // A renewal that the platform refuses is announced; a new login follows.
    // Each renewed token is revoked behind the core's back until that happens.
    std::vector<proto::Event> sequence = got;
    ASSERT_TRUE(eventually([&] {
        for (auto& e : events(session)) sequence.push_back(e);
        bool refused = false;
        for (const auto& e : sequence) {
            if (e.type() == proto::Event::EXPAND_TOKEN_ERROR) refused = true;
            if (e.type() != proto::Event::SERVER_TOKEN_CHANGED) continue;
            if (refused) return true;
            nuvex::orvo::testing::httpRequest(standin_.port(), "POST", "/auth/revoke", "",
                                              {{"Authorization", "Bearer " + e.server_token()}});
        }
        return false;
    }));
    int logins = 0;
    for (const auto& r : standin_.requests()) logins += r.path == "/auth/new";
    EXPECT_GE(logins, 3);
}

}  // namespace
}  // namespace nuvex::orvo::client::core

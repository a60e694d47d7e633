#include "core_fixture.h"

#include "core/auth_service.h"
#include "testing/log_capture.h"
#include "testing/platform_standin.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/uuid/string_generator.hpp>
#include <gmock/gmock.h>

#include <fstream>

namespace nuvex::orvo::client::core {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

class SessionsTest : public testing::CoreFixture {};

TEST_F(SessionsTest, TheJanitorClosesSessionsIdleForLongerThanThePeriod) {
    nuvex::orvo::testing::LogCapture log;
    const auto wallNow = std::chrono::system_clock::now();
    const auto now = std::chrono::steady_clock::now();
    struct Row {
        int idleSeconds;
        // How far the wall clock was set forward since the last use
        // (negative: back).
        int wallShift;
        bool kept;
    };
    // The limit is inclusive: 180 s idle stays, 181 s closes. Only the steady clock decides. {0,
    // 3600} looks an hour old by the wall clock and is kept; {181, -3600} has its last use 3419 s
    // in the wall clock's future and is closed all the same.
    const std::vector<Row> rows = {{0, 0, true},     {179, 0, true},  {180, 0, true},    {181, 0, false},
                                   {3600, 0, false}, {0, 3600, true}, {10, 86400, true}, {181, -3600, false}};
    std::vector<std::shared_ptr<AppSession>> sessions;
    for (const Row& row : rows) {
        sessions.push_back(openSession(makeUser()));
        sessions.back()->touch(wallNow - std::chrono::seconds(row.idleSeconds + row.wallShift),
                               now - std::chrono::seconds(row.idleSeconds));
    }
    // The same instant the idle times were counted from: a fresh reading here would add the time
    // spent opening sessions and push the 180 s row over the limit.
    context_->closeIdleAppSessions(now);
    const auto lines = log.lines();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << rows[i].idleSeconds << " s, clock " << rows[i].wallShift);
        EXPECT_EQ(hasSession(sessions[i]->id()), rows[i].kept);
        const std::string line = "info app session closed by timeout: " + uuidToString(sessions[i]->id());
        // A closed session leaves exactly one log line with its id, a kept one none.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), rows[i].kept ? 0 : 1);
    }
}

// Lets the context close sessions by itself on two running threads; the test using it never asks
// for the closing directly.
class ShortJanitorTest : public testing::CoreFixture {
protected:
    // Sessions idle for 3 s close: the used one is touched every 100 ms, so a
    // busy machine would have to stall this test for seconds to close it too.
    ShortJanitorTest() : CoreFixture(std::chrono::seconds(3)) { startThreads(2); }
};

TEST_F(ShortJanitorTest, IdleSessionsCloseInRealTimeAndUsedOnesStay) {
    auto idle = openSession(makeUser());
    auto used = openSession(makeUser());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (hasSession(idle->id()) && std::chrono::steady_clock::now() < until) {
        // The lookup counts as a use and is what keeps this session open. The idle one is watched
        // through hasSession instead, since looking it up the same way would renew it too. The 30
        // s deadline ends the loop if nothing ever closes.
        EXPECT_TRUE(context_->findAppSession(used->id()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(hasSession(idle->id()));
    EXPECT_TRUE(hasSession(used->id()));
}

TEST_F(SessionsTest, LookupsFindSessionsAndTheirPerson) {
    auto user = makeUser();
    auto a = openSession(user);
    auto b = openSession(user);
    // Set both clocks an hour back, so that the recent times checked below can only come from the
    // lookup.
    a->touch(std::chrono::system_clock::now() - std::chrono::hours(1),
             std::chrono::steady_clock::now() - std::chrono::hours(1));
    EXPECT_EQ(context_->findAppSession(a->id()), a);
    EXPECT_GE(a->lastUse(), sessionTime(std::chrono::system_clock::now()) - 1'000'000);
    EXPECT_GE(a->lastUseSteady(), std::chrono::steady_clock::now() - std::chrono::seconds(1));
    EXPECT_EQ(context_->findUserSession(user->personId(), user->machineUser().uid), user);
    // A user session is found by person and machine uid together: the right person with another
    // uid gives null, and so does the right uid with another person.
    EXPECT_EQ(context_->findUserSession(user->personId(), 61999), nullptr);
    EXPECT_EQ(context_->findUserSession(boost::uuids::random_generator()(), user->machineUser().uid),
              nullptr);
    EXPECT_EQ(context_->findAppSession(boost::uuids::random_generator()()), nullptr);
    (void)b;
}

TEST_F(SessionsTest, NetcallConfigReachesEveryUserSession) {
    auto first = makeUser();
    auto second = makeUser();
    // One person with two app sessions and one with a single session: the new address has to
    // arrive in the request factory of both.
    openSession(first);
    openSession(first);
    openSession(second);
    context_->setNetcallConfig({"http://127.0.0.1:1", nullptr});
    EXPECT_EQ(context_->netcallConfig().serverUrl, "http://127.0.0.1:1");
    EXPECT_EQ(first->requestFactory().baseUrl(), "http://127.0.0.1:1");
    EXPECT_EQ(second->requestFactory().baseUrl(), "http://127.0.0.1:1");
}

TEST_F(SessionsTest, TheTokenKeyIsMaskedAndNewForEveryContext) {
    ServiceContext other(io_);
    EXPECT_EQ(context_->tokenKey().size(), 36u);
    const auto key = context_->tokenKey().unmask();
    const std::string text(key.data(), key.size());
    // Parsing the text as a UUID and printing it again must give it back unchanged, so the key is
    // a UUID in its 36-character text form.
    EXPECT_EQ(text, uuidToString(boost::uuids::string_generator()(text)));
    const auto masked = context_->tokenKey().masked();
    // Looks at the 36 bytes after the first 36 of the masked buffer; a match there would mean the
    // key lies in it in plain form.
    EXPECT_EQ(std::string(masked.data() + 36, 36).find(text), std::string::npos);
    const auto otherKey = other.tokenKey().unmask();
    EXPECT_NE(text, std::string(otherKey.data(), otherKey.size()));
}

TEST_F(SessionsTest, TheSessionSettingsFileDecidesWhetherThePersonsSettingsStay) {
    nuvex::orvo::testing::LogCapture log;
    const auto settings = storageFolder() / "settings.json";
    const auto id = boost::uuids::random_generator()();
    const auto personal = storageFolder() / uuidToString(id) / "personal_settings.json";
    // Called before each row, because making a user session may delete the file.
    auto leavePersonalFile = [&] {
        std::filesystem::create_directories(personal.parent_path());
        std::ofstream(personal) << "{}";
    };
    // The first session of the machine makes the storage folder and the file.
    EXPECT_FALSE(std::filesystem::exists(storageFolder()));
    {
        // The constructor does all the work under test: it makes the folder and the default file,
        // which does not name savePkPin, so that reads as false.
        UserSession user(io_, id, storageFolder());
        EXPECT_FALSE(user.traceSql());
        EXPECT_FALSE(user.savePkPin());
    }
    std::ifstream in(settings);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"traceSql":false})");

    struct Row {
        std::string file;
        bool traceSql, savePkPin, personalKept, logged;
    };
    // The personal settings are deleted only when the file was read properly and does not turn
    // savePkPin on. An unknown member or broken JSON logs an error and gives false for both flags,
    // even where the file says savePkPin is true, but the personal settings stay.
    const std::vector<Row> rows = {
        {R"({"traceSql":false})", false, false, false, false},
        {R"({"savePkPin":true,"traceSql":true})", true, true, true, false},
        {R"({"savePkPin":true,"other":1})", false, false, true, true},
        {R"(not json)", false, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        std::ofstream(settings) << row.file;
        leavePersonalFile();
        // The log keeps growing over the rows, so only lines added from here on count for this
        // one.
        const std::size_t before = log.lines().size();
        UserSession user(io_, id, storageFolder());
        EXPECT_EQ(user.traceSql(), row.traceSql);
        EXPECT_EQ(user.savePkPin(), row.savePkPin);
        EXPECT_EQ(std::filesystem::exists(personal), row.personalKept);
        const auto lines = log.lines();
        const bool logged = std::any_of(lines.begin() + before, lines.end(),
                                        [](const std::string& l) { return l.starts_with("error"); });
        EXPECT_EQ(logged, row.logged);
    }
}

class LogoutTest : public testing::CoreFixture {
protected:
    LogoutTest() {
        http_server::Routes routes;
        registerService(std::make_shared<AuthService>(context_), context_, routes);
        startServer(std::move(routes));
    }

    // Returns the HTTP status alone. The session is named by the Authorization header, so the id
    // of a closed session can be sent as well.
    unsigned call(const std::string& method, const boost::uuids::uuid& sid) {
        return nuvex::orvo::testing::httpRequest(port_, "POST",
                                                 "/nuvex/orvo/client/core/proto/AuthService?method=" + method,
                                                 "", testing::withJson({{"Authorization", bearer(sid)}}))
            .status;
    }

    nuvex::orvo::testing::PlatformStandin standin_;
};

TEST_F(LogoutTest, TheLastLogoutOfAPersonRevokesTheServerToken) {
    auto user = makeUser();
    user->requestFactory().setBaseUrl(standin_.baseUrl());
    auto mine = openSession(user);
    auto other = openSession(user);
    // Both sessions belong to one user session; this logout must close its own and leave the other
    // usable.
    EXPECT_EQ(call("logout", mine->id()), 200u);
    EXPECT_FALSE(hasSession(mine->id()));
    EXPECT_TRUE(hasSession(other->id()));
    EXPECT_EQ(context_->findAppSession(other->id())->userSession(), user);
    EXPECT_EQ(call("prolong", mine->id()), 500u);
    EXPECT_EQ(call("prolong", other->id()), 200u);
    // An unknown session logs out without error.
    EXPECT_EQ(call("logout", mine->id()), 200u);
    // The other session still works with the token.
    EXPECT_TRUE(standin_.requests().empty());

    EXPECT_EQ(call("logout", other->id()), 200u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> paths;
    while (paths.empty() && std::chrono::steady_clock::now() < until) {
        for (const auto& r : standin_.requests()) paths.push_back(r.path);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(paths, std::vector<std::string>{"/auth/revoke"});
}

TEST_F(LogoutTest, ClosingAllSessionsRevokesEachPersonsTokenOnceAndWaits) {
    auto first = makeUser();
    auto second = makeUser();
    for (const auto& user : {first, second}) {
        user->requestFactory().setBaseUrl(standin_.baseUrl());
        openSession(user);
        openSession(user);
    }
    // True means the revokes finished within the bound, so the requests can be counted without
    // polling: four sessions of two persons make two revokes.
    EXPECT_TRUE(context_->closeAllAppSessions(std::chrono::seconds(10)));
    EXPECT_EQ(standin_.requests().size(), 2u);
    std::shared_lock lock(context_->appSessionsMutex());
    EXPECT_TRUE(context_->appSessions().empty());
}

TEST_F(LogoutTest, ClosingAllSessionsWaitsNoLongerThanItsBound) {
    auto user = makeUser();
    // A listening socket that never accepts: the revoke hangs.
    boost::asio::io_context silentIo;
    // Port 0 lets the system pick a free one. The system completes connections to a listening
    // socket by itself, so the client connects and then waits for an answer that never comes.
    boost::asio::ip::tcp::acceptor silent(silentIo, {boost::asio::ip::address_v4::loopback(), 0});
    user->requestFactory().setBaseUrl("http://127.0.0.1:" + std::to_string(silent.local_endpoint().port()));
    openSession(user);
    // False reports that the 300 ms ran out with the revoke still pending.
    EXPECT_FALSE(context_->closeAllAppSessions(std::chrono::milliseconds(300)));
}

TEST_F(LogoutTest, ProlongAfterTheJanitorClosedTheSessionIsUnauthorized) {
    auto session = openSession(makeUser());
    // Only the steady time is set back; the current wall time does not save the session.
    session->touch(std::chrono::system_clock::now(),
                   std::chrono::steady_clock::now() - std::chrono::hours(1));
    context_->closeIdleAppSessions(std::chrono::steady_clock::now());
    EXPECT_EQ(call("prolong", session->id()), 500u);
}

}  // namespace
}  // namespace nuvex::orvo::client::core

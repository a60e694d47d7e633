#include "core_fixture.h"
#include "machine_users.h"

#include "core/auth_service.h"
#include "core/netcall_settings.h"
#include "core/new_token_handler.h"
#include "core/settings_service.h"
#include "core/token_timing.h"
#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "jwt/token.h"
#include "softcsp/containers.h"
#include "softcsp/testing/test_pki.h"
#include "testing/log_capture.h"
#include "testing/platform_standin.h"
#include "utils/base64.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <gmock/gmock.h>

#include <atomic>
#include <fstream>
#include <future>
#include <pthread.h>

namespace nuvex::orvo::client::core {
namespace {

using nuvex::orvo::testing::HttpReply;
using nuvex::orvo::testing::kDataServicePath;
using nuvex::orvo::testing::PlatformStandin;
using nuvex::orvo::testing::StandinReply;
using nuvex::orvo::testing::StandinUser;
using softcsp::testing::pkiFile;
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
        routes["/auth/new"] = NewTokenHandler(context_, settings_, timing);
        registerService(std::make_shared<AuthService>(context_), context_, routes);
        registerService(settings_, context_, routes);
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
        return nuvex::orvo::testing::httpRequest(
                   port_, "POST", kAuthPath + method, "",
                   testing::withJson({{"Authorization", "Bearer " + localToken}}))
            .status;
    }

    HttpReply getPersonalSettings(const std::string& localToken) {
        return nuvex::orvo::testing::httpRequest(
            port_, "POST",
            "/nuvex/orvo/client/core/proto/SettingsService?format=json&method=getPersonalSettings", "",
            testing::withJson({{"Authorization", "Bearer " + localToken}}));
    }

    int requestsTo(const std::string& method) {
        int count = 0;
        for (const auto& r : standin_.requests()) count += r.method == method;
        return count;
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

    softcsp::testing::ScopedRoot softcspRoot_;
    PlatformStandin standin_;
    std::shared_ptr<SettingsService> settings_ = std::make_shared<SettingsService>(context_);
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
    // Without credentials the server refuses as it refuses any request: the
    // status as an "http" error, which the desktop reads as a bare 401.
    const std::string noCredentials = "no HTTP Basic credentials (name:password) to sign in with";
    const std::vector<Row> rows = {
        {std::nullopt, 401, "401", "unauthorized: " + noCredentials, noCredentials + "\n"},
        {"Basic " + toBase64("no colon"), 401, "401", "unauthorized: " + noCredentials, noCredentials + "\n"},
        {"Basic !!", 401, "401", "unauthorized: " + noCredentials, noCredentials + "\n"},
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
        const bool refused = row.code == "401";
        EXPECT_EQ(reply.header("X-ORVO-Error-Category"), refused ? "http" : "client_core");
        EXPECT_EQ(reply.header("Content-Type"),
                  row.body.empty()
                      ? std::nullopt
                      : std::optional<std::string>(refused ? "text/plain; charset=utf-8" : "text/plain"));
    }
    // The token of a role the core refuses is not left behind.
    EXPECT_TRUE(eventually([&] { return standin_.tokens().revoked.size() == 1; }));
    EXPECT_EQ(standin_.tokens().revoked, std::vector<std::string>{standin_.tokens().issued.back()});
    // Only the requests with credentials reached the platform, and that revoke.
    EXPECT_EQ(standin_.requests().size(), 5u);
    std::shared_lock lock(context_->appSessionsMutex());
    EXPECT_TRUE(context_->appSessions().empty());
}

// A page of another site can make a browser post a form here, with the
// credentials in its URL: the request names its origin and is refused
// before the platform hears of it; the program's own sign-in (no type, or a
// type of the calls) goes through.
TEST_F(LoginTest, ABrowserPageCannotSignIn) {
    const StandinUser u = user("page");
    standin_.addUser(u);
    const std::string credentials = basic(u.name, u.password);
    const std::pair<nuvex::orvo::testing::HttpHeaders, unsigned> rows[] = {
        {{{"Content-Type", "application/x-www-form-urlencoded"},
          {"Origin", "http://evil.example"},
          {"Sec-Fetch-Site", "cross-site"}},
         403},
        {{{"Origin", "http://evil.example"}}, 403},
        {{{"origin", "null"}}, 403},
        {{{"Sec-Fetch-Site", "same-site"}}, 403},
        {{{"Content-Type", "application/x-www-form-urlencoded"}}, 415},
        {{{"Content-Type", "multipart/form-data; boundary=x"}}, 415},
        {{{"Content-Type", "text/plain"}}, 415},
        {{}, 200},
        {{{"Content-Type", "application/json"}}, 200},
    };
    for (const auto& [headers, status] : rows) {
        SCOPED_TRACE(headers.empty() ? "none" : headers.front().first + ": " + headers.front().second);
        nuvex::orvo::testing::HttpHeaders all = headers;
        all.emplace_back("Authorization", credentials);
        const HttpReply reply = nuvex::orvo::testing::httpRequest(port_, "POST", "/auth/new", "", all);
        EXPECT_EQ(reply.status, status);
        if (status != 200) {
            // A refusal that says why, and no token.
            EXPECT_TRUE(reply.header("X-ORVO-Error-Code").has_value());
            EXPECT_EQ(reply.body.find("eyJ"), std::string::npos) << reply.body;
        }
    }
    // Only the two sign-ins that went through reached the platform.
    std::size_t logins = 0;
    for (const auto& r : standin_.requests()) logins += r.path == "/auth/new";
    EXPECT_EQ(logins, 2u);
    std::shared_lock lock(context_->appSessionsMutex());
    EXPECT_EQ(context_->appSessions().size(), 2u);
}

// The application session keeps the machine user whose process signed in,
// as the kernel names the owner of the connection; one person signed in by
// two machine users has two sessions, each with its own.
TEST_F(LoginTest, TheSessionKeepsTheMachineUserWhoSignedIn) {
    const StandinUser u = user("ivanov", "OPERATOR");
    standin_.addUser(u);
    const HttpReply own = login(u);
    ASSERT_EQ(own.status, 200u);
    ASSERT_TRUE(sessionOf(own.body) && sessionOf(own.body)->machineUser());
    EXPECT_EQ(sessionOf(own.body)->machineUser()->uid, ::geteuid());
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a machine user and sign in as it";

    testing::MachineAccounts accounts({"sgn"});
    // A header that claims another user counts for nothing.
    const HttpReply other =
        testing::httpRequestAs(accounts.name(0), port_, "/auth/new", "",
                               {{"Authorization", basic(u.name, u.password)}, {"X-Forwarded-User", "root"}});
    ASSERT_EQ(other.status, 200u);
    const auto session = sessionOf(other.body);
    ASSERT_TRUE(session && session->machineUser());
    EXPECT_EQ(session->machineUser()->uid, accounts.uid(0));
    EXPECT_EQ(session->machineUser()->name, accounts.name(0));
    EXPECT_TRUE(session->machineUser()->isMemberOf(accounts.gid(0)));
    // The person signed in from another machine user has a user session of
    // that machine user: what its workflows reach is that user's.
    EXPECT_NE(session->userSession(), sessionOf(own.body)->userSession());
    EXPECT_EQ(session->userSession()->machineUser().uid, accounts.uid(0));
    EXPECT_EQ(sessionOf(own.body)->userSession()->machineUser().uid, 0u);
    EXPECT_EQ(sessionOf(own.body)->machineUser()->uid, 0u);
}

TEST_F(LoginTest, AnUnreachablePlatformIsServerUnavailable) {
    nuvex::orvo::testing::LogCapture log;
    context_->setNetcallConfig({"http://127.0.0.1:1", nullptr});
    const HttpReply reply = login(basic("ivanov", "secret"));
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(reply.header("X-ORVO-Error-Code"), "33");
    EXPECT_EQ(reply.header("X-ORVO-Error-Message"), "server unavailable");
    // Why, in the answer and, with the address, in the log.
    EXPECT_THAT(reply.body, ::testing::StartsWith("the server cannot be reached ("));
    EXPECT_THAT(log.text(),
                ::testing::HasSubstr("sign-in: the server http://127.0.0.1:1 cannot be reached: "));
}

// A fresh install has no server address: the sign-in says so instead of
// trying an empty one.
TEST_F(LoginTest, WithoutAServerAddressTheSignInSaysSo) {
    context_->setNetcallConfig({"", nullptr});
    const HttpReply reply = login(basic("ivanov", "secret"));
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(reply.header("X-ORVO-Error-Code"), "33");
    EXPECT_EQ(
        reply.body,
        "no server address is set: an administrator sets it in the connection settings (setGlobalSettings)");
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
    // Four I/O workers, forty logins that the platform answers after 4 s:
    // time enough for the other call on a busy machine.
    constexpr int kLogins = 40;
    std::vector<StandinUser> users;
    for (int i = 0; i < kLogins; ++i) {
        users.push_back(user("slow" + std::to_string(i), "OPERATOR"));
        users.back().loginDelay = std::chrono::seconds(4);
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

// Sign-ins of several persons at once, each followed by a prolong or a
// logout of its own session or by nothing, in rounds of 50 and of 200. A
// login that revokes the token it does not keep while another's transfer
// completes into the next login used to hold both for good: every call here
// must be answered, and a sign-in after each round as well.
TEST_F(LoginTest, ParallelSignInsLogoutsAndProlongsAreAllAnswered) {
    std::vector<StandinUser> persons;
    for (int i = 0; i < 5; ++i) {
        persons.push_back(user("crowd" + std::to_string(i), i < 3 ? "USER" : "OPERATOR"));
        standin_.addUser(persons.back());
    }
    const StandinUser probe = user("probe", "OPERATOR");
    standin_.addUser(probe);
    // Generous: a call that is not answered in this time never will be.
    constexpr auto kAnswered = std::chrono::seconds(60);
    const auto request = [&](std::string_view target, const nuvex::orvo::testing::HttpHeaders& headers) {
        return nuvex::orvo::testing::httpRequest(port_, "POST", target, "", headers, kAnswered);
    };
    for (int round = 0; round < 20; ++round) {
        const int calls = round % 2 == 0 ? 50 : 200;
        SCOPED_TRACE("round " + std::to_string(round) + " of " + std::to_string(calls));
        std::vector<std::future<std::string>> outcomes;
        for (int i = 0; i < calls; ++i) {
            outcomes.push_back(std::async(std::launch::async, [&, i]() -> std::string {
                try {
                    const StandinUser& u = persons[static_cast<std::size_t>(i) % persons.size()];
                    const HttpReply signedIn =
                        request("/auth/new", {{"Authorization", basic(u.name, u.password)}});
                    if (signedIn.status != 200) return "sign-in " + std::to_string(signedIn.status);
                    if (i % 3 == 2) return "";
                    const std::string method = i % 3 == 0 ? "prolong" : "logout";
                    const unsigned status =
                        request(kAuthPath + method, {{"Authorization", "Bearer " + signedIn.body},
                                                     {"Content-Type", "application/json"}})
                            .status;
                    return status == 200 ? "" : method + " " + std::to_string(status);
                } catch (const std::exception& e) {
                    return std::string("no answer: ") + e.what();
                }
            }));
        }
        int failed = 0;
        for (auto& outcome : outcomes) {
            const std::string failure = outcome.get();
            if (!failure.empty() && ++failed <= 3) ADD_FAILURE() << failure;
        }
        ASSERT_EQ(failed, 0);
        EXPECT_EQ(request("/auth/new", {{"Authorization", basic(probe.name, probe.password)}}).status, 200u);
    }
}

// A person of the role USER with the test PKI's key "user256" in the
// container "container-user256" (PIN "1234"), named in the person's stored
// settings, which the storage folder's switches keep.
class UserLoginTest : public LoginTest {
protected:
    UserLoginTest() {
        softcsp::ContainerImport import;
        import.name = "container-user256";
        import.certificate = pkiFile("user256.pem");
        import.privateKey = pkiFile("user256.key");
        import.pin = "1234";
        softcsp::importContainer(import);
        context_->setProvider(crypto::CapiProvider::create());
        person_ = user("ivanov");
        person_.personId = uuidToString(boost::uuids::random_generator()());
        standin_.addUser(person_);
        std::filesystem::create_directories(personFolder());
        std::ofstream(storageFolder() / "settings.json") << R"({"savePkPin":true})";
        // A plain PIN, as an earlier version stored it.
        std::ofstream(personFolder() / "personal_settings.json")
            << R"({"person_private_key":{"cert":")" << toBase64(pkiFile("user256.cer"))
            << R"(","container_name":"container-user256","prov_name":"Tarvik Cryptographic Service Provider",)"
            << R"("prov_type":2,"key_spec":1,"save_container_pin":true,"container_pin":"1234"}})";
        certificateReply(
            StandinReply::message(R"({"certificate_base64":")" + toBase64(pkiFile("user256.cer")) + R"("})"));
        context_->setRuntimeStarter([this](UserSession& u) {
            std::lock_guard lock(startsMutex_);
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            starts_.push_back({name, u.hasPrivateKey(), static_cast<bool>(u.journalClient())});
            if (failRuntime_) throw std::runtime_error("no run-time");
        });
    }

    std::filesystem::path personFolder() const { return storageFolder() / *person_.personId; }
    void certificateReply(const StandinReply& reply) {
        standin_.setReply(kDataServicePath, "getCertificate", reply);
    }

    struct Start {
        std::string thread;
        bool hadKey;
        bool hadJournal;
    };
    StandinUser person_;
    std::mutex startsMutex_;
    std::vector<Start> starts_;
    std::atomic<bool> failRuntime_{false};
};

TEST_F(UserLoginTest, TheSessionStartsWithTheCertificateKeyAndJournalBeforeItIsPublished) {
    const HttpReply reply = login(person_);
    ASSERT_EQ(reply.status, 200u);
    auto session = sessionOf(reply.body)->userSession();
    ASSERT_TRUE(session->privateKey());
    EXPECT_EQ(session->privateKey()->certificate()->der(), pkiFile("user256.cer"));
    EXPECT_FALSE(session->pkiCertificateId());
    EXPECT_TRUE(session->journalClient());
    ASSERT_EQ(starts_.size(), 1u);
    EXPECT_THAT(starts_[0].thread, ::testing::StartsWith("login"));
    EXPECT_TRUE(starts_[0].hadKey);
    EXPECT_TRUE(starts_[0].hadJournal);
    EXPECT_EQ(requestsTo("getCertificate"), 1);

    // An OPERATOR asks for nothing of it.
    const StandinUser op = user("op", "OPERATOR");
    standin_.addUser(op);
    const HttpReply opReply = login(op);
    ASSERT_EQ(opReply.status, 200u);
    auto opUser = sessionOf(opReply.body)->userSession();
    EXPECT_FALSE(opUser->journalClient());
    EXPECT_FALSE(opUser->workflowVersions());
    EXPECT_EQ(requestsTo("getCertificate"), 1);
    EXPECT_EQ(starts_.size(), 1u);
}

TEST_F(UserLoginTest, WhatTheStartMetDecidesTheLogin) {
    struct Row {
        const char* name;
        StandinReply certificate;
        const char* storedSettings;  // replaces the file when given
        bool failRuntime;
        unsigned status;
        bool key;
        std::optional<std::uint64_t> pkiId;
    };
    const Row rows[] = {
        {"certificate refused", StandinReply::error(4, "service.data"), nullptr, false, 200, false,
         std::nullopt},
        {"no certificate", StandinReply::message("{}"), nullptr, false, 200, false, std::nullopt},
        {"a key of the platform's PKI",
         StandinReply::message(R"({"certificate_base64":")" + toBase64(pkiFile("user256.cer")) +
                               R"(","pki_certificate_id":"77"})"),
         nullptr, false, 200, false, 77},
        {"run-time that fails", StandinReply::message("{}"), nullptr, true, 500, false, std::nullopt},
        {"settings that do not parse", StandinReply::message("{}"), "{not json", false, 500, false,
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        certificateReply(row.certificate);
        if (row.storedSettings)
            std::ofstream(personFolder() / "personal_settings.json") << row.storedSettings;
        failRuntime_ = row.failRuntime;
        const HttpReply reply = login(person_);
        ASSERT_EQ(reply.status, row.status);
        if (row.status != 200) {
            // Nobody holds the session: its token went back.
            const std::string token = standin_.tokens().issued.back();
            EXPECT_TRUE(eventually([&] {
                const auto revoked = standin_.tokens().revoked;
                return std::find(revoked.begin(), revoked.end(), token) != revoked.end();
            }));
            EXPECT_FALSE(
                context_->findUserSession(boost::uuids::string_generator()(*person_.personId), ::geteuid()));
            continue;
        }
        auto session = sessionOf(reply.body);
        EXPECT_EQ(session->userSession()->hasPrivateKey(), row.key);
        EXPECT_EQ(session->userSession()->pkiCertificateId(), row.pkiId);
        context_->closeAppSession(session->id());
    }

    // A certificate that cannot be had, however it fails, leaves the person
    // signed in without a key: an answer later than the time-out (1 s here),
    // one that does not parse, an unknown error category, a reset.
    proto::NetcallSettings timeouts;
    timeouts.set_timeout_sec(1);
    context_->setNetcallConfig({standin_.baseUrl(), std::make_shared<NetcallSettings>(timeouts)});
    certificateReply(
        StandinReply::message(R"({"certificate_base64":")" + toBase64(pkiFile("user256.cer")) + R"("})"));
    std::ofstream(personFolder() / "personal_settings.json") << "{}";
    for (const auto kind : {nuvex::orvo::testing::StandinFault::Kind::Delay,
                            nuvex::orvo::testing::StandinFault::Kind::Malformed,
                            nuvex::orvo::testing::StandinFault::Kind::UnknownCategory,
                            nuvex::orvo::testing::StandinFault::Kind::Reset}) {
        SCOPED_TRACE(static_cast<int>(kind));
        nuvex::orvo::testing::StandinFault fault;
        fault.kind = kind;
        fault.delay = std::chrono::seconds(3);
        fault.times = 1;
        standin_.setFault(kDataServicePath, "getCertificate", fault);
        const HttpReply reply = login(person_);
        ASSERT_EQ(reply.status, 200u);
        auto session = sessionOf(reply.body);
        EXPECT_FALSE(session->userSession()->hasPrivateKey());
        context_->closeAppSession(session->id());
    }
}

TEST_F(UserLoginTest, StartsWaitingForThePlatformHoldNoWorker) {
    // Four I/O workers; forty persons and a second login of one of them,
    // whose certificates the platform gives after 4 s (time enough for the
    // other calls on a busy machine).
    certificateReply(StandinReply::message("{}").withDelay(std::chrono::seconds(4)));
    constexpr int kLogins = 40;
    std::vector<StandinUser> users{person_};
    for (int i = 1; i < kLogins; ++i) {
        users.push_back(user("slow" + std::to_string(i)));
        standin_.addUser(users.back());
    }
    users.push_back(person_);
    auto other = openSession(makeUser());
    std::atomic<int> done{0};
    std::vector<std::future<HttpReply>> logins;
    const auto began = std::chrono::steady_clock::now();
    for (const auto& u : users) {
        logins.push_back(std::async(std::launch::async, [&, u] {
            HttpReply reply = login(u);
            ++done;
            return reply;
        }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(call("prolong", testing::makeToken(*context_, other->id())), 200u);
    EXPECT_EQ(done.load(), 0) << "the other call waited for the logins";
    std::vector<HttpReply> replies;
    for (auto& f : logins) replies.push_back(f.get());
    // The certificates were awaited side by side, not one after another.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(kLogins));
    for (const auto& r : replies) ASSERT_EQ(r.status, 200u);
    // The person's two logins share the one session that one start made.
    EXPECT_EQ(sessionOf(replies.front().body)->userSession(), sessionOf(replies.back().body)->userSession());
    EXPECT_EQ(requestsTo("getCertificate"), kLogins);

    // Reading the personal settings waits for the certificate the same way.
    std::vector<std::future<unsigned>> reads;
    for (int i = 0; i < 8; ++i)
        reads.push_back(
            std::async(std::launch::async, [&, i] { return getPersonalSettings(replies[i].body).status; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(call("prolong", testing::makeToken(*context_, other->id())), 200u);
    for (auto& f : reads) EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    for (auto& f : reads) EXPECT_EQ(f.get(), 200u);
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
        // Renewals come a second after each login or renewal while tokens
        // live 30 s: a busy machine that runs the renewal late still renews
        // a token that is valid, so the platform never refuses it for age.
        : LoginTest(TokenTiming{std::chrono::seconds(kLifetime - 1), std::chrono::seconds(1),
                                std::chrono::seconds(1), std::chrono::seconds(2)}) {}

    static constexpr int kLifetime = 30;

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
    u.lifetime = std::chrono::seconds(kLifetime);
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

#include "core_fixture.h"
#include "machine_users.h"

#include "core/app_session.h"
#include "core/settings_service.h"
#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "orvo/client/core/impl/idl/internal.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "pbconvert/json.h"
#include "softcsp/containers.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "testing/loopback_http.h"
#include "utils/base64.h"
#include "utils/errors/client_core.h"
#include "utils/file.h"

#include <boost/asio/post.hpp>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>

namespace nuvex::orvo::client::core::personal_settings_test {
namespace {

using nuvex::orvo::testing::HttpReply;
using softcsp::testing::pkiFile;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr char kSettingsPath[] = "/nuvex/orvo/client/core/proto/SettingsService?format=json&method=";
const char* const kProviderName = "Tarvik Cryptographic Service Provider";

// A person whose "settings.json" keeps the personal settings, with the test
// PKI's key "user256" in the container "container-user256" (PIN "1234"),
// and a platform whose "getCertificate" answers `certificate_`.
class PersonalSettingsTest : public testing::CoreFixture {
protected:
    PersonalSettingsTest() {
        softcsp::ContainerImport import;
        import.name = "container-user256";
        import.certificate = pkiFile("user256.pem");
        import.privateKey = pkiFile("user256.key");
        import.pin = "1234";
        softcsp::importContainer(import);
        context_->setProvider(crypto::CapiProvider::create());

        http_server::Routes routes;
        registerService(service_, context_, routes);
        routes["/nuvex/orvo/service/data/proto/Data"] =
            [this](const std::shared_ptr<http_server::Request>& r) {
                std::string body;
                {
                    std::lock_guard lock(certificateMutex_);
                    body = certificate_.SerializeAsString();
                }
                r->writeResponseHead(200, {{"Content-Length", std::to_string(body.size())}}) << body;
                r->send(false);
            };
        // Two workers: a throttled call must leave both to the others.
        startServer(std::move(routes), 2);
        setCertificate(pkiFile("user256.cer"), std::nullopt);

        std::filesystem::create_directories(storageFolder());
        std::ofstream(storageFolder() / "settings.json") << R"({"savePkPin":true})";
        user_ = makeUser();
        user_->requestFactory().setBaseUrl("http://127.0.0.1:" + std::to_string(port_));
        session_ = openSession(user_);
    }

    void setCertificate(const std::vector<char>& der, std::optional<std::uint64_t> pkiId) {
        std::lock_guard lock(certificateMutex_);
        certificate_.Clear();
        if (!der.empty()) certificate_.set_certificate_base64(toBase64(der));
        if (pkiId) certificate_.set_pki_certificate_id(*pkiId);
    }

    HttpReply call(const std::string& method, const std::string& json,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return nuvex::orvo::testing::httpRequest(
            port_, "POST", kSettingsPath + method, json,
            testing::withJson({{"Authorization", bearer(session_->id())}}), timeout);
    }

    // The settings JSON of a request for the user256 key.
    static std::string keyJson(const std::string& pinMember, bool savePin = true,
                               const std::string& user = "user256") {
        return R"({"settings":{"person_private_key":{"cert":")" + toBase64(pkiFile(user + ".cer")) +
               R"(","container_name":"container-user256","prov_name":")" + kProviderName +
               R"(","prov_type":2,"key_spec":1,"save_container_pin":)" + (savePin ? "true" : "false") +
               pinMember + "}}}";
    }

    std::string personalFile() {
        const auto bytes = readFile(user_->personFolder() / "personal_settings.json");
        return std::string(bytes.begin(), bytes.end());
    }

    // The PIN caller of session_.
    SettingsService::PinCaller me() const { return {::geteuid(), uuidToString(user_->personId())}; }

    proto::UnauthPkAccess attempts() {
        proto::UnauthPkAccess result;
        const auto bytes = readFile(context_->workFolder() / "unauth_pk_access.bin");
        EXPECT_TRUE(result.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
        return result;
    }

    softcsp::testing::ScopedRoot root_;
    std::shared_ptr<SettingsService> service_ = std::make_shared<SettingsService>(context_);
    std::mutex certificateMutex_;
    service::data::proto::GetCertificateResponse certificate_;
    std::shared_ptr<UserSession> user_;
    std::shared_ptr<AppSession> session_;
};

TEST_F(PersonalSettingsTest, ThePinOpensTheKeyIsSealedInTheFileAndNeverAnswered) {
    const HttpReply opened = call("setPersonalSettings", keyJson(R"(,"container_pin":"1234")"));
    ASSERT_EQ(opened.status, 200u);
    EXPECT_FALSE(opened.header(kKeyStateHeader));
    auto key = user_->privateKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->certificate()->der(), pkiFile("user256.cer"));
    const std::string stored = personalFile();
    EXPECT_THAT(stored, HasSubstr(R"("container_pin":"dp1:)"));
    EXPECT_THAT(stored, Not(HasSubstr("1234")));

    const HttpReply got = call("getPersonalSettings", "");
    ASSERT_EQ(got.status, 200u);
    EXPECT_THAT(got.body, Not(HasSubstr(R"("container_pin")")));
    proto::GetPersonalSettingsResponse reply;
    jsonToProtobuf3(got.body, reply);
    const auto& info = reply.settings().person_private_key();
    EXPECT_TRUE(info.save_pk_pin());
    EXPECT_TRUE(info.has_pk());
    EXPECT_FALSE(info.cert_download_error());
    EXPECT_EQ(info.container_name(), "container-user256");
    EXPECT_EQ(std::vector<char>(info.cert().begin(), info.cert().end()), pkiFile("user256.cer"));

    // What the interface sends back after reading: no PIN, the stored one holds.
    user_->setPrivateKey({});
    ASSERT_EQ(call("setPersonalSettings", keyJson("")).status, 200u);
    EXPECT_TRUE(user_->privateKey());
    EXPECT_THAT(personalFile(), HasSubstr(R"("container_pin":"dp1:)"));

    // Not kept: the key still opens, the file loses the PIN.
    ASSERT_EQ(call("setPersonalSettings", keyJson(R"(,"container_pin":"1234")", false)).status, 200u);
    EXPECT_TRUE(user_->privateKey());
    EXPECT_THAT(personalFile(), Not(HasSubstr(R"("container_pin")")));

    // Settings without a key remove the session's key and keep the stored
    // one; the answer says that no key is open.
    const HttpReply removed = call("setPersonalSettings", R"({"settings":{}})");
    ASSERT_EQ(removed.status, 200u);
    EXPECT_EQ(removed.header(kKeyStateHeader), "closed");
    EXPECT_FALSE(user_->privateKey());
    EXPECT_THAT(personalFile(), HasSubstr("container-user256"));
}

// What the desktop sends when the person's certificate changed: the key
// with an empty PIN that is not kept. The call succeeds, as the desktop
// expects, and its answer says the key is closed.
TEST_F(PersonalSettingsTest, AnEmptyPinThatIsNotKeptClosesTheKeyAndSaysSo) {
    ASSERT_EQ(call("setPersonalSettings", keyJson(R"(,"container_pin":"1234")")).status, 200u);
    ASSERT_TRUE(user_->privateKey());
    const HttpReply closed = call("setPersonalSettings", keyJson(R"(,"container_pin":"")", false));
    EXPECT_EQ(closed.status, 200u);
    EXPECT_EQ(closed.header(kKeyStateHeader), "closed");
    EXPECT_FALSE(user_->privateKey());
}

TEST_F(PersonalSettingsTest, KeysThatDoNotOpen) {
    struct Case {
        std::string json;
        Error error;
    } cases[] = {
        {keyJson(R"(,"container_pin":"")"), Error::PrivateKeyPinRequired},
        {keyJson(""), Error::PrivateKeyPinRequired},
        {keyJson(R"(,"container_pin":"1234")", true, "signonly"), Error::SignatureNotAllowed},
        {keyJson(R"(,"container_pin":"4321")"), Error::InvalidPrivateKeyPin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const HttpReply reply = call("setPersonalSettings", c.json);
        EXPECT_EQ(reply.status, 500u);
        EXPECT_EQ(reply.header("X-ORVO-Error-Category"), "client_core");
        EXPECT_EQ(reply.header("X-ORVO-Error-Code"), std::to_string(static_cast<int>(c.error)));
        EXPECT_FALSE(user_->privateKey());
    }
    // Only the wrong PIN counts.
    const auto counted = attempts();
    ASSERT_EQ(counted.items_size(), 1);
    EXPECT_EQ(counted.items(0).container_name(), "container-user256");
    EXPECT_EQ(counted.items(0).attempts_count(), 1u);
    EXPECT_FALSE(std::filesystem::exists(user_->personFolder() / "personal_settings.json"));
}

TEST_F(PersonalSettingsTest, TheThrottleCountsSeriesOfWrongPins) {
    const auto start = std::chrono::system_clock::from_time_t(1'700'000'000);
    const SettingsService::PinCaller me{1000, "0c6f0b6e-5d0a-4a57-9d6e-2f1c9b7c1a01"};
    for (int i = 0; i < 9; ++i) service_->recordFailedAttempt("c", me, start + i * 5s);
    EXPECT_EQ(service_->attemptsDelay("c", me, start + 45s), std::nullopt);
    service_->recordFailedAttempt("c", me, start + 50s);
    EXPECT_EQ(service_->attemptsDelay("c", me, start + 50s), std::optional(60s));
    EXPECT_EQ(service_->attemptsDelay("c", me, start + 80s), std::optional(30s));
    EXPECT_EQ(service_->attemptsDelay("C", me, start + 80s), std::nullopt);
    EXPECT_EQ(service_->attemptsDelay("c", me, start + 110s), std::nullopt);
    // A failure more than 60 s after the last starts a new series.
    service_->recordFailedAttempt("c", me, start + 111s);
    EXPECT_EQ(attempts().items(0).attempts_count(), 1u);
    EXPECT_EQ(attempts().items(0).last_attempt_utc(), "2023-11-14T22:15:11");
}

// The series is one caller's: another machine user, another person, or an
// item of an earlier version that names no caller, is never delayed by it.
TEST_F(PersonalSettingsTest, OneCallersWrongPinsDelayNoOtherCaller) {
    const auto start = std::chrono::system_clock::from_time_t(1'700'000'000);
    const std::string person = "0c6f0b6e-5d0a-4a57-9d6e-2f1c9b7c1a01";
    const SettingsService::PinCaller bob{1002, person};
    for (int i = 0; i < 11; ++i) service_->recordFailedAttempt("c", bob, start + i * 1s);
    struct Row {
        SettingsService::PinCaller caller;
        bool delayed;
    } rows[] = {
        {bob, true},
        {{1001, person}, false},
        {{1002, "5e1d7a80-91b3-4c1e-8f0e-3f2a6a9e0b02"}, false},
        {{static_cast<uid_t>(-1), person}, false},
        {{1002, ""}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.caller.machineUid) + " " + row.caller.personId);
        EXPECT_EQ(service_->attemptsDelay("c", row.caller, start + 11s).has_value(), row.delayed);
    }
    // What an earlier version wrote: the container alone, as a service
    // started over it reads it.
    proto::UnauthPkAccess old;
    auto* item = old.add_items();
    item->set_container_name("d");
    item->set_attempts_count(50);
    item->set_last_attempt_utc("2023-11-14T22:13:20");
    const std::string bytes = old.SerializeAsString();
    std::ofstream(context_->workFolder() / "unauth_pk_access.bin", std::ios::binary) << bytes;
    const auto restarted = std::make_shared<SettingsService>(context_);
    EXPECT_EQ(restarted->attemptsDelay("d", bob, start + 1s), std::nullopt);
    restarted->recordFailedAttempt("d", bob, start + 1s);
    ASSERT_EQ(attempts().items_size(), 2);
    EXPECT_EQ(attempts().items(1).attempts_count(), 1u);
    EXPECT_EQ(attempts().items(1).machine_uid(), 1002u);
    EXPECT_EQ(attempts().items(1).person_id(), person);
}

// Forty wrong PINs for one container sent at once count and wait as forty
// sent one after another: the first ten are tried at once, each one after
// waits its minute. The throttle's clock is the test's, which a wait moves
// on by its length.
TEST_F(PersonalSettingsTest, WrongPinsSentAtOnceAreThrottledAsOneAfterAnother) {
    // The clock outlives the test's frame: a call that fails early leaves the
    // others queued in the service, which still reads and moves it.
    struct Clock {
        std::mutex mutex;
        std::chrono::system_clock::time_point now = std::chrono::system_clock::from_time_t(1'800'000'000);
        std::vector<std::chrono::seconds> waits;
    };
    auto clock = std::make_shared<Clock>();
    service_->setThrottleClock({[clock] {
                                    std::lock_guard lock(clock->mutex);
                                    return clock->now;
                                },
                                [clock, this](std::chrono::seconds delay, std::function<void()> then) {
                                    {
                                        std::lock_guard lock(clock->mutex);
                                        clock->waits.push_back(delay);
                                        clock->now += delay;
                                    }
                                    boost::asio::post(io_, std::move(then));
                                }});
    constexpr int kCalls = 40;
    // The attempts run one after another, each checking a wrong PIN against
    // the key: the last answers after all the others, so each call waits as
    // long as the whole queue takes on a slow (sanitizer) build.
    constexpr auto kQueueTimeout = std::chrono::minutes(10);
    std::vector<std::future<HttpReply>> calls;
    for (int i = 0; i < kCalls; ++i) {
        calls.push_back(std::async(std::launch::async, [&] {
            return call("setPersonalSettings", keyJson(R"(,"container_pin":"4321")"), kQueueTimeout);
        }));
    }
    for (auto& c : calls) {
        const HttpReply reply = c.get();
        EXPECT_EQ(reply.status, 500u);
        EXPECT_EQ(reply.header("X-ORVO-Error-Code"),
                  std::to_string(static_cast<int>(Error::InvalidPrivateKeyPin)));
    }
    std::lock_guard lock(clock->mutex);
    EXPECT_EQ(clock->waits, std::vector<std::chrono::seconds>(kCalls - 10, 60s));
    EXPECT_EQ(attempts().items(0).attempts_count(), static_cast<std::uint32_t>(kCalls));
}

// Bob, another machine user signed in as another person, runs alice's key
// container into the throttle: her right PIN is still tried at once.
TEST_F(PersonalSettingsTest, AnotherMachineUsersWrongPinsNeverDelayMine) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make machine users";
    testing::MachineAccounts accounts({"pna", "pnb"});
    const auto open = [&](std::shared_ptr<UserSession> user, std::size_t who) {
        auto session = std::make_shared<AppSession>(
            std::move(user), platform::localuser::lookUpMachineUser(accounts.uid(who)));
        std::unique_lock lock(context_->appSessionsMutex());
        context_->appSessions().emplace(session->id(), session);
        return session;
    };
    const auto alice = open(user_, 0);
    auto bobsPerson = makeUser();
    bobsPerson->requestFactory().setBaseUrl("http://127.0.0.1:" + std::to_string(port_));
    const auto bob = open(bobsPerson, 1);
    auto waits = std::make_shared<std::atomic<int>>(0);
    service_->setThrottleClock({[] { return std::chrono::system_clock::now(); },
                                [waits, this](std::chrono::seconds, std::function<void()> then) {
                                    ++*waits;
                                    boost::asio::post(io_, std::move(then));
                                }});
    const auto as = [&](std::size_t who, const AppSession& session, const std::string& pin) {
        return testing::httpRequestAs(
            accounts.name(who), port_, std::string(kSettingsPath) + "setPersonalSettings",
            keyJson(R"(,"container_pin":")" + pin + "\""), {{"Authorization", bearer(session.id())}});
    };
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(as(1, *bob, "4321").header("X-ORVO-Error-Code"),
                  std::to_string(static_cast<int>(Error::InvalidPrivateKeyPin)));
    EXPECT_EQ(*waits, 1);
    const HttpReply mine = as(0, *alice, "1234");
    EXPECT_EQ(mine.status, 200u) << mine.header("X-ORVO-Error-Message").value_or("");
    EXPECT_EQ(*waits, 1);
    EXPECT_TRUE(user_->privateKey());
}

// The count of wrong PINs is the service's own: once it has read the file,
// a file changed or one that can no longer be written does not let PINs
// through uncounted. An attempt whose failure could not be written down is
// refused before its PIN is tried (the right PIN opens nothing), and the
// failures counted so far still throttle.
TEST_F(PersonalSettingsTest, AttemptsThatCannotBeCountedAreRefused) {
    auto waits = std::make_shared<std::atomic<int>>(0);
    service_->setThrottleClock({[] { return std::chrono::system_clock::now(); },
                                [waits, this](std::chrono::seconds, std::function<void()> then) {
                                    ++*waits;
                                    boost::asio::post(io_, std::move(then));
                                }});
    const auto wrongPin = std::to_string(static_cast<int>(Error::InvalidPrivateKeyPin));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            call("setPersonalSettings", keyJson(R"(,"container_pin":"4321")")).header("X-ORVO-Error-Code"),
            wrongPin);
    // The file's replacement cannot be made: a folder that is not empty
    // holds its name. And the file itself is taken away.
    const auto blocker = context_->workFolder() / "unauth_pk_access.bin.tmp";
    std::filesystem::create_directories(blocker / "x");
    std::filesystem::remove(context_->workFolder() / "unauth_pk_access.bin");
    for (const char* pin : {"4321", "4321", "1234"}) {
        SCOPED_TRACE(pin);
        const HttpReply reply =
            call("setPersonalSettings", keyJson(std::string(R"(,"container_pin":")") + pin + "\""));
        EXPECT_EQ(reply.status, 500u);
        EXPECT_NE(reply.header("X-ORVO-Error-Code"), wrongPin);
        EXPECT_FALSE(user_->privateKey());
    }
    // Ten failures within the minute, held by the service: the attempts
    // after them wait, whatever the file says.
    std::filesystem::remove_all(blocker);
    for (int i = 0; i < 7; ++i) call("setPersonalSettings", keyJson(R"(,"container_pin":"4321")"));
    EXPECT_EQ(*waits, 0);
    std::filesystem::remove(context_->workFolder() / "unauth_pk_access.bin");
    const HttpReply right = call("setPersonalSettings", keyJson(R"(,"container_pin":"1234")"));
    EXPECT_EQ(right.status, 200u) << right.header("X-ORVO-Error-Message").value_or("");
    EXPECT_EQ(*waits, 1);
    EXPECT_TRUE(user_->privateKey());
    // The right PIN takes nothing back: the ten failures stay.
    EXPECT_EQ(attempts().items(0).attempts_count(), 10u);
}

// The person's folder and files and the count of wrong PINs, made under an
// open umask in a work folder with a default ACL (what `setfacl -d` on a
// folder above gives it): each is the service's alone.
TEST_F(PersonalSettingsTest, TheFilesOfAPersonAreTheServicesAloneWhateverTheUmaskOrADefaultAcl) {
    const auto work = context_->workFolder();
    std::filesystem::remove_all(user_->personFolder());
    for (const auto& folder : {work, storageFolder()}) {
        const auto acl =
            nuvex::orvo::testing::runPeer({"setfacl", "-d", "-m", "g::rwx,o::rwx,u:nobody:rwx", folder});
        if (acl.exitCode != 0) GTEST_SKIP() << "no default ACL here: " << acl.err;
    }
    const mode_t umask = ::umask(0);
    const HttpReply wrong = call("setPersonalSettings", keyJson(R"(,"container_pin":"4321")"));
    const HttpReply right = call("setPersonalSettings", keyJson(R"(,"container_pin":"1234")"));
    ::umask(umask);
    EXPECT_EQ(wrong.header("X-ORVO-Error-Code"),
              std::to_string(static_cast<int>(Error::InvalidPrivateKeyPin)));
    ASSERT_EQ(right.status, 200u) << right.header("X-ORVO-Error-Message").value_or("");
    struct Row {
        std::filesystem::path path;
        mode_t mode;
    } rows[] = {{user_->personFolder(), 0700},
                {user_->personFolder() / "personal_settings.json", 0600},
                {work / "unauth_pk_access.bin", 0600}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.string());
        struct stat st {};
        ASSERT_EQ(::stat(row.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.mode);
        EXPECT_LT(::getxattr(row.path.c_str(), "system.posix_acl_access", nullptr, 0), 0);
        EXPECT_LT(::getxattr(row.path.c_str(), "system.posix_acl_default", nullptr, 0), 0);
    }
}

TEST_F(PersonalSettingsTest, AThrottledCallWaitsWithoutHoldingAWorker) {
    const auto now = std::chrono::system_clock::now();
    // Four seconds of the minute's wait are left: room for the get below to
    // ask the platform even on a loaded machine.
    for (int i = 0; i < 10; ++i) service_->recordFailedAttempt("container-user256", me(), now - 56s);
    const auto before = std::chrono::steady_clock::now();
    auto throttled = std::async(std::launch::async, [&] {
        return call("setPersonalSettings", keyJson(R"(,"container_pin":"1234")"));
    });
    // Both workers stay free for the others meanwhile (the get itself holds
    // one while it asks the platform on the other).
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(call("getPersonalSettings", "").status, 200u);
    EXPECT_EQ(throttled.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(throttled.get().status, 200u);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_TRUE(user_->privateKey());
}

TEST_F(PersonalSettingsTest, WhatThePlatformsCertificateChanges) {
    ASSERT_EQ(call("setPersonalSettings", keyJson(R"(,"container_pin":"1234")")).status, 200u);
    setCertificate(pkiFile("user256.cer"), 42);
    proto::GetPersonalSettingsResponse reply;
    jsonToProtobuf3(call("getPersonalSettings", "").body, reply);
    EXPECT_FALSE(reply.settings().has_person_private_key());
    EXPECT_EQ(std::vector<char>(reply.settings().pki_info().cert().begin(),
                                reply.settings().pki_info().cert().end()),
              pkiFile("user256.cer"));

    setCertificate({}, std::nullopt);
    reply.Clear();
    jsonToProtobuf3(call("getPersonalSettings", "").body, reply);
    EXPECT_FALSE(reply.settings().has_person_private_key());
    EXPECT_FALSE(reply.settings().has_pki_info());

    user_->requestFactory().setBaseUrl("http://127.0.0.1:9");
    reply.Clear();
    jsonToProtobuf3(call("getPersonalSettings", "").body, reply);
    EXPECT_TRUE(reply.settings().person_private_key().cert_download_error());
    EXPECT_TRUE(reply.settings().person_private_key().cert().empty());
    EXPECT_FALSE(reply.settings().person_private_key().has_container_pin());
}

TEST_F(PersonalSettingsTest, TheLoginAppliesTheStoredSettingsLeniently) {
    std::filesystem::create_directories(user_->personFolder());
    // A plain PIN, as an earlier version wrote it.
    std::ofstream(user_->personFolder() / "personal_settings.json")
        << R"({"person_private_key":{"container_name":"container-user256","prov_name":")" << kProviderName
        << R"(","prov_type":2,"key_spec":1,"container_pin":"1234"}})";
    service_->loadPersonalSettings(*user_, pkiFile("user256.cer"));
    EXPECT_TRUE(user_->privateKey());
    // No certificate from the platform: no key, and no failure.
    service_->loadPersonalSettings(*user_, {});
    EXPECT_FALSE(user_->privateKey());

    std::ofstream(user_->personFolder() / "personal_settings.json") << R"({"unknown":1})";
    EXPECT_THROW(service_->loadPersonalSettings(*user_, pkiFile("user256.cer")), std::exception);
}

}  // namespace
}  // namespace nuvex::orvo::client::core::personal_settings_test

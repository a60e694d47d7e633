/*
 * Runs the crypto service behind a local HTTP server and checks what it signs, what it refuses and
 * when it asks the platform. A signing call is posted as JSON with a session's token. The service
 * then has the certificate verified at the platform address set on the person and signs with the
 * local key, or sends the content to the platform when the person has a certificate id there.
 * Local signatures are checked with the openssl tool, and a counter of verification requests shows
 * whether a refusal came before or after the platform was asked. The tests share the fixture's
 * person, session and server, and change the key, the platform's answer or its address midway.
 */
#include "core/crypto_service.h"

#include "core_fixture.h"
#include "machine_users.h"

#include "core/auth_service.h"
#include "core/event_service.h"
#include "core/proto_rpc_controller.h"
#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "orvo/services/crypto/interface/idl/crypto.pb.h"
#include "pbconvert/json.h"
#include "softcsp/containers.h"
#include "softcsp/root.h"
#include "softcsp/testing/test_pki.h"
#include "testing/log_capture.h"
#include "testing/loopback_http.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"
#include "utils/base64.h"
#include "utils/errors/client_core.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <unistd.h>
#include <utility>

namespace nuvex::orvo::client::core {
namespace {

using nuvex::orvo::testing::HttpReply;
using softcsp::testing::pkiFile;
using ::testing::HasSubstr;

// The method is picked by the query string, not by the path, so this whole target must be sent for
// the call to reach signCms with a JSON body.
constexpr char kCryptoPath[] = "/nuvex/orvo/client/core/proto/CryptoService?format=json&method=signCms";
const char* const kProviderName = "Tarvik Cryptographic Service Provider";

// A person holding the test PKI's key "user256" and a platform whose crypto
// service verifies certificates as `valid_` says and signs with a fixed
// answer.
class CryptoServiceTest : public testing::CoreFixture {
protected:
    // The order matters: containers are imported before a key is opened from them, routes are
    // complete before the server takes them, and the person's address is built from port_ only
    // after the server has started.
    CryptoServiceTest() {
        // The first user's key passes the service's key-usage check. The second one's does not,
        // and serves the test of that refusal.
        for (const char* user : {"user256", "signonly"}) {
            softcsp::ContainerImport import;
            import.name = std::string("container-") + user;
            import.certificate = pkiFile(std::string(user) + ".pem");
            import.privateKey = pkiFile(std::string(user) + ".key");
            import.pin = "1234";
            // The import names the container "container-" plus the user and sets the PIN 1234.
            // setKey() relies on both, so change them together.
            softcsp::importContainer(import);
        }
        context_->setProvider(crypto::CapiProvider::create());

        http_server::Routes routes;
        http_server::HeadChecks checks;
        // Each registration adds to the same routes and the same head checks. The auth and event
        // services are here because the token test also calls prolong, logout and pull.
        registerService(service_, context_, routes, &checks);
        registerService(std::make_shared<AuthService>(context_), context_, routes, &checks);
        registerService(std::make_shared<EventService>(context_), context_, routes, &checks);
        // The platform's crypto service is answered by the same server as the local API, so one
        // local signing call normally causes a second request to this process.
        routes["/nuvex/orvo/service/crypto/proto/Crypto"] =
            [this](const std::shared_ptr<http_server::Request>& r) {
                std::string body;
                // Both platform methods share one path and are told apart by the query. Whatever
                // is not a verification is treated as a signing request.
                if (r->target().find("method=verifyCertificate") != std::string::npos) {
                    ++verifications_;
                    service::crypto::proto::VerifyCertificateResponse reply;
                    reply.set_valid(valid_);
                    body = reply.SerializeAsString();
                } else {
                    service::crypto::proto::SignCmsRequest request;
                    request.ParseFromIstream(&r->body());
                    // Empty content gets the platform's own kind of error, carried in headers with
                    // an empty body. A test signs an empty file to come here and expects
                    // "client_core 15" to reach the caller unchanged.
                    if (request.data().empty()) {
                        r->writeResponseHead(500, {{"Content-Length", "0"},
                                                   {"X-ORVO-Error-Code", "15"},
                                                   {"X-ORVO-Error-Category", "client_core"},
                                                   {"X-ORVO-Error-Message", "invalid private key pin"}});
                        r->send(false);
                        return;
                    }
                    service::crypto::proto::SignCmsResponse reply;
                    // The answer echoes the format number and the content, so a test can see what
                    // was sent: "from file" with CAdES disabled gives "remote:1:from file".
                    reply.set_signature("remote:" + std::to_string(request.cms_format()) + ":" +
                                        request.data());
                    body = reply.SerializeAsString();
                }
                r->writeResponseHead(200, {{"Content-Length", std::to_string(body.size())}}) << body;
                r->send(false);
            };
        // Needs neither a session nor the platform, so an answer from here shows that the server
        // still has a thread free.
        routes["/ping"] = [](const std::shared_ptr<http_server::Request>& r) {
            http_server::replyEmpty(*r, 200);
        };
        // Routes and checks are moved away here, so nothing can be registered after this line.
        startServer(std::move(routes), 2, std::move(checks));
        user_ = makeUser();
        // The person's platform calls go back to this server. A test that wants another platform
        // replaces this address.
        user_->requestFactory().setBaseUrl("http://127.0.0.1:" + std::to_string(port_));
        session_ = openSession(user_);
        setKey("user256");
    }

    // Ties the certificate to its imported container and opens the key with the PIN given at
    // import. It replaces the person's current key, so a test can call it between two signing
    // calls to change the outcome of the second.
    void setKey(const std::string& user) {
        auto cert = crypto::createCapiCert(pkiFile(user + ".cer"));
        cert->setPrivateKeyInfo("container-" + user, kProviderName, 2, 1);
        user_->setPrivateKey(context_->provider()->getPrivateKey(cert, "1234", 4));
    }

    HttpReply sign(const std::string& json) { return sign(json, *session_); }
    // The connection is made by the test process itself, so its machine user is whoever runs the
    // tests. Sessions of other machine users need httpRequestAs, since their tokens are refused
    // here.
    HttpReply sign(const std::string& json, const AppSession& session) {
        return nuvex::orvo::testing::httpRequest(
            port_, "POST", kCryptoPath, json, testing::withJson({{"Authorization", bearer(session.id())}}));
    }

    // Turns the JSON reply back into the message, so that callers get the raw signature bytes,
    // which openssl reads as DER. Check the status first: a refusal has no signature to convert.
    std::vector<char> signature(const HttpReply& reply) {
        proto::SignCmsResponse response;
        jsonToProtobuf3(reply.body, response);
        return {response.signature().begin(), response.signature().end()};
    }

    // Joins category and code, as in "client_core 27". Absent headers count as empty, so a
    // successful reply gives a single space and cannot be taken for an expected error.
    static std::string errorOf(const HttpReply& reply) {
        return reply.header("X-ORVO-Error-Category").value_or("") + " " +
               reply.header("X-ORVO-Error-Code").value_or("");
    }

    // openssl cms -verify against the test PKI; `content` for a detached
    // signature.
    nuvex::orvo::testing::PeerResult opensslVerify(const std::vector<char>& message,
                                                   const std::string& content = {}) {
        // The same file names are used by each call, so a later verification overwrites
        // "message.p7s" and "out". Read "out" before verifying again.
        const auto file = dir_.path() / "message.p7s";
        softcsp::testing::writeBinary(file, message);
        // The -CAfile option takes one file, so the root and the intermediate CA are joined in it.
        // PEM blocks may simply follow one another.
        auto trusted = pkiFile("root.pem");
        const auto ca = pkiFile("ca.pem");
        trusted.insert(trusted.end(), ca.begin(), ca.end());
        softcsp::testing::writeBinary(dir_.path() / "trusted.pem", trusted);
        // The gost engine supplies the algorithms of the test keys, -binary keeps the content from
        // being changed as text, and "-purpose any" lifts the check of what the signer's
        // certificate is meant for. The content that was verified is written to "out".
        std::string command = "openssl cms -engine gost -verify -binary -inform DER -in " + file.string() +
                              " -CAfile " + (dir_.path() / "trusted.pem").string() + " -purpose any -out " +
                              (dir_.path() / "out").string();
        // Empty content stands for an attached signature, so a detached signature of an empty
        // document cannot be checked through this helper.
        if (!content.empty()) {
            softcsp::testing::writeBinary(dir_.path() / "content", {content.begin(), content.end()});
            command += " -content " + (dir_.path() / "content").string();
        }
        return nuvex::orvo::testing::runShell(command);
    }

    // Members are set up before the constructor's body runs, so this root is in place when the
    // containers are imported, and it is destroyed after the members declared below it.
    softcsp::testing::ScopedRoot root_;
    nuvex::orvo::testing::TempDir dir_;
    // Small, so that the tests cross it with small files; the detached one
    // is crossed by sparse files only.
    static constexpr std::uint64_t kAttachedLimit = 1024 * 1024;
    // 1 TiB, which is out of reach for ordinary test files. The limits go to the service's
    // constructor, so the environment settings play no part in these tests.
    static constexpr std::uint64_t kDetachedLimit = std::uint64_t{1} << 40;
    std::shared_ptr<CryptoService> service_ =
        std::make_shared<CryptoService>(context_, kAttachedLimit, kDetachedLimit);
    // Atomic because the test's thread sets the answer and reads the counter while the server's
    // threads use them in the platform handler.
    std::atomic<bool> valid_{true};
    std::atomic<int> verifications_{0};
    std::shared_ptr<UserSession> user_;
    std::shared_ptr<AppSession> session_;
};

TEST_F(CryptoServiceTest, DataAndRegularFilesAreSignedAndVerifyWithOpenssl) {
    // The data field is bytes, which JSON carries as base64.
    const HttpReply attached =
        sign(R"({"data":")" + toBase64(std::string_view("document")) + R"(","attached":true})");
    ASSERT_EQ(attached.status, 200u) << errorOf(attached);
    const auto verified = opensslVerify(signature(attached));
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    // openssl was given no content, so finding the document in its output shows that the signature
    // itself holds it.
    std::ifstream out(dir_.path() / "out");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), "document");
    // One signing call asks the platform about the certificate exactly once.
    EXPECT_EQ(verifications_, 1);

    const auto path = dir_.path() / "file.txt";
    std::ofstream(path) << "file content";
    // Without "attached" the signature is detached, so openssl has to be given the file's content
    // separately.
    const HttpReply detached = sign(R"({"local_file_path":")" + path.string() + R"(","disable_cades":true})");
    ASSERT_EQ(detached.status, 200u) << errorOf(detached);
    const auto checked = opensslVerify(signature(detached), "file content");
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
}

TEST_F(CryptoServiceTest, WhatIsRefused) {
    // Opening a FIFO to read waits for a writer, and /dev/zero has no end. A service that opened
    // or read them like ordinary files would hang here instead of answering.
    const auto fifo = dir_.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string json;
        std::string error;
    } cases[] = {
        {"{}", "client_core 27"},
        {R"({"local_file_path":")" + dir_.path().string() + R"("})", "client_core 27"},
        {R"({"local_file_path":")" + fifo.string() + R"("})", "client_core 27"},
        {R"({"local_file_path":"/dev/zero"})", "client_core 27"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const HttpReply reply = sign(c.json);
        EXPECT_EQ(reply.status, 500u);
        EXPECT_EQ(errorOf(reply), c.error);
    }
    // All four were turned down on the request or the file alone, before the certificate was
    // checked.
    EXPECT_EQ(verifications_, 0);
    // What the request lacks, in words.
    EXPECT_EQ(sign("{}").header("X-ORVO-Error-Message"), "bad request: data or local_file_path must be set");

    // The key-usage check comes before the platform is asked.
    setKey("signonly");
    // "AA==" is a single zero byte, the smallest content that is not empty. An unsuitable key and
    // an invalid certificate give the same error 19, so only the counter tells them apart: 0 here,
    // 1 in the next case.
    EXPECT_EQ(errorOf(sign(R"({"data":"AA=="})")), "client_core 19");
    EXPECT_EQ(verifications_, 0);

    setKey("user256");
    valid_ = false;
    EXPECT_EQ(errorOf(sign(R"({"data":"AA=="})")), "client_core 19");
    EXPECT_EQ(verifications_, 1);

    // An empty key is how a person looks before any container is opened. The message must tell the
    // caller which call opens one.
    user_->setPrivateKey({});
    const HttpReply noKey = sign(R"({"data":"AA=="})");
    EXPECT_EQ(errorOf(noKey), "client_core 28");
    EXPECT_EQ(
        noKey.header("X-ORVO-Error-Message"),
        "no private key: no key is open for the person: setPersonalSettings opens the chosen container with "
        "its PIN");
}

// A caller's path is logged as its beginning and its size, and only a few
// times in a while for one session: one longer than a log file and twenty
// of a megabyte leave the log a few KiB longer, in its one file, and the
// service answers.
TEST_F(CryptoServiceTest, LongPathsLeaveTheLogShort) {
    nuvex::orvo::testing::TempDir logs;
    Logger logger;
    logger.init(logs.path(), "log");
    const auto refused = [&](std::size_t size) {
        // In the raw string, \n is a backslash and an n, which the JSON parser turns into a real
        // line break inside the path. Logged as it is, it would start a line of its own reading
        // "forged".
        return sign(R"({"local_file_path":"/)" + std::string(size, 'p') + R"(\nforged"})").status;
    };
    EXPECT_EQ(refused(11 << 20), 500u);
    // All twenty come from one session, so they also test the cap on how often a session's
    // refusals are logged. At full length they alone would add 20 MiB.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(refused(1 << 20), 500u);
    const HttpReply after = sign(R"({"data":"AA=="})");
    // The sink is removed before the files are measured, so that nothing is still being written to
    // them.
    logger.removeSink();
    EXPECT_EQ(after.status, 200u) << errorOf(after);

    std::uintmax_t bytes = 0;
    std::size_t files = 0;
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(logs.path())) {
        if (!entry.is_regular_file()) continue;
        ++files;
        bytes += entry.file_size();
        std::ifstream in(entry.path());
        text.append(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(files, 1u);
    EXPECT_LT(bytes, 8u * 1024) << text.substr(0, 2000);
    // The size is that of the whole path: 11 << 20 is 11534336, plus 1 for the leading slash and 7
    // for the line break and "forged", which makes 11534344.
    EXPECT_THAT(text, ::testing::HasSubstr("... (11534344 bytes)"));
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("\nforged")));
}

// Signed in by two machine users, each session reads by path exactly the
// files its machine user may read, and none of the service's; every
// refusal answers alike.
TEST_F(CryptoServiceTest, AFileIsReadOnlyWhenTheSessionsMachineUserMayReadIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make machine users and their files";
    testing::MachineAccounts accounts({"ali", "bob"});
    namespace fs = std::filesystem;
    // ASSERT_ macros need a function that returns nothing, and on failure they leave only this
    // lambda, not the test.
    const auto own = [&](const fs::path& path, std::size_t who, mode_t mode) {
        ASSERT_EQ(::chown(path.c_str(), accounts.uid(who), accounts.gid(who)), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    };
    const fs::path d = dir_.path();
    // The folder is open to everyone, so when bob is refused mine.txt the reason is that file's
    // own 0600. Bob's folder below is 0755 for the same reason.
    own(d, 0, 0755);
    std::ofstream(d / "mine.txt") << "alice's document";
    own(d / "mine.txt", 0, 0600);
    fs::create_directory(d / "bob");
    own(d / "bob", 1, 0755);
    std::ofstream(d / "bob/private.txt") << "bob's";
    own(d / "bob/private.txt", 1, 0600);
    fs::create_symlink(d / "bob/private.txt", d / "link");
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    own(d / "fifo", 0, 0600);
    // The service's files, made readable by everyone's mode bits: they are
    // refused as the service's, whoever asks.
    const fs::path work = context_->workFolder();
    const fs::path other = work / "storage" / uuidToString(boost::uuids::random_generator()());
    fs::create_directories(other);
    std::ofstream(work / "machine.key") << "0123456789abcdef0123456789abcdef";
    std::ofstream(other / "personal_settings.json") << "{}";
    fs::path containerFile;
    // Any file of a container will do: the last one found is kept.
    for (const auto& entry : fs::recursive_directory_iterator(softcsp::rootFolder() / "containers"))
        if (entry.is_regular_file()) containerFile = entry.path();
    ASSERT_FALSE(containerFile.empty());
    // Opens the path and each folder above it, up to and including `top`. After this the mode bits
    // no longer stand in anyone's way, so a refusal can only come from the service guarding its
    // own files. The second test ends the walk at "/", whose parent is itself.
    const auto openUp = [](fs::path p, const fs::path& top) {
        for (;; p = p.parent_path()) {
            ::chmod(p.c_str(), fs::is_directory(p) ? 0755 : 0644);
            if (p == top || p == p.parent_path()) break;
        }
    };
    openUp(work / "machine.key", root.path());
    openUp(other / "personal_settings.json", root.path());
    openUp(containerFile, softcsp::rootFolder());

    // Both sessions belong to the same person with the same key and differ only in the machine
    // user, so a different answer can only be due to that.
    const auto asAlice =
        std::make_shared<AppSession>(user_, platform::localuser::lookUpMachineUser(accounts.uid(0)));
    const auto asBob =
        std::make_shared<AppSession>(user_, platform::localuser::lookUpMachineUser(accounts.uid(1)));
    {
        // The server's threads look sessions up in this map, so it is changed only under its
        // mutex.
        std::unique_lock lock(context_->appSessionsMutex());
        context_->appSessions().emplace(asAlice->id(), asAlice);
        context_->appSessions().emplace(asBob->id(), asBob);
    }
    const auto request = [](const std::string& path) {
        std::string json = R"({"local_file_path":")";
        for (char c : path) {
            if (c == '\0')
                json += "\\u0000";
            else
                json += c;
        }
        return json + R"(","attached":true})";
    };
    // The rows with a zero byte matter because a C call stops reading there: "mine.txt" followed
    // by a zero would open alice's own file, yet must be refused. The rows of session_ show that
    // root reads bob's private file but still none of the service's files.
    struct Case {
        std::string path;
        const AppSession* as;
        bool signs;
    } cases[] = {
        {(d / "mine.txt").string(), asAlice.get(), true},
        {(d / "bob/../mine.txt").string(), asAlice.get(), true},
        {(d / "mine.txt").string(), asBob.get(), false},
        {(d / "bob/private.txt").string(), asAlice.get(), false},
        {(d / "link").string(), asAlice.get(), false},
        // A symlink is followed as the kernel follows it for the user.
        {(d / "link").string(), asBob.get(), true},
        {(d / "bob/../bob/private.txt").string(), asAlice.get(), false},
        {(d / "bob/private.txt").string() + std::string(1, '\0') + ".txt", asAlice.get(), false},
        {(d / "mine.txt").string() + std::string(1, '\0'), asAlice.get(), false},
        {(work / "machine.key").string(), asAlice.get(), false},
        {(d / "bob/private.txt").string(), session_.get(), true},
        {(work / "machine.key").string(), session_.get(), false},
        {(other / "personal_settings.json").string(), asBob.get(), false},
        {containerFile.string(), asAlice.get(), false},
        {containerFile.string(), session_.get(), false},
        {d.string(), asAlice.get(), false},
        {(d / "fifo").string(), asAlice.get(), false},
        {"/dev/zero", asAlice.get(), false},
        {(d / "missing.txt").string(), asAlice.get(), false},
        {"mine.txt", asAlice.get(), false},
    };
    // The first refusal sets the pattern for all later ones. A message that named the path or the
    // cause would differ between rows and fail.
    std::optional<nuvex::orvo::testing::HttpHeaders> firstRefusal;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.as == asAlice.get() ? " as alice"
                               : c.as == asBob.get() ? " as bob"
                                                     : " as root"));
        // A token works only on a connection of its own machine user, so alice's and bob's
        // requests are sent by processes running as them.
        const HttpReply reply =
            c.as == session_.get()
                ? sign(request(c.path), *c.as)
                : testing::httpRequestAs(accounts.name(c.as == asAlice.get() ? 0 : 1), port_, kCryptoPath,
                                         request(c.path), {{"Authorization", bearer(c.as->id())}});
        if (c.signs) {
            ASSERT_EQ(reply.status, 200u) << errorOf(reply);
            const auto verified = opensslVerify(signature(reply));
            EXPECT_EQ(verified.exitCode, 0) << verified.err;
            continue;
        }
        EXPECT_EQ(reply.status, 500u);
        EXPECT_EQ(errorOf(reply), "client_core 27");
        // Missing, not yours, not a file: one answer.
        nuvex::orvo::testing::HttpHeaders error;
        // Only the service's own error headers are compared, as the others say nothing about the
        // reason.
        for (const auto& [name, value] : reply.headers)
            if (name.starts_with("X-ORVO-")) error.emplace_back(name, value);
        if (!firstRefusal) firstRefusal = error;
        EXPECT_EQ(error, *firstRefusal);
    }
    // One for each of the four rows that sign. The refused rows never got as far as the platform.
    EXPECT_EQ(verifications_, 4);
}

// Bob has alice's token (read off her curl's command line): on a connection
// of his, or of anyone but her, every call is refused as unauthorized, and
// her session goes on as if nothing had happened.
TEST_F(CryptoServiceTest, ATokenIsGoodOnlyOnConnectionsOfTheMachineUserWhoSignedIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make machine users";
    testing::MachineAccounts accounts({"tka", "tkb"});
    namespace fs = std::filesystem;
    const fs::path d = dir_.path();
    ASSERT_EQ(::chown(d.c_str(), accounts.uid(0), accounts.gid(0)), 0);
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    std::ofstream(d / "secret.txt") << "alice's secret";
    ASSERT_EQ(::chown((d / "secret.txt").c_str(), accounts.uid(0), accounts.gid(0)), 0);
    ASSERT_EQ(::chmod((d / "secret.txt").c_str(), 0600), 0);
    const auto alice =
        std::make_shared<AppSession>(user_, platform::localuser::lookUpMachineUser(accounts.uid(0)));
    {
        std::unique_lock lock(context_->appSessionsMutex());
        context_->appSessions().emplace(alice->id(), alice);
    }
    // The last use is put 100 seconds back, so that any renewal moves it visibly. Without this, a
    // touch within the same second might go unnoticed.
    alice->touch(std::chrono::system_clock::now() - std::chrono::seconds(100));
    const std::int64_t lastUse = alice->lastUse();
    const std::string secret =
        R"({"local_file_path":")" + (d / "secret.txt").string() + R"(","attached":true})";
    const std::string auth = "/nuvex/orvo/client/core/proto/AuthService?format=json&method=";
    const std::string events = "/nuvex/orvo/client/core/proto/EventService?format=json&method=pull";
    const nuvex::orvo::testing::HttpHeaders token{{"Authorization", bearer(alice->id())}};
    nuvex::orvo::testing::LogCapture log;
    // The calls are chosen for their effects: prolong would renew the session, signing would give
    // away the file, and logout would end the session. Logout comes last, so that the calls before
    // it still meet a live session.
    struct Case {
        std::string target, body;
    } cases[] = {
        {auth + "prolong", "{}"},
        {kCryptoPath, secret},
        {events, "{}"},
        {auth + "logout", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Root may read any file, yet its connection is refused just like bob's: the token is
        // bound to one machine user, not to a level of rights.
        for (const bool asRoot : {false, true}) {
            const HttpReply reply =
                asRoot ? nuvex::orvo::testing::httpRequest(port_, "POST", c.target, c.body,
                                                           testing::withJson(token))
                       : testing::httpRequestAs(accounts.name(1), port_, c.target, c.body, token);
            EXPECT_EQ(reply.status, 401u);
            EXPECT_EQ(errorOf(reply), "client_core 2");
            EXPECT_THAT(reply.header("X-ORVO-Error-Message").value_or(""),
                        HasSubstr("not issued to this machine user"));
            // The body says only why: no signature, nothing of her file.
            EXPECT_EQ(reply.body,
                      "the local token was not issued to this machine user; sign in at /auth/new\n");
        }
    }
    // The session still exists, so logout did nothing, and its last use is unchanged, so neither
    // prolong nor the refused calls renewed it.
    EXPECT_TRUE(hasSession(alice->id()));
    EXPECT_EQ(alice->lastUse(), lastUse);
    EXPECT_EQ(verifications_, 0);
    EXPECT_THAT(log.text(), HasSubstr("a local token of machine user " + std::to_string(accounts.uid(0)) +
                                      " came from machine user " + std::to_string(accounts.uid(1))));

    // Her own connection: the same token works.
    const HttpReply own = testing::httpRequestAs(accounts.name(0), port_, kCryptoPath, secret, token);
    ASSERT_EQ(own.status, 200u) << errorOf(own);
    // An attached signature carries the content unencrypted, so her text can be searched for in
    // the bytes.
    const auto bytes = signature(own);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("alice's secret"), std::string::npos);
    EXPECT_GT(alice->lastUse(), lastUse);
}

// A detached signature hashes the file as it is read, whatever its size; a
// signature that holds the file is refused past the limit, with a reason.
TEST_F(CryptoServiceTest, FilesStreamDetachedAndHaveALimitAttached) {
    // The letters repeat every 23 bytes, which does not divide a power of two. A buffer-sized
    // block that was lost, doubled or swapped would therefore change the content and break the
    // signature.
    const auto write = [&](const std::string& name, std::size_t size) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
        std::ofstream(dir_.path() / name, std::ios::binary) << content;
        return std::pair((dir_.path() / name).string(), content);
    };
    // Three times the attached limit plus an odd rest, 3158073 bytes, so reading it in blocks ends
    // with a partial one.
    const auto [large, largeContent] = write("large", 3 * kAttachedLimit + 12345);
    const auto [atLimit, atLimitContent] = write("at-limit", kAttachedLimit);
    const auto [over, overContent] = write("over", kAttachedLimit + 1);
    const auto path = [](const std::string& p, bool attached) {
        return R"({"local_file_path":")" + p + R"(","attached":)" + (attached ? "true" : "false") + "}";
    };

    const HttpReply detached = sign(path(large, false));
    ASSERT_EQ(detached.status, 200u) << errorOf(detached);
    // The file is about 3 MiB, so a signature below 64 KiB cannot contain it.
    EXPECT_LT(signature(detached).size(), 64u * 1024);
    const auto checked = opensslVerify(signature(detached), largeContent);
    EXPECT_EQ(checked.exitCode, 0) << checked.err;

    const HttpReply whole = sign(path(atLimit, true));
    ASSERT_EQ(whole.status, 200u) << errorOf(whole);
    const auto verified = opensslVerify(signature(whole));
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    std::ifstream out(dir_.path() / "out", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), atLimitContent);
    EXPECT_EQ(verifications_, 2);

    // The large file was signed detached just above, so it is refused here for being attached and
    // not for its size alone.
    for (const std::string& json : {path(over, true), path(large, true)}) {
        SCOPED_TRACE(json);
        const HttpReply refused = sign(json);
        EXPECT_EQ(refused.status, 500u);
        EXPECT_EQ(errorOf(refused), "client_core 27");
        EXPECT_THAT(refused.header("X-ORVO-Error-Message").value_or(""),
                    HasSubstr("larger than the 1048576 bytes an attached signature may hold"));
        EXPECT_EQ(refused.body, "");
    }
    // Refused before the platform is asked.
    EXPECT_EQ(verifications_, 2);

    // The platform takes the content itself: past the limit it is not sent.
    user_->setPkiCertificateId(7);
    const HttpReply remote = sign(path(over, false));
    EXPECT_EQ(errorOf(remote), "client_core 27");
    EXPECT_THAT(remote.header("X-ORVO-Error-Message").value_or(""),
                HasSubstr("a signature through the platform may take"));
    const HttpReply remoteWithin = sign(path(atLimit, false));
    ASSERT_EQ(remoteWithin.status, 200u) << errorOf(remoteWithin);
    // The platform's answer repeats the content after a short prefix, so being longer than the
    // limit shows that the whole file was sent.
    EXPECT_GT(signature(remoteWithin).size(), kAttachedLimit);
}

// A file past the detached limit (sparse, a byte more than a MiB here) is
// refused before it is read, with its limit and the setting's name; one at
// the limit is signed.
TEST_F(CryptoServiceTest, ADetachedSignatureHasALimitToo) {
    constexpr std::uint64_t kLimit = 1024 * 1024;
    // A second service with a low detached limit. It is not registered with the server, so it is
    // called directly, with the session's id put into the controller by hand.
    const auto limited = std::make_shared<CryptoService>(context_, kAttachedLimit, kLimit);
    const auto call = [&](std::uint64_t size) {
        const auto path = dir_.path() / ("sparse" + std::to_string(size));
        std::ofstream(path) << "sparse";
        // Extending a file with truncate leaves a hole that reads as zeros, so even a huge size
        // takes next to no disk space. The stream above is a temporary and has already written and
        // closed the file.
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
        ProtoRpcController rpc;
        rpc.appSessionId = session_->id();
        proto::SignCmsRequest request;
        request.set_local_file_path(path.string());
        proto::SignCmsResponse response;
        std::promise<void> finished;
        // The call may finish on another thread, and `done` tells the test when. The wait below is
        // needed because the controller, the request, the response and `done` itself live in this
        // function.
        struct Done final : google::protobuf::Closure {
            explicit Done(std::promise<void>& p) : promise(p) {}
            void Run() override { promise.set_value(); }
            std::promise<void>& promise;
        } done(finished);
        limited->signCms(&rpc, &request, &response, &done);
        finished.get_future().wait();
        return std::pair(rpc.error(), response.signature().size());
    };
    const auto [refused, none] = call(kLimit + 1);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->category + " " + std::to_string(refused->code), "client_core 27");
    EXPECT_THAT(refused->message, HasSubstr("larger than the 1048576 bytes a detached signature may hash "
                                            "(TASKHUB_MAX_DETACHED_FILE_SIZE)"));
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(verifications_, 0);
    // The first value is the call's error, so it is empty when signing succeeded.
    const auto [signedOk, size] = call(kLimit);
    EXPECT_FALSE(signedOk) << signedOk->message;
    EXPECT_GT(size, 0u);
}

// One machine user's detached signatures of a huge sparse file take at most
// three of the four threads: another user's small signature is answered
// meanwhile. When the callers give up (curl's time-out closes their
// connections), the hashing stops and the user's next call is answered.
TEST_F(CryptoServiceTest, OneMachineUserLeavesThreadsToOthersAndGoneCallersStop) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make machine users";
    testing::MachineAccounts accounts({"fsa", "fsb"});
    namespace fs = std::filesystem;
    const fs::path d = dir_.path();
    ASSERT_EQ(::chown(d.c_str(), accounts.uid(0), accounts.gid(0)), 0);
    ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    // Exactly at the detached limit, so it is accepted, and hashing 1 TiB takes far longer than
    // the callers below will wait.
    const fs::path huge = d / "huge";
    std::ofstream(huge) << "huge";
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kDetachedLimit)), 0);
    ASSERT_EQ(::chown(huge.c_str(), accounts.uid(0), accounts.gid(0)), 0);
    std::vector<std::shared_ptr<AppSession>> sessions;
    for (std::size_t who : {0, 1}) {
        sessions.push_back(
            std::make_shared<AppSession>(user_, platform::localuser::lookUpMachineUser(accounts.uid(who))));
        std::unique_lock lock(context_->appSessionsMutex());
        context_->appSessions().emplace(sessions.back()->id(), sessions.back());
    }
    // The HTTP status curl saw ("000" when it gave up) after at most
    // `seconds`.
    const auto signAs = [&](std::size_t who, const std::string& json, int seconds) {
        // curl runs under the chosen machine user by way of setpriv, so that the connection is
        // that user's and fits the session's token. The body goes in through standard input, and
        // only the status code is printed.
        nuvex::orvo::testing::PeerOptions options;
        options.input = json;
        return nuvex::orvo::testing::runPeer({"setpriv",
                                              "--reuid=" + accounts.name(who),
                                              "--regid=" + accounts.name(who),
                                              "--init-groups",
                                              "--",
                                              "curl",
                                              "-sS",
                                              "--noproxy",
                                              "*",
                                              "-o",
                                              "/dev/null",
                                              "-w",
                                              "%{http_code}",
                                              "--max-time",
                                              std::to_string(seconds),
                                              "-X",
                                              "POST",
                                              "--data-binary",
                                              "@-",
                                              "-H",
                                              "Content-Type: application/json",
                                              "-H",
                                              "Authorization: " + bearer(sessions[who]->id()),
                                              "http://127.0.0.1:" + std::to_string(port_) + kCryptoPath},
                                             options)
            .out;
    };
    std::vector<std::future<std::string>> hashing;
    // Four calls, one more than a single user's share of threads, so that the cap is really
    // reached.
    for (int i = 0; i < 4; ++i)
        hashing.push_back(std::async(std::launch::async, [&] {
            return signAs(0, R"({"local_file_path":")" + huge.string() + R"("})", 6);
        }));
    // Gives the four calls time to start hashing. If the small signature came first, it would
    // prove nothing.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string small = R"({"data":")" + toBase64(std::string_view("small")) + R"("})";
    EXPECT_EQ(signAs(1, small, 60), "200");
    // Each caller gave up after its 6 seconds without an answer, which closes its connection.
    for (auto& call : hashing) EXPECT_EQ(call.get(), "000");
    // The first user can be served again only if the abandoned hashing has let go of the threads.
    EXPECT_EQ(signAs(0, small, 60), "200");
}

TEST(AttachedFileLimitTest, TheSettingTakesBytesOrNginxUnits) {
    // A unit multiplies by a power of 1024 in either case of letter, so "64m" is 67108864. An
    // empty value counts as unset, while "0" is a real limit of zero. The last two rows are
    // overflows: the first number exceeds 64 bits by itself, and 17179869184 is 2^34, which with
    // "g" gives 2^64, one more than fits.
    struct Row {
        const char* value;                   // null: unset
        std::optional<std::uint64_t> limit;  // none: refused
    } rows[] = {
        {nullptr, CryptoService::kDefaultAttachedFileLimit},
        {"", CryptoService::kDefaultAttachedFileLimit},
        {"1024", 1024},
        {"0", 0},
        {"64m", 64ull << 20},
        {"2G", 2ull << 30},
        {"512k", 512ull << 10},
        {"x", std::nullopt},
        {"12q", std::nullopt},
        {"m", std::nullopt},
        {"-1", std::nullopt},
        {"1 m", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"17179869184g", std::nullopt},
    };
    // The environment belongs to the whole process, so the settings are cleared again at the end
    // to keep them from other tests.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        if (row.value)
            ::setenv("TASKHUB_MAX_ATTACHED_FILE_SIZE", row.value, 1);
        else
            ::unsetenv("TASKHUB_MAX_ATTACHED_FILE_SIZE");
        if (row.limit)
            EXPECT_EQ(CryptoService::attachedFileLimitFromEnvironment(), *row.limit);
        else
            EXPECT_THROW(CryptoService::attachedFileLimitFromEnvironment(), std::invalid_argument);
    }
    ::unsetenv("TASKHUB_MAX_ATTACHED_FILE_SIZE");

    // The detached limit reads its own setting alike, 4 GiB by default.
    ::unsetenv("TASKHUB_MAX_DETACHED_FILE_SIZE");
    EXPECT_EQ(CryptoService::detachedFileLimitFromEnvironment(), 4ull << 30);
    ::setenv("TASKHUB_MAX_DETACHED_FILE_SIZE", "16g", 1);
    EXPECT_EQ(CryptoService::detachedFileLimitFromEnvironment(), 16ull << 30);
    ::setenv("TASKHUB_MAX_DETACHED_FILE_SIZE", "16q", 1);
    EXPECT_THROW(CryptoService::detachedFileLimitFromEnvironment(), std::invalid_argument);
    ::unsetenv("TASKHUB_MAX_DETACHED_FILE_SIZE");
}

TEST_F(CryptoServiceTest, APersonOfThePlatformsPkiSignsThere) {
    // From here on the content goes to the platform and the local key is not used, though one is
    // open.
    user_->setPkiCertificateId(7);
    const auto path = dir_.path() / "file.txt";
    std::ofstream(path) << "from file";
    const HttpReply reply = sign(R"({"local_file_path":")" + path.string() + R"(","disable_cades":true})");
    ASSERT_EQ(reply.status, 200u) << errorOf(reply);
    const auto bytes = signature(reply);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "remote:1:from file");
    // The platform signs with its own certificate, so it is not asked to verify one first.
    EXPECT_EQ(verifications_, 0);

    // The platform's error comes back as it is.
    const auto empty = dir_.path() / "empty";
    // Creates an empty file. The braces matter: with parentheses this would declare a variable
    // named `empty`.
    std::ofstream{empty};
    const HttpReply failed = sign(R"({"local_file_path":")" + empty.string() + R"("})");
    EXPECT_EQ(failed.status, 500u);
    EXPECT_EQ(errorOf(failed), "client_core 15");
}

TEST_F(CryptoServiceTest, SigningWaitsForThePlatformWithoutHoldingTheWorkers) {
    // A platform of its own, on its own thread, that answers once the test
    // has seen the local API answer another call meanwhile.
    std::promise<void> gate;
    // A shared future, because the handler keeps a copy and several requests wait for the same
    // gate.
    const std::shared_future<void> opened = gate.get_future().share();
    boost::asio::io_context platformIo;
    // Keeps run() from returning while the platform has nothing to do.
    auto platformWork = boost::asio::make_work_guard(platformIo);
    auto config = std::make_shared<http_server::Config>();
    config->host = "127.0.0.1";
    // Port 0 lets the system choose a free one. The real number is asked for after listen().
    config->port = 0;
    http_server::Routes routes;
    routes["/nuvex/orvo/service/crypto/proto/Crypto"] =
        [opened](const std::shared_ptr<http_server::Request>& r) {
            // This blocks the platform's only thread, so the first call holds up the others until
            // the gate opens.
            opened.wait();
            service::crypto::proto::VerifyCertificateResponse reply;
            reply.set_valid(true);
            const std::string body = reply.SerializeAsString();
            r->writeResponseHead(200, {{"Content-Length", std::to_string(body.size())}}) << body;
            r->send(false);
        };
    config->handler = http_server::PathRouter(std::move(routes));
    http_server::Server platform(platformIo, config);
    platform.listen();
    std::thread platformThread([&] { platformIo.run(); });
    // Stops the loop and joins the thread however the test ends. Destroying a thread that is still
    // joinable would terminate the program.
    struct Join {
        std::thread& thread;
        boost::asio::io_context& io;
        ~Join() {
            io.stop();
            thread.join();
        }
    } join{platformThread, platformIo};
    // Opens the gate at the latest when the test is left. It is declared after `join` and so
    // destroyed before it: otherwise the join would wait for a handler that is itself waiting for
    // the gate. The flag keeps set_value() to one call, as a second would throw.
    struct Open {
        std::promise<void>& gate;
        bool done = false;
        void operator()() {
            if (!std::exchange(done, true)) gate.set_value();
        }
        ~Open() { (*this)(); }
    } open{gate};
    user_->requestFactory().setBaseUrl("http://127.0.0.1:" + std::to_string(platform.port()));

    // More signing calls than the local API has workers.
    std::vector<std::future<HttpReply>> calls;
    for (int i = 0; i < 3; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return sign(R"({"data":"AA=="})"); }));
    // Time for the signing calls to reach the closed gate, so that the ping really competes with
    // them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // An exception must not leave the test here. The futures in `calls` would be destroyed before
    // `open`, and those of std::async wait for their calls, which cannot end while the gate is
    // closed.
    EXPECT_NO_THROW(EXPECT_EQ(nuvex::orvo::testing::httpRequest(port_, "GET", "/ping", "", {}).status, 200u));
    // A wait of zero only asks for the state: the first call is still pending, so the ping was
    // answered while signing was under way.
    EXPECT_EQ(calls[0].wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    open();
    for (auto& call : calls) EXPECT_EQ(call.get().status, 200u);

    platform.stop();
}

}  // namespace
}  // namespace nuvex::orvo::client::core

/*
 * Drives the settings service over loopback HTTP and checks each outcome in three places: the
 * reply, the settings file on disk, and the network configuration held by the shared context. The
 * fixture registers the service with a server running in this process, so a test can post a
 * request and then look straight into the context that the service changed. A set call is expected
 * to write the file and update the context together, and a refused one to leave both as they were.
 * Tests that need other accounts call through the machine-user helpers and are skipped unless run
 * as root.
 */
#include "core_fixture.h"
#include "machine_users.h"

#include "core/netcall_settings.h"
#include "core/settings_service.h"
#include "pbconvert/json.h"
#include "testing/log_capture.h"
#include "testing/loopback_http.h"
#include "testing/temp_dir.h"
#include "utils/file.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <grp.h>

namespace nuvex::orvo::client::core {
namespace {

using nuvex::orvo::testing::HttpReply;
using ::testing::HasSubstr;
using ::testing::Not;

// The query ends in "method=", so the method name has to be appended last; call() and the requests
// made as other users rely on this.
constexpr char kSettingsPath[] = "/nuvex/orvo/client/core/proto/SettingsService?format=json&method=";

// Keeps the service, the context and the port in reach of the tests, so that one test can mix HTTP
// calls with direct calls such as loadGlobalSettings().
class SettingsTest : public testing::CoreFixture {
protected:
    // The service_ member below has its own initialiser and so exists before this body runs; the
    // routes must be filled before they are moved into the server.
    SettingsTest() {
        http_server::Routes routes;
        registerService(service_, context_, routes);
        startServer(std::move(routes));
    }

    // Posts as the user running the test. The headers parameter lets a test add its own, such as
    // Origin, to look like a browser.
    HttpReply call(const std::string& method, const std::string& json,
                   const nuvex::orvo::testing::HttpHeaders& headers = {}) {
        return nuvex::orvo::testing::httpRequest(port_, "POST", kSettingsPath + method, json,
                                                 testing::withJson(headers));
    }

    // Reads the bytes from disk without going through the service, so a test sees the password in
    // its stored form and can compare whole contents before and after a refused call.
    std::string file() {
        const auto bytes = readFile(context_->workFolder() / "global_settings.json");
        return std::string(bytes.begin(), bytes.end());
    }

    // Call this again after each change instead of keeping the reference, since a set call may put
    // a new settings object in the context. The cast is to a reference, so settings of another
    // class throw std::bad_cast.
    const NetcallSettings& applied() {
        auto settings = context_->netcallConfig().settings;
        EXPECT_TRUE(settings);
        return dynamic_cast<const NetcallSettings&>(*settings);
    }

    // root is always one; run by anyone else, the test's own user is made
    // one through its primary group.
    static std::string adminGroup() {
        // The process id keeps parallel runs apart: process 4321 uses the group otadmins4321. The
        // group need not exist yet, and the administrator test creates it later under this same
        // name.
        if (::geteuid() == 0) return "otadmins" + std::to_string(::getpid());
        // getgrgid may return storage that a later call overwrites, so the name is copied into the
        // returned string at once. A group id without an entry gives an empty name.
        const group* own = ::getgrgid(::getegid());
        return own ? own->gr_name : "";
    }

    // The administrators' group is fixed here, when the fixture is built, before any test body can
    // create accounts.
    std::shared_ptr<SettingsService> service_ =
        std::make_shared<SettingsService>(context_, Administrators(adminGroup()));
};

TEST_F(SettingsTest, WithoutAFileTheSettingsAreEmpty) {
    const HttpReply reply = call("getGlobalSettings", "");
    EXPECT_EQ(reply.status, 200u);
    // The settings object is present but has no fields: a missing file is a normal first state and
    // not an error.
    EXPECT_EQ(reply.body, R"({"settings":{}})");
    EXPECT_NO_THROW(service_->loadGlobalSettings());
    EXPECT_EQ(context_->netcallConfig().serverUrl, "");
    // The pointer stays null until something is set or loaded, so applied() is of no use in this
    // state.
    EXPECT_FALSE(context_->netcallConfig().settings);
}

TEST_F(SettingsTest, TheProxyPasswordIsWriteOnlyAndSealedInTheFile) {
    // The capture has to start before the first change, because the log line checked near the end
    // is written during the loop below.
    nuvex::orvo::testing::LogCapture log;
    ASSERT_EQ(call("setGlobalSettings", R"({"settings":{"server_url":"http://127.0.0.1:9",
        "server_http_settings":{"timeout_sec":7,"use_proxy":true,
        "proxy":{"address":"proxy.local","port":3128,"username":"u","password":"pw-secret"}}}})")
                  .status,
              200u);
    // The file holds the password sealed, marked by the dp1: prefix, while the context holds it in
    // the clear, because the network layer has to send it to the proxy.
    EXPECT_THAT(file(), Not(HasSubstr("pw-secret")));
    EXPECT_THAT(file(), HasSubstr(R"("password":"dp1:)"));
    EXPECT_EQ(context_->netcallConfig().serverUrl, "http://127.0.0.1:9");
    EXPECT_EQ(applied().timeout(), 7);
    // Only timeout_sec was sent, as 7; the connect timeout does not follow it and keeps its
    // default of 20.
    EXPECT_EQ(applied().connectTimeout(), 20);
    ASSERT_TRUE(applied().proxy());
    EXPECT_EQ(applied().proxy()->address(), "proxy.local");
    EXPECT_EQ(applied().proxy()->password(), "pw-secret");
    // The request has no such field: loopback is kept off the proxy without being asked for.
    EXPECT_EQ(applied().proxy()->noProxy(), "127.0.0.1");

    const HttpReply got = call("getGlobalSettings", "");
    EXPECT_EQ(got.status, 200u);
    // Looks for the field name and not just the value, so a sealed or an empty password in the
    // reply would fail here too.
    EXPECT_THAT(got.body, Not(HasSubstr("password")));
    proto::GetGlobalSettingsResponse response;
    jsonToProtobuf3(got.body, response);
    EXPECT_EQ(response.settings().server_url(), "http://127.0.0.1:9");
    EXPECT_EQ(response.settings().server_http_settings().timeout_sec(), 7u);
    EXPECT_EQ(response.settings().server_http_settings().proxy().address(), "proxy.local");
    EXPECT_EQ(response.settings().server_http_settings().proxy().username(), "u");

    // Sent back without the password, the settings keep the stored one;
    // aimed anywhere else, they drop it rather than hand it to a new peer.
    const auto resend = [&](const std::string& url, const std::string& address, unsigned port) {
        // Leaves the password out, as a client would that sends back what getGlobalSettings gave
        // it.
        return call("setGlobalSettings",
                    R"({"settings":{"server_url":")" + url +
                        R"(","server_http_settings":{"use_proxy":true,"proxy":{"address":")" + address +
                        R"(","port":)" + std::to_string(port) + R"(,"username":"u"}}}})")
            .status;
    };
    // Server URL, proxy address and proxy port all match what is stored, so the missing password
    // is filled in from the stored one.
    ASSERT_EQ(resend("http://127.0.0.1:9", "proxy.local", 3128), 200u);
    EXPECT_EQ(applied().proxy()->password(), "pw-secret");
    // Each row differs from the stored settings in exactly one part: the server port (9 to 10),
    // the proxy address, or the proxy port (3128 to 8080). Any one of them is enough to drop the
    // password.
    struct Move {
        const char* url;
        const char* address;
        unsigned port;
    } moves[] = {{"http://127.0.0.1:10", "proxy.local", 3128},
                 {"http://127.0.0.1:9", "proxy.evil", 3128},
                 {"http://127.0.0.1:9", "proxy.local", 8080}};
    for (const auto& move : moves) {
        SCOPED_TRACE(std::string(move.url) + " " + move.address + ":" + std::to_string(move.port));
        // Stores the password again for every row, since the row before dropped it. Without this
        // the later rows would pass with nothing left to drop.
        ASSERT_EQ(call("setGlobalSettings", R"({"settings":{"server_url":"http://127.0.0.1:9",
            "server_http_settings":{"use_proxy":true,
            "proxy":{"address":"proxy.local","port":3128,"username":"u","password":"pw-secret"}}}})")
                      .status,
                  200u);
        ASSERT_EQ(resend(move.url, move.address, move.port), 200u);
        // The password is absent, not empty, and the check on the file expects the whole field to
        // be gone.
        EXPECT_EQ(applied().proxy()->password(), std::nullopt);
        EXPECT_THAT(file(), Not(HasSubstr("password")));
    }
    // This line comes from the first row, the one that moves the server from port 9 to port 10.
    EXPECT_THAT(log.lines(),
                ::testing::Contains(
                    HasSubstr(R"(server URL changed from "http://127.0.0.1:9" to "http://127.0.0.1:10")")));
    ASSERT_EQ(call("setGlobalSettings", R"({"settings":{"server_url":"http://127.0.0.1:10",
        "server_http_settings":{"use_proxy":true,
        "proxy":{"address":"proxy.local","port":3128,"username":"u","password":"pw-secret"}}}})")
                  .status,
              200u);

    // A fresh start reads the file as it was left.
    auto other = std::make_shared<ServiceContext>(io_);
    // The second context shares no settings with the first, so what it shows can only come from
    // the file. The service is a temporary and the loaded values outlive it in the context.
    SettingsService(other).loadGlobalSettings();
    EXPECT_EQ(other->netcallConfig().serverUrl, "http://127.0.0.1:10");
    EXPECT_EQ(other->netcallConfig().settings->proxy()->password(), "pw-secret");
}

TEST_F(SettingsTest, DefaultsAndAPlainPasswordOfAnEarlierVersion) {
    // With no HTTP settings in the request the context still gets a settings object, filled with
    // defaults and without a proxy.
    ASSERT_EQ(call("setGlobalSettings", R"({"settings":{"server_url":"http://h"}})").status, 200u);
    EXPECT_EQ(applied().timeout(), 20);
    EXPECT_EQ(applied().connectTimeout(), 20);
    EXPECT_TRUE(applied().keepAlive());
    EXPECT_FALSE(applied().proxy());
    EXPECT_FALSE(applied().userAgent());
    ASSERT_EQ(call("setGlobalSettings", R"({"settings":{"server_http_settings":{"use_proxy":true}}})").status,
              200u);
    // Asking for a proxy without describing one gives a proxy object with an empty address and
    // port 0, not a null one.
    ASSERT_TRUE(applied().proxy());
    EXPECT_EQ(applied().proxy()->address(), "");
    EXPECT_EQ(applied().proxy()->port(), 0u);

    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is loaded. The unknown field must be skipped, and a password without the dp1:
    // prefix is taken as it stands.
    std::ofstream(context_->workFolder() / "global_settings.json")
        << R"({"server_url":"http://old","unknown":1,"server_http_settings":{"use_proxy":true,)"
           R"("proxy":{"address":"p","port":1,"username":"u","password":"plain-old"}}})";
    service_->loadGlobalSettings();
    EXPECT_EQ(context_->netcallConfig().serverUrl, "http://old");
    EXPECT_EQ(applied().proxy()->password(), "plain-old");
    EXPECT_THAT(call("getGlobalSettings", "").body, Not(HasSubstr("plain-old")));
}

// One browser header is enough for a 403, on reading as well as on changing. The third case covers
// a lower-case header name, as names are case-insensitive in HTTP, and the value "null", which
// browsers send for an opaque origin.
TEST_F(SettingsTest, BrowsersCannotReachTheCallsWithoutToken) {
    for (const auto& header : std::vector<std::pair<std::string, std::string>>{
             {"Origin", "https://example.org"}, {"Sec-Fetch-Site", "cross-site"}, {"origin", "null"}}) {
        SCOPED_TRACE(header.first);
        EXPECT_EQ(call("setGlobalSettings", R"({"settings":{"server_url":"http://evil"}})", {header}).status,
                  403u);
        EXPECT_EQ(call("getGlobalSettings", "", {header}).status, 403u);
    }
    // No file was ever stored in this test, so its absence shows that the refused calls stopped
    // before writing.
    EXPECT_FALSE(std::filesystem::exists(context_->workFolder() / "global_settings.json"));
    EXPECT_EQ(context_->netcallConfig().serverUrl, "");
}

TEST_F(SettingsTest, ASealedPasswordThatDoesNotOpenFailsTheCall) {
    ASSERT_EQ(call("setGlobalSettings", R"({"settings":{"server_http_settings":{"use_proxy":true,
        "proxy":{"address":"p","password":"pw"}}}})")
                  .status,
              200u);
    // The sealed password can be opened only with this key. The reply would not carry the password
    // anyway, yet the read has to fail instead of quietly passing over a value that is lost.
    std::filesystem::remove(context_->workFolder() / "machine.key");
    const HttpReply reply = call("getGlobalSettings", "");
    EXPECT_EQ(reply.status, 500u);
    EXPECT_TRUE(reply.header("X-ORVO-Error-Code"));
}

// The global settings decide where every person's name and password go:
// only root and the administrators' group change them, whoever the kernel
// says the caller is.
// A server address that could never be reached is refused when it is set,
// with the text the settings card shows for it, and the one stored stays; a
// host with or without a port is taken as the rest of the system takes it
// (http), and an empty one (none yet) too.
TEST_F(SettingsTest, AServerUrlIsAHostAndPortOrAnHttpOrHttpsUrl) {
    // Gives the refused rows a valid address to leave in place.
    ASSERT_EQ(call("setGlobalSettings", R"({"settings":{"server_url":"https://platform.example:8443/api"}})")
                  .status,
              200u);
    const std::string stored = file();
    struct Row {
        std::string url;
        bool taken;
    };
    const std::vector<Row> rows = {
        {"not a url", false},
        {"/relative/path", false},
        {"host:port", false},
        {"host:99999", false},
        {":8080", false},
        {"ftp://platform.example", false},
        {"http://", false},
        {"http:///path", false},
        {"http://host:99999", false},
        {"http://host:", false},
        {"http://ho st", false},
        {"http://[::1", false},
        {"HTTPS://Platform.Example", true},
        {"http://127.0.0.1:8080", true},
        {"http://[::1]:8080/x?y", true},
        {"http://user@host/", true},
        {"platform.example", true},
        {"127.0.0.1:40169", true},
        {"platform.example:8443/api", true},
        {"", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const HttpReply reply =
            call("setGlobalSettings", R"({"settings":{"server_url":")" + row.url + R"("}})");
        if (row.taken) {
            EXPECT_EQ(reply.status, 200u);
            EXPECT_EQ(context_->netcallConfig().serverUrl, row.url);
            continue;
        }
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.header("X-ORVO-Error-Category"), "client_core");
        EXPECT_EQ(reply.header("X-ORVO-Error-Code"), "34");
        EXPECT_EQ(reply.header("X-ORVO-Error-Message"),
                  "invalid server url: server_url \"" + row.url +
                      "\" is not a server address: send host:port or an http or https URL "
                      "(https://host[:port]/...)");
        EXPECT_EQ(context_->netcallConfig().serverUrl, "https://platform.example:8443/api");
        EXPECT_EQ(file(), stored);
    }
}

// A settings file that cannot be written names its path, not only the
// system's reason.
TEST_F(SettingsTest, AFileThatCannotBeWrittenIsNamed) {
    // The service writes to this temporary name first, so a directory standing there stops the
    // write before the real file is touched.
    const auto blocker = context_->workFolder() / "global_settings.json.tmp";
    std::filesystem::create_directories(blocker);
    const HttpReply reply = call("setGlobalSettings", R"({"settings":{"server_url":"http://platform"}})");
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(reply.header("X-ORVO-Error-Category"), "generic");
    // The name is taken by something that is not a file of an earlier write.
    EXPECT_EQ(reply.header("X-ORVO-Error-Code"), std::to_string(EEXIST));
    // The path in the message is that of the temporary file, the one the failed operation was
    // working on.
    EXPECT_EQ(reply.header("X-ORVO-Error-Message"),
              std::strerror(EEXIST) + std::string(": ") + blocker.string());
}

TEST_F(SettingsTest, OnlyAnAdministratorChangesTheGlobalSettings) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make machine users and call as them";
    // Index 0 is "adm", a member of the group, and index 1 is "usr", who is not.
    testing::MachineAccounts accounts({"adm", "usr"}, "otadmins", {"adm"});
    // The service was given its group name before this group existed, so the two names have to be
    // equal or the member would be refused for the wrong reason.
    ASSERT_EQ(accounts.adminGroup(), adminGroup());
    const std::string path = std::string(kSettingsPath) + "setGlobalSettings";
    ASSERT_EQ(call("setGlobalSettings", R"({"settings":{"server_url":"http://platform"}})").status, 200u);
    const std::string stored = file();

    const HttpReply refused =
        testing::httpRequestAs(accounts.name(1), port_, path, R"({"settings":{"server_url":"http://evil"}})");
    EXPECT_EQ(refused.status, 403u);
    EXPECT_EQ(refused.header("X-ORVO-Error-Category"), "client_core");
    EXPECT_EQ(refused.header("X-ORVO-Error-Code"), "403");
    EXPECT_EQ(refused.header("X-ORVO-Error-Message"),
              "permission denied: only root or a member of the group \"" + adminGroup() +
                  "\" (TASKHUB_ADMIN_GROUP) changes the global settings");
    EXPECT_EQ(file(), stored);
    EXPECT_EQ(context_->netcallConfig().serverUrl, "http://platform");
    // Reading stays open to everyone (the password never leaves).
    EXPECT_EQ(
        testing::httpRequestAs(accounts.name(1), port_, std::string(kSettingsPath) + "getGlobalSettings", "")
            .status,
        200u);

    // The same request path as the refused call, so group membership is what makes the difference.
    const HttpReply taken = testing::httpRequestAs(accounts.name(0), port_, path,
                                                   R"({"settings":{"server_url":"http://other"}})");
    EXPECT_EQ(taken.status, 200u) << taken.header("X-ORVO-Error-Message").value_or("");
    EXPECT_EQ(context_->netcallConfig().serverUrl, "http://other");
}

// A member of the group that may write the all-users folder (its layout in
// earlier versions: 2775, not sticky) swaps the work folder for one of his
// own while the service runs, with settings that name his listener: the
// service reads none of it, writes nothing there, and says why.
TEST_F(SettingsTest, AWorkFolderThatAnotherAccountCouldSwapIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make machine users";
    testing::MachineAccounts accounts({"swp"});
    ASSERT_EQ(call("setGlobalSettings", R"({"settings":{"server_url":"http://platform"}})").status, 200u);
    const auto work = context_->workFolder();
    const auto all = work.parent_path();
    // Opens the two folders above to everyone for reading, so the account can reach the shared
    // folder and that folder alone is writable by its group.
    for (const auto& above : {all.parent_path().parent_path(), all.parent_path()})
        ASSERT_EQ(::chmod(above.c_str(), 0755), 0);
    ASSERT_EQ(::chown(all.c_str(), 0, accounts.gid(0)), 0);
    // Write permission on a folder lets a group member rename entries he does not own; the sticky
    // bit would prevent that, and 02775 leaves it out.
    ASSERT_EQ(::chmod(all.c_str(), 02775), 0);
    nuvex::orvo::testing::PeerOptions in;
    in.cwd = all;
    in.mergeStderr = true;
    // Drops from root to the account before running the shell. The names are relative, which is
    // why the working folder is set to the shared one above.
    const auto swap = nuvex::orvo::testing::runPeer(
        {"setpriv", "--reuid=" + accounts.name(0), "--regid=" + accounts.name(0), "--init-groups", "--", "sh",
         "-c",
         R"(mv server server.old && mkdir server && echo '{"server_url":"http://evil"}' >server/global_settings.json)"},
        in);
    ASSERT_EQ(swap.exitCode, 0) << swap.out;

    nuvex::orvo::testing::LogCapture log;
    const HttpReply got = call("getGlobalSettings", "");
    EXPECT_EQ(got.header("X-ORVO-Error-Code"), "403");
    EXPECT_THAT(got.body, Not(HasSubstr("evil")));
    EXPECT_THROW(service_->loadGlobalSettings(), std::exception);
    EXPECT_EQ(call("setGlobalSettings", R"({"settings":{"server_url":"http://platform2"}})")
                  .header("X-ORVO-Error-Code"),
              "403");
    // The address set before the swap is still in force: neither the failed load nor the refused
    // change touched the context.
    EXPECT_EQ(context_->netcallConfig().serverUrl, "http://platform");
    EXPECT_THAT(log.lines(), ::testing::Contains(HasSubstr("orvo_client_2 is writable by group " +
                                                           std::to_string(accounts.gid(0)))));
    // The folder above put right, the planted folder is still another's.
    ASSERT_EQ(::chmod(all.c_str(), 0755), 0);
    // With group writing gone the check on the parent passes, and the owner of the work folder
    // itself becomes the reason for refusal.
    EXPECT_THAT(call("getGlobalSettings", "").header("X-ORVO-Error-Message").value_or(""),
                HasSubstr("server belongs to user " + std::to_string(accounts.uid(0))));
}

// What `setfacl -d` on a folder above gives the work folder, and an open
// umask: the settings file is still the service's alone.
TEST_F(SettingsTest, TheSettingsFileIsTheServicesAloneWhateverTheUmaskOrADefaultAcl) {
    const auto work = context_->workFolder();
    // No call has been made yet, so the folder is created here for setfacl to have something to
    // work on.
    std::filesystem::create_directories(work);
    const auto acl =
        nuvex::orvo::testing::runPeer({"setfacl", "-d", "-m", "g::rwx,o::rwx,u:nobody:rwx", work});
    if (acl.exitCode != 0) GTEST_SKIP() << "no default ACL here: " << acl.err;
    // The umask belongs to the whole process, so it also governs the server's writes. It is put
    // back before the first assertion, because a failing ASSERT leaves the test at once.
    const mode_t umask = ::umask(0);
    const HttpReply set = call("setGlobalSettings", R"({"settings":{"server_url":"http://platform"}})");
    ::umask(umask);
    ASSERT_EQ(set.status, 200u) << set.header("X-ORVO-Error-Message").value_or("");
    struct stat st {};
    ASSERT_EQ(::stat((work / "global_settings.json").c_str(), &st), 0);
    // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits, so 0600
    // means reading and writing by the owner and nothing else.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // With a null buffer and size 0 the call returns the attribute's size, or a negative value on
    // failure; a negative result here means that no access ACL was inherited from the folder.
    EXPECT_LT(::getxattr((work / "global_settings.json").c_str(), "system.posix_acl_access", nullptr, 0), 0);
}

}  // namespace
}  // namespace nuvex::orvo::client::core

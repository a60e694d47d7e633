// taskhub as a program: started in the foreground with its folders in a
// temporary folder, reached over its local API, stopped by signal.
#include "softcsp/testing/test_pki.h"
#include "testing/loopback_http.h"
#include "testing/peer.h"
#include "testing/platform_standin.h"
#include "testing/temp_dir.h"
#include "testing/tree_paths.h"
#include "utils/base64.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace nuvex::orvo {
namespace {

using ::testing::HasSubstr;

class Taskhub {
public:
    // `keepModes`: run by root, the service is started without the
    // capabilities that pass over files' modes, as a service user would run.
    Taskhub(const std::filesystem::path& root, const std::string& port,
            const std::vector<std::pair<std::string, std::string>>& environment = {}, bool keepModes = false)
        : workFolder_(root / "Tarvik" / "orvo_client_2" / "server"),
          logFolder_(workFolder_),
          stderrPath_(root / "stderr.txt") {
        for (const auto& [name, value] : environment) {
            if (name == "LOGS_DIRECTORY") logFolder_ = value.substr(0, value.find(':'));
        }
        // The global settings are changed by an administrator only: run by
        // anyone but root, the test's own primary group is made that.
        const group* own = ::geteuid() == 0 ? nullptr : ::getgrgid(::getegid());
        const std::string adminGroup = own ? own->gr_name : "";
        const std::string program = testing::buildPath("bin/taskhub").string();
        pid_ = fork();
        if (pid_ == 0) {
            const int err = ::open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) dup2(err, STDERR_FILENO);
            setenv("PROGRAMDATA", root.c_str(), 1);
            setenv("SOFTCSP_ROOT", (root / "softcsp").c_str(), 1);
            setenv("TASKHUB_PORT", port.c_str(), 1);
            if (!adminGroup.empty()) setenv("TASKHUB_ADMIN_GROUP", adminGroup.c_str(), 1);
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            if (keepModes && ::geteuid() == 0) {
                ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
                ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
            }
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Taskhub() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The first log file, where it is written or, once closed, in "logs".
    std::string log() const {
        std::stringstream text;
        for (const char* folder : {".", "logs"}) {
            std::ifstream in(logFolder_ / folder / "log_00000.txt");
            if (in) text << in.rdbuf();
        }
        return text.str();
    }

    // The port it listens on, once its log says so; 0 when it does not
    // within the time limit or the process ended.
    std::uint16_t awaitListening() {
        const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
        for (int i = 0; i < 300; ++i) {
            std::smatch match;
            const std::string text = log();
            if (std::regex_search(text, match, listening))
                return static_cast<std::uint16_t>(std::stoi(match[1]));
            if (exited()) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }

    // The exit code, or -1 when it did not exit within the limit.
    int wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (exited()) return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // What it wrote to standard error.
    std::string errorOutput() const {
        std::ifstream in(stderrPath_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void signal(int s) { kill(pid_, s); }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& workFolder() const { return workFolder_; }

private:
    bool exited() {
        if (pid_ <= 0) return true;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return false;
    }

    std::filesystem::path workFolder_;
    std::filesystem::path logFolder_;
    std::filesystem::path stderrPath_;
    pid_t pid_ = -1;
    int status_ = 0;
};

// The threads of a process, but its main thread, whose signal mask lets
// SIGTERM, SIGINT or SIGHUP in: such a thread takes the signal, and its default
// action ends the process without a stop. (The main thread waits for them
// in sigtimedwait, which lets them in while it waits.)
std::vector<std::string> threadsTakingStopSignals(pid_t pid) {
    std::vector<std::string> open;
    const std::uint64_t stopSignals =
        (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1));
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        if (task.path().filename() == std::to_string(pid)) continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        std::string name;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(5);
            if (line.rfind("SigBlk:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) & stopSignals) != stopSignals)
                open.push_back(task.path().filename().string() + name);
        }
    }
    return open;
}

// The name of thread `tid` of process `pid` (its comm).
std::string threadName(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::size_t threadsNamed(pid_t pid, const std::string& name) {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        count += threadName(pid, std::stoi(task.path().filename().string())) == name;
    return count;
}

TEST(TaskhubTest, ServesTheLocalApiAndStopsCleanlyOnSignal) {
    // SIGHUP: the terminal it was started from closed.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        testing::TempDir root;
        Taskhub taskhub(root.path(), "0");
        const std::uint16_t port = taskhub.awaitListening();
        ASSERT_NE(port, 0) << taskhub.log();

        const auto prolong =
            testing::httpRequest(port, "POST", "/nuvex/orvo/client/core/proto/AuthService?method=prolong", "",
                                 {{"Content-Type", "application/json"}});
        EXPECT_EQ(prolong.status, 401u);
        const auto pull =
            testing::httpRequest(port, "POST", "/nuvex/orvo/client/core/proto/EventService?method=pull", "",
                                 {{"Authorization", "Bearer a.b.c"}, {"Content-Type", "application/json"}});
        EXPECT_EQ(pull.status, 401u);
        EXPECT_EQ(testing::httpRequest(port, "GET", "/").status, 404u);
        // Only the main thread's wait takes the stop signals.
        EXPECT_THAT(threadsTakingStopSignals(taskhub.pid()), ::testing::IsEmpty());
        // ps, pgrep and ss show the process by the main thread's name: the
        // program's own; the workers have theirs.
        EXPECT_EQ(threadName(taskhub.pid(), taskhub.pid()), "taskhub");
        // The workers name themselves as they start, after the socket listens.
        for (int i = 0; i < 250 && threadsNamed(taskhub.pid(), "main_thread") < 32; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(threadsNamed(taskhub.pid(), "main_thread"), 32u);

        taskhub.signal(signal);
        EXPECT_EQ(taskhub.wait(), 0);
        const std::string log = taskhub.log();
        EXPECT_THAT(log, HasSubstr("<info> starting ..."));
        EXPECT_THAT(log, HasSubstr("<info> version 2.0.0.0"));
        EXPECT_THAT(log, HasSubstr("<info> started"));
        EXPECT_THAT(log, HasSubstr("<info> stopping ..."));
        EXPECT_THAT(log, HasSubstr("<info> stopped"));
        EXPECT_FALSE(std::filesystem::exists(taskhub.workFolder() / "taskhub.dmp"));
    }
}

// The reply to `bytes` sent as they are to 127.0.0.1:`port`: status, head
// lines by name and body, read until the server closes or is silent.
struct RawReply {
    unsigned status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
};
RawReply rawExchange(std::uint16_t port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    RawReply reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return reply;
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        const std::size_t end = text.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const std::size_t lengthAt = text.find("Content-Length: ");
        if (lengthAt != std::string::npos && lengthAt < end &&
            text.size() >= end + 4 + std::stoul(text.substr(lengthAt + 16)))
            break;
    }
    ::close(fd);
    const std::size_t end = text.find("\r\n\r\n");
    if (text.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
    reply.status = static_cast<unsigned>(std::stoul(text.substr(9, 3)));
    std::size_t at = text.find("\r\n") + 2;
    while (at < end) {
        const std::size_t next = text.find("\r\n", at);
        const std::string line = text.substr(at, next - at);
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) reply.headers[line.substr(0, colon)] = line.substr(colon + 2);
        at = next + 2;
    }
    reply.body = text.substr(end + 4);
    return reply;
}

// What the local API answers to a call it refuses before any method runs:
// the status the desktop expects, the three error headers (category "http"
// and the status as the code, so that the desktop's checks of a bare status
// still hold), the headers the status asks for and the reason as text.
TEST(TaskhubTest, EveryRefusalBeforeAMethodSaysWhy) {
    testing::TempDir root;
    Taskhub taskhub(root.path(), "0");
    const std::uint16_t port = taskhub.awaitListening();
    ASSERT_NE(port, 0) << taskhub.log();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    const std::string auth = "/nuvex/orvo/client/core/proto/AuthService";
    const std::string settings = "/nuvex/orvo/client/core/proto/SettingsService";
    struct Row {
        std::string request;
        unsigned status;
        std::string code;  // of the category "client_core" when not the status
        std::string message;
        std::pair<std::string, std::string> header{};
    };
    const std::vector<Row> rows = {
        {"POST /nuvex/orvo/nothing?method=x HTTP/1.1\r\n" + host + json + "\r\n", 404, "",
         "not found: nothing is served at this path"},
        {"GET " + auth + "?method=prolong HTTP/1.1\r\n" + host + json + "\r\n",
         405,
         "",
         "method not allowed: a call is a POST",
         {"Allow", "POST"}},
        {"GET /auth/new HTTP/1.1\r\n" + host + "\r\n",
         405,
         "",
         "method not allowed: a sign-in is a POST",
         {"Allow", "POST"}},
        {"POST " + auth + "?method=prolong HTTP/1.1\r\n" + host + json + "Content-Length: 5000\r\n\r\n", 413,
         "",
         "request entity too large: the body of 5000 bytes is longer than the 4096 bytes this request takes"},
        {"POST " + auth + "?method=prolong HTTP/1.1\r\n" + host + "\r\n", 415, "",
         "unsupported media type: a call's Content-Type is application/json, or a protobuf type "
         "(application/x-protobuf, application/protobuf, application/octet-stream)"},
        {"POST " + auth + "?method=prolong HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n" +
             json + "\r\n",
         421, "27",
         "bad request: the Host header does not name 127.0.0.1, [::1] or localhost with the port " +
             std::to_string(port)},
        {"POST " + auth + "?method=prolong HTTP/1.1\r\n" + host + json + "X-Big: " + std::string(70000, 'h') +
             "\r\n\r\n",
         431, "", "request header fields too large: the request head is longer than 65536 bytes"},
        {"POST " + auth + "?method=prolong HTTP/1.1\r\n" + host + json +
             "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         501, "",
         "not implemented: a body in Transfer-Encoding (chunked) is not read: send it with Content-Length"},
        {"POST " + auth + "?method=prolong HTTP/1.1\r\n" + host + json + "\r\n", 401, "",
         "unauthorized: no \"Authorization: Bearer <token>\"; /auth/new answers the token"},
        {"POST /auth/new HTTP/1.1\r\n" + host + "\r\n", 401, "",
         "unauthorized: no HTTP Basic credentials (name:password) to sign in with"},
        {"POST " + auth + "?method=prolong&method=logout HTTP/1.1\r\n" + host + json + "\r\n", 400, "",
         "bad request: the query names method or format more than once"},
        {"POST " + auth + " HTTP/1.1\r\n" + host + json + "\r\n", 400, "27",
         "bad request: no method in the query (?method=NAME)"},
        {"POST " + auth + "?method=nothing HTTP/1.1\r\n" + host + json + "\r\n",
         405,
         "27",
         "bad request: no method \"nothing\" in nuvex.orvo.client.core.proto.AuthService; its methods are "
         "logout, "
         "prolong",
         {"Allow", "POST"}},
        {"POST " + auth + "?method=prolong&format=xml HTTP/1.1\r\n" + host + json + "\r\n", 400, "",
         "bad request: format=xml is not a format of the local API: send format=json for JSON (in lower "
         "case), "
         "or no format for binary protobuf"},
        {"POST " + settings + "?method=getGlobalSettings HTTP/1.1\r\n" + host + json +
             "Origin: http://evil.example\r\n\r\n",
         403, "",
         "forbidden: a call without a token is not taken from a browser's page (Origin, Sec-Fetch-Site)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request.substr(0, 80));
        const RawReply reply = rawExchange(port, row.request);
        EXPECT_EQ(reply.status, row.status);
        const auto header = [&](const std::string& name) {
            const auto it = reply.headers.find(name);
            return it == reply.headers.end() ? std::string("(none)") : it->second;
        };
        EXPECT_EQ(header("X-ORVO-Error-Category"), row.code.empty() ? "http" : "client_core");
        EXPECT_EQ(header("X-ORVO-Error-Code"), row.code.empty() ? std::to_string(row.status) : row.code);
        EXPECT_EQ(header("X-ORVO-Error-Message"), row.message);
        EXPECT_EQ(header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(reply.body, row.message.substr(row.message.find(": ") + 2) + "\n");
        if (!row.header.first.empty()) {
            EXPECT_EQ(header(row.header.first), row.header.second);
        }
    }
}

TEST(TaskhubTest, APersonSignsInAtThePlatformAndTheStopRevokesTheToken) {
    testing::PlatformStandin standin;
    testing::StandinUser user;
    user.name = "ivanov";
    user.password = "secret";
    standin.addUser(user);
    testing::TempDir root;
    const std::string auth = "/nuvex/orvo/client/core/proto/AuthService?method=prolong";
    std::string localToken;
    {
        Taskhub taskhub(root.path(), "0");
        const std::uint16_t port = taskhub.awaitListening();
        ASSERT_NE(port, 0) << taskhub.log();
        const std::string settings = R"({"settings":{"server_url":")" + standin.baseUrl() + R"("}})";
        ASSERT_EQ(testing::httpRequest(
                      port, "POST",
                      "/nuvex/orvo/client/core/proto/SettingsService?method=setGlobalSettings&format=json",
                      settings, {{"Content-Type", "application/json"}})
                      .status,
                  200u);
        const auto login = testing::httpRequest(port, "POST", "/auth/new", "",
                                                {{"Authorization", "Basic " + toBase64("ivanov:secret")}});
        ASSERT_EQ(login.status, 200u) << taskhub.log();
        localToken = login.body;
        EXPECT_EQ(login.header("X-ORVO-Token"), standin.tokens().issued.back());
        EXPECT_EQ(testing::httpRequest(
                      port, "POST", auth, "",
                      {{"Authorization", "Bearer " + localToken}, {"Content-Type", "application/json"}})
                      .status,
                  200u);
        const auto refused = testing::httpRequest(port, "POST", "/auth/new", "",
                                                  {{"Authorization", "Basic " + toBase64("ivanov:wrong")}});
        EXPECT_EQ(refused.status, 401u);
        EXPECT_EQ(refused.header("X-ORVO-Error-Code"), "30");

        taskhub.signal(SIGTERM);
        EXPECT_EQ(taskhub.wait(), 0);
        EXPECT_EQ(standin.tokens().revoked, std::vector<std::string>{*login.header("X-ORVO-Token")});
    }
    // A new start has a new key: the local token of the last one is refused.
    // It starts with the settings of the last one (in a folder of its own, so
    // that its log is a new one).
    testing::TempDir next;
    const auto from = root.path() / "Tarvik" / "orvo_client_2" / "server";
    const auto to = next.path() / "Tarvik" / "orvo_client_2" / "server";
    std::filesystem::create_directories(to);
    std::filesystem::copy_file(from / "global_settings.json", to / "global_settings.json");
    Taskhub again(next.path(), "0");
    const std::uint16_t port = again.awaitListening();
    ASSERT_NE(port, 0);
    EXPECT_EQ(testing::httpRequest(
                  port, "POST", auth, "",
                  {{"Authorization", "Bearer " + localToken}, {"Content-Type", "application/json"}})
                  .status,
              401u);
    // The settings were kept: a login works at once.
    EXPECT_EQ(testing::httpRequest(port, "POST", "/auth/new", "",
                                   {{"Authorization", "Basic " + toBase64("ivanov:secret")}})
                  .status,
              200u);
    again.signal(SIGTERM);
    EXPECT_EQ(again.wait(), 0);
}

// curl against the local API, as a script of the interface would call it;
// the reply's body, or the failure with what curl printed.
testing::PeerResult curl(std::uint16_t port, const std::string& target, const std::string& json,
                         const std::optional<std::string>& authorization = {}) {
    std::vector<std::string> argv{"curl", "-sS",  "--fail-with-body",
                                  "-X",   "POST", "--data-binary",
                                  "@-",   "-H",   "Content-Type: application/json"};
    if (authorization) argv.insert(argv.end(), {"-H", "Authorization: " + *authorization});
    argv.push_back("http://127.0.0.1:" + std::to_string(port) + target);
    testing::PeerOptions options;
    options.input = json;
    return testing::runPeer(argv, options);
}

// The "signature" of a JSON reply of signCms, decoded.
std::vector<char> signatureOf(const std::string& json) {
    const std::regex member("\"signature\":\"([A-Za-z0-9+/=]+)\"");
    std::smatch match;
    if (!std::regex_search(json, match, member)) return {};
    return fromBase64(std::string_view(match[1].str()));
}

TEST(TaskhubTest, APersonSignsAFileWithAKeyOfTheTestPkiAndOpensslVerifiesIt) {
    using softcsp::testing::pkiFile;
    using softcsp::testing::pkiPath;
    testing::PlatformStandin standin;
    testing::TempDir root;
    // One person keeps the key in the provider, the other at the platform's PKI.
    struct Person {
        const char* name;
        const char* personId;
        bool platformKey;
    };
    const Person persons[] = {{"ivanov", "5d0c1f0e-8c4b-4f7a-9b1e-0a1b2c3d4e5f", false},
                              {"petrov", "6e1d2a1f-9d5c-4a8b-8c2f-1b2c3d4e5f60", true}};
    const auto pem = [](const char* file) {
        const auto bytes = pkiFile(file);
        return std::string(bytes.begin(), bytes.end());
    };
    for (const Person& p : persons) {
        testing::StandinUser user;
        user.name = p.name;
        user.password = "secret";
        user.personId = p.personId;
        standin.addUser(user);
        testing::StandinPerson kept{p.personId, pkiFile("user256.cer"), std::nullopt, std::nullopt,
                                    std::nullopt};
        if (p.platformKey) {
            kept.pkiCertificateId = 5;
            kept.keyPem = pem("user256.key");
            kept.certPem = pem("user256.pem");
        }
        standin.setPerson(kept);
    }
    const auto imported =
        testing::runPeer({testing::buildPath("bin/softcsp").string(), "--root",
                          (root.path() / "softcsp").string(), "import", "container-user256", "--cert",
                          pkiPath("user256.pem"), "--key", pkiPath("user256.key"), "--pin-file", "-"},
                         {{}, "1234\n", true});
    ASSERT_EQ(imported.exitCode, 0) << imported.out;

    Taskhub taskhub(root.path(), "0");
    const std::uint16_t port = taskhub.awaitListening();
    ASSERT_NE(port, 0) << taskhub.log();
    const std::string settings = "/nuvex/orvo/client/core/proto/SettingsService?format=json&method=";
    const auto configured = curl(port, settings + "setGlobalSettings",
                                 R"({"settings":{"server_url":")" + standin.baseUrl() + R"("}})");
    ASSERT_EQ(configured.exitCode, 0) << configured.err;

    const auto document = root.path() / "document.txt";
    std::ofstream(document) << "Платёжное поручение №1";
    auto trusted = pkiFile("root.pem");
    const auto ca = pkiFile("ca.pem");
    trusted.insert(trusted.end(), ca.begin(), ca.end());
    softcsp::testing::writeBinary(root.path() / "trusted.pem", trusted);

    for (const Person& p : persons) {
        SCOPED_TRACE(p.name);
        const auto login = testing::runPeer({"curl", "-sS", "--fail-with-body", "-X", "POST", "-u",
                                             std::string(p.name) + ":secret",
                                             "http://127.0.0.1:" + std::to_string(port) + "/auth/new"});
        ASSERT_EQ(login.exitCode, 0) << login.err << taskhub.log();
        const std::string bearer = "Bearer " + login.out;
        if (!p.platformKey) {
            const std::string key = R"({"settings":{"person_private_key":{"cert":")" +
                                    toBase64(pkiFile("user256.cer")) +
                                    R"(","container_name":"container-user256",)"
                                    R"("prov_name":"Tarvik Cryptographic Service Provider","prov_type":2,)"
                                    R"("key_spec":1,"save_container_pin":false,"container_pin":"1234"}}})";
            const auto opened = curl(port, settings + "setPersonalSettings", key, bearer);
            ASSERT_EQ(opened.exitCode, 0) << opened.out << taskhub.log();
        }
        const auto signedFile =
            curl(port, "/nuvex/orvo/client/core/proto/CryptoService?format=json&method=signCms",
                 R"({"local_file_path":")" + document.string() + R"("})", bearer);
        ASSERT_EQ(signedFile.exitCode, 0) << signedFile.out << taskhub.log();
        const auto signature = signatureOf(signedFile.out);
        ASSERT_FALSE(signature.empty()) << signedFile.out;
        const auto p7s = root.path() / (std::string(p.name) + ".p7s");
        softcsp::testing::writeBinary(p7s, signature);
        const auto verified = testing::runPeer(
            {"openssl", "cms", "-verify", "-engine", "gost", "-binary", "-inform", "DER", "-in", p7s.string(),
             "-content", document.string(), "-CAfile", (root.path() / "trusted.pem").string(), "-purpose",
             "any", "-out", "/dev/null"});
        EXPECT_EQ(verified.exitCode, 0) << verified.err;
    }
    // The local key's certificate was checked by the platform; the other
    // person's signature was made there.
    int verifications = 0, remoteSignatures = 0;
    for (const auto& r : standin.requests()) {
        verifications += r.method == "verifyCertificate";
        remoteSignatures += r.method == "signCms";
    }
    EXPECT_EQ(verifications, 1);
    EXPECT_EQ(remoteSignatures, 1);
    taskhub.signal(SIGTERM);
    EXPECT_EQ(taskhub.wait(), 0);
}

TEST(TaskhubTest, ATakenPortEndsTheServiceWithFailure) {
    testing::TempDir first, second;
    Taskhub running(first.path(), "0");
    const std::uint16_t port = running.awaitListening();
    ASSERT_NE(port, 0);
    Taskhub another(second.path(), std::to_string(port));
    EXPECT_EQ(another.wait(), 1);
    // The reason in the fatal record and in one line on standard error;
    // a start that failed is never logged as started.
    const std::string log = another.log();
    const std::size_t fatal = log.find("<fatal>");
    ASSERT_NE(fatal, std::string::npos) << log;
    EXPECT_THAT(log.substr(fatal), HasSubstr("cannot listen on 127.0.0.1:" + std::to_string(port) +
                                             ": bind: Address already in use"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("<info> started")));
    EXPECT_EQ(another.errorOutput(), "taskhub: start failed: cannot listen on 127.0.0.1:" +
                                         std::to_string(port) + ": bind: Address already in use\n");
    running.signal(SIGTERM);
    EXPECT_EQ(running.wait(), 0);
}

// A log folder the service cannot write ends the start at once, with the
// folder and the system's reason in one line, rather than at the first
// record, with a bare I/O error and an abort.
TEST(TaskhubTest, AnUnwritableLogFolderEndsTheStartWithItsReason) {
    testing::TempDir root;
    // As a folder of root's looks to the service's user: it may read and
    // search it, and its storage folder is there already.
    const std::filesystem::path logs = root.path() / "logs";
    std::filesystem::create_directories(logs / "logs");
    using std::filesystem::perms;
    std::filesystem::permissions(logs, perms::owner_read | perms::owner_exec);
    Taskhub taskhub(root.path(), "0", {{"LOGS_DIRECTORY", logs.string()}}, true);
    EXPECT_EQ(taskhub.wait(), 1);
    EXPECT_EQ(taskhub.errorOutput(),
              "taskhub: cannot open the log in " + logs.string() + ": Permission denied\n");
    std::filesystem::permissions(logs, std::filesystem::perms::owner_all);
}

// A second taskhub with the same folders fails to start and leaves the
// running one's log alone: its file stays where the running one writes it
// (a log that the second one collected would move under it) and holds
// nothing of the second.
TEST(TaskhubTest, ASecondStartLeavesTheRunningOnesLogAlone) {
    testing::TempDir root;
    Taskhub running(root.path(), "0");
    const std::uint16_t port = running.awaitListening();
    ASSERT_NE(port, 0) << running.log();
    Taskhub another(root.path(), std::to_string(port));
    EXPECT_EQ(another.wait(), 1);
    EXPECT_THAT(another.errorOutput(), HasSubstr("another taskhub runs with this log folder"));
    EXPECT_TRUE(std::filesystem::exists(running.workFolder() / "log_00000.txt"));
    EXPECT_FALSE(std::filesystem::exists(running.workFolder() / "logs" / "log_00000.txt"));
    EXPECT_THAT(running.log(), ::testing::Not(HasSubstr("<fatal>")));
    running.signal(SIGTERM);
    EXPECT_EQ(running.wait(), 0);
    EXPECT_THAT(running.log(), HasSubstr("<info> stopped"));
}

// The two options of the command line answer without starting anything;
// any other is refused with the usage.
TEST(TaskhubTest, AnswersHelpAndVersionAndRefusesOtherOptions) {
    const std::string program = testing::buildPath("bin/taskhub").string();
    // Bounded: a taskhub that took no notice would run on.
    const auto run = [&](const std::string& option) {
        return testing::runPeer({"timeout", "20", program, option});
    };
    const auto help = run("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, ::testing::StartsWith("Usage: taskhub [--help | --version]\n"));
    const auto version = run("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "taskhub 2.0.0.0\n");
    const auto unknown = run("--port=1");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_THAT(unknown.err, ::testing::StartsWith("taskhub: unknown option --port=1\nUsage: taskhub"));
}

// Under systemd with LogsDirectory=, the log goes where systemd says.
TEST(TaskhubTest, LogsWhereLogsDirectorySays) {
    testing::TempDir root;
    const std::filesystem::path logs = root.path() / "var-log-taskhub";
    std::filesystem::create_directories(logs);
    Taskhub taskhub(root.path(), "0",
                    {{"LOGS_DIRECTORY", logs.string() + ":" + (root.path() / "other").string()}});
    ASSERT_NE(taskhub.awaitListening(), 0) << taskhub.errorOutput();
    taskhub.signal(SIGTERM);
    EXPECT_EQ(taskhub.wait(), 0);
    EXPECT_THAT(taskhub.log(), HasSubstr("<info> stopped"));
    EXPECT_FALSE(std::filesystem::exists(taskhub.workFolder() / "log_00000.txt"));
    EXPECT_FALSE(std::filesystem::exists(taskhub.workFolder() / "logs"));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "other"));
}

TEST(TaskhubTest, ABadListOfOpenWorkflowPortsEndsTheServiceWithFailure) {
    for (const char* ports : {"8080,", "0", "8080;8443", "65536", "x"}) {
        testing::TempDir root;
        Taskhub taskhub(root.path(), "0", {{"TASKHUB_WORKFLOW_OPEN_PORTS", ports}});
        EXPECT_EQ(taskhub.wait(), 1) << ports;
        EXPECT_THAT(taskhub.log(), HasSubstr("bad TASKHUB_WORKFLOW_OPEN_PORTS")) << ports;
        EXPECT_THAT(taskhub.errorOutput(),
                    HasSubstr("taskhub: start failed: bad TASKHUB_WORKFLOW_OPEN_PORTS"))
            << ports;
    }
}

TEST(TaskhubTest, ACrashLeavesADumpInTheWorkFolder) {
    testing::TempDir root;
    Taskhub taskhub(root.path(), "0");
    ASSERT_NE(taskhub.awaitListening(), 0);
    taskhub.signal(SIGSEGV);
    EXPECT_EQ(taskhub.wait(), 128 + SIGSEGV);
    std::ifstream dump(taskhub.workFolder() / "taskhub.dmp");
    std::stringstream text;
    text << dump.rdbuf();
    EXPECT_THAT(text.str(), HasSubstr("signal 11 (SIGSEGV)"));
    EXPECT_THAT(text.str(), HasSubstr("backtrace:"));
}

}  // namespace
}  // namespace nuvex::orvo

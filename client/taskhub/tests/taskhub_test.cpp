// taskhub as a program: started in the foreground with its folders in a
// temporary folder, reached over its local API, stopped by signal.
#include "testing/loopback_http.h"
#include "testing/platform_standin.h"
#include "testing/temp_dir.h"
#include "utils/base64.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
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
    Taskhub(const std::filesystem::path& root, const std::string& port)
        : workFolder_(root / "Tarvik" / "orvo_client_2" / "server") {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("PROGRAMDATA", root.c_str(), 1);
            setenv("SOFTCSP_ROOT", (root / "softcsp").c_str(), 1);
            setenv("TASKHUB_PORT", port.c_str(), 1);
            execl(ORVO_TASKHUB, ORVO_TASKHUB, static_cast<char*>(nullptr));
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
            std::ifstream in(workFolder_ / folder / "log_00000.txt");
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

    void signal(int s) { kill(pid_, s); }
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
    pid_t pid_ = -1;
    int status_ = 0;
};

TEST(TaskhubTest, ServesTheLocalApiAndStopsCleanlyOnSignal) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        testing::TempDir root;
        Taskhub taskhub(root.path(), "0");
        const std::uint16_t port = taskhub.awaitListening();
        ASSERT_NE(port, 0) << taskhub.log();

        const auto prolong =
            testing::httpRequest(port, "POST", "/nuvex/orvo/client/core/proto/AuthService?method=prolong");
        EXPECT_EQ(prolong.status, 401u);
        const auto pull =
            testing::httpRequest(port, "POST", "/nuvex/orvo/client/core/proto/EventService?method=pull", "",
                                 {{"Authorization", "Bearer a.b.c"}});
        EXPECT_EQ(pull.status, 500u);
        EXPECT_EQ(testing::httpRequest(port, "GET", "/").status, 404u);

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
                      settings)
                      .status,
                  200u);
        const auto login = testing::httpRequest(port, "POST", "/auth/new", "",
                                                {{"Authorization", "Basic " + toBase64("ivanov:secret")}});
        ASSERT_EQ(login.status, 200u) << taskhub.log();
        localToken = login.body;
        EXPECT_EQ(login.header("X-ORVO-Token"), standin.tokens().issued.back());
        EXPECT_EQ(
            testing::httpRequest(port, "POST", auth, "", {{"Authorization", "Bearer " + localToken}}).status,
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
    EXPECT_EQ(
        testing::httpRequest(port, "POST", auth, "", {{"Authorization", "Bearer " + localToken}}).status,
        500u);
    // The settings were kept: a login works at once.
    EXPECT_EQ(testing::httpRequest(port, "POST", "/auth/new", "",
                                   {{"Authorization", "Basic " + toBase64("ivanov:secret")}})
                  .status,
              200u);
    again.signal(SIGTERM);
    EXPECT_EQ(again.wait(), 0);
}

TEST(TaskhubTest, ATakenPortEndsTheServiceWithFailure) {
    testing::TempDir first, second;
    Taskhub running(first.path(), "0");
    const std::uint16_t port = running.awaitListening();
    ASSERT_NE(port, 0);
    Taskhub another(second.path(), std::to_string(port));
    EXPECT_EQ(another.wait(), 1);
    EXPECT_THAT(another.log(), HasSubstr("Address already in use"));
    EXPECT_THAT(another.log(), HasSubstr("<info> stopped"));
    running.signal(SIGTERM);
    EXPECT_EQ(running.wait(), 0);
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

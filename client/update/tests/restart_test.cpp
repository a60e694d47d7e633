// The restart as a person meets it, on a display of its own (xvfb-run): the
// client takes the stand-in's patch, OK on the restart dialog starts a new
// instance of the program file, and that instance swaps the folders in.
#include "testing/loopback_http.h"
#include "testing/peer.h"
#include "testing/platform_standin.h"
#include "testing/temp_dir.h"
#include "testing/tree_paths.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using ::nuvex::orvo::testing::httpRequest;
using ::nuvex::orvo::testing::PlatformStandin;
using ::nuvex::orvo::testing::runPeer;
using ::nuvex::orvo::testing::TempDir;

// Makes the parent folders first, since an ofstream does not create them. The unnamed stream
// closes at the end of its statement, so the bytes are written out before the caller goes on.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that can't be opened gives an empty string, so a comparison fails with both values shown.
// The pid reads below go through std::stol, which throws on an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Waits for `path` to appear, up to `seconds`.
bool waitForFile(const fs::path& path, int seconds) {
    // The steady clock keeps the deadline right even when the system time is changed during the
    // wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Whether a process of ours is still running (a zombie awaiting its reaper
// counts as gone).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // With no /proc entry the process has ended and been reaped, so there is no line to read.
    if (!std::getline(stat, line)) return false;
    // The command name stands in parentheses and may itself hold spaces or ')', so the search runs
    // from the end. In "42 (host) S 1" the last ')' is at 8 and the state letter at 10.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(RestartTest, OkOnTheRestartDialogStartsAnInstanceThatSwaps) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on a display: xvfb-run -a";
    PlatformStandin standin;
    TempDir client, server, state;
    // The two trees differ in every way the swap must handle: changed files, gone.qml only on the
    // client, and new files in new subfolders on the server.
    writeFile(client / "extensions/ext/main.qml", "old");
    writeFile(client / "extensions/ext/gone.qml", "gone");
    writeFile(client / "workflows_config/flow.xml", "<old/>");
    writeFile(server / "extensions/ext/main.qml", "new");
    writeFile(server / "extensions/ext/sub/added.js", std::string(20000, 'a'));
    writeFile(server / "workflows_config/flow.xml", "<new/>");
    writeFile(server / "workflows_config/more/second.xml", "<second/>");
    auto reply =
        httpRequest(standin.port(), "POST", "/__control/update",
                    QJsonDocument(QJsonObject{{"folder", QString::fromStdString(server.path().string())}})
                        .toJson(QJsonDocument::Compact)
                        .toStdString(),
                    {{"Content-Type", "application/json"}});
    ASSERT_EQ(reply.status, 200u) << reply.body;

    // The new instance inherits these; the person's folders stay in the run.
    ::setenv("ORVO_RESTART_HOST_DATA", client.path().c_str(), 1);
    ::setenv("ORVO_RESTART_HOST_STATE", state.path().c_str(), 1);
    ::setenv("ORVO_RESTART_HOST_SERVER", standin.baseUrl().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "APPDATA"}) {
        fs::create_directories(state / "home" / name);
        ::setenv(name, (state / "home" / name).c_str(), 1);
    }

    auto first = runPeer({::nuvex::orvo::testing::buildPath("bin/update_restart_host").string()},
                         {.mergeStderr = true});
    // Exit code 0 only says that the host reached its end; a timed-out run returns 0 as well. The
    // outcome file tells the two apart, and since QML warnings would follow the outcome there, the
    // exact match also shows that none came.
    ASSERT_EQ(first.exitCode, 0) << first.out;
    EXPECT_EQ(readFile(state / "first.outcome"), "has update") << first.out;
    // Before the swap only the complete side folders exist.
    EXPECT_TRUE(fs::is_directory(client / "extensions_new"));
    EXPECT_TRUE(fs::is_directory(client / "workflows_config_new"));

    // The host writes its outcome as the last step, after the flow's objects are gone, so the swap
    // is over once this file appears.
    ASSERT_TRUE(waitForFile(state / "second.outcome", 40)) << "no new instance finished\n" << first.out;
    EXPECT_EQ(readFile(state / "second.outcome"), "swapped");
    const pid_t second = static_cast<pid_t>(std::stol(readFile(state / "second.pid")));
    // Two different pids show that a new process did the swap and not the first one carrying on.
    EXPECT_NE(second, static_cast<pid_t>(std::stol(readFile(state / "first.pid"))));
    // The outcome is written shortly before main returns, so the process may still be there for a
    // moment. 200 rounds of 50 ms give it about 10 seconds.
    for (int i = 0; i < 200 && running(second); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(running(second));

    for (const char* top : {"extensions", "workflows_config"}) {
        // diff -r exits with 0 only when both trees hold the same names and contents, so a
        // surviving gone.qml fails here too.
        auto diff = runPeer({"diff", "-r", (client / top).string(), (server / top).string()});
        EXPECT_EQ(diff.exitCode, 0) << diff.out;
    }
    // Side folders such as extensions_new must be gone from the data folder after the swap.
    for (const auto& entry : fs::directory_iterator(client.path())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "extensions" || name == "workflows_config") << "left behind: " << name;
    }
}

}  // namespace

#include "service/crash_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace nuvex::orvo::platform {
namespace {

using ::testing::HasSubstr;

// Runs `crash` in a child process with the handler installed and returns the
// signal that ended the child (0 when it exited).
int crashInChild(const std::filesystem::path& dump, void (*crash)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        installCrashHandler(dump);
        crash();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fault is the point: the sanitizers must let it reach the handler.
__attribute__((noinline, no_sanitize("undefined", "address"))) void writeThroughNull() {
    volatile int* volatile p = nullptr;
    *p = 1;
}

void abortNow() {
    std::abort();
}

TEST(CrashHandlerTest, WritesTheSignalAndABacktraceThenDiesOfTheSignal) {
    const auto dir = std::filesystem::temp_directory_path() / ("crash_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto dump = dir / "taskhub.dmp";

    EXPECT_EQ(crashInChild(dump, writeThroughNull), SIGSEGV);
    std::string text = readFile(dump);
    EXPECT_THAT(text, HasSubstr("signal 11 (SIGSEGV)\naddress 0x0\n"));
    EXPECT_THAT(text, HasSubstr("backtrace:\n"));
    EXPECT_THAT(text, HasSubstr("platform_service_tests"));

    EXPECT_EQ(crashInChild(dump, abortNow), SIGABRT);
    EXPECT_THAT(readFile(dump), HasSubstr("(SIGABRT)"));
    std::filesystem::remove_all(dir);
}

TEST(CrashHandlerTest, AnUnwritableDumpPathStillEndsTheProcessBySignal) {
    EXPECT_EQ(crashInChild("/nonexistent/folder/taskhub.dmp", writeThroughNull), SIGSEGV);
}

}  // namespace
}  // namespace nuvex::orvo::platform

/*
 * Tests the service's start, stop and control handling. Tests that call start() fork a child for
 * it, because the service is a single object that starts once per process; the child reports
 * through a pipe and its exit code. The last test calls handleControl directly in the test
 * process, whose own service object the children never touch.
 */
#include "service/service.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace nuvex::orvo::platform {
namespace {

// Runs `body` in a child process, whose standard output becomes a pipe; the
// parent gets what it wrote and how it ended.
struct ChildResult {
    std::string output;
    int exitCode = -1;
};

// The parent callback runs before the pipe is drained, so bytes it reads are missing from output.
// Draining comes before waitpid, so a child with much to write cannot block on a full pipe while
// the parent waits for it.
ChildResult runChild(const std::function<int(int fd)>& body,
                     const std::function<void(pid_t, int fd)>& parent) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // _exit skips the exit handlers and buffered output the child inherited from the test
        // program.
        _exit(body(fds[1]));
    }
    // The read loop sees the end of the pipe only when no write end is left open, this one
    // included.
    close(fds[1]);
    parent(pid, fds[0]);
    ChildResult result;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by signal maps above 100, so SIGTERM (15) gives 115 and cannot pass for the 0 or 1 the
    // bodies return.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    return result;
}

void say(int fd, const char* text) {
    ssize_t ignored = write(fd, text, std::strlen(text));
    (void)ignored;
}

// Waits until the child has written `count` bytes.
void awaitBytes(int fd, std::size_t count) {
    char c;
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(read(fd, &c, 1), 1);
}

TEST(ServiceTest, TermIntAndHupAreTheStopControl) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const ChildResult r = runChild(
            [](int fd) {
                Service& s = Service::instance();
                s.onStart = [fd] { say(fd, "S"); };
                s.onStop = [fd] { say(fd, "T"); };
                s.onShutdown = s.onStop;
                const bool ok = s.start();
                say(fd, s.state() == State::Stopped ? "." : "?");
                return ok ? 0 : 1;
            },
            [signal](pid_t pid, int fd) {
                // The "S" comes from onStart, which runs after start() has blocked the signals.
                // From then on a signal stays pending until the main thread's wait takes it,
                // instead of killing the child.
                awaitBytes(fd, 1);
                kill(pid, signal);
            });
        // awaitBytes has already consumed the "S".
        EXPECT_EQ(r.output, "T.");
        EXPECT_EQ(r.exitCode, 0);
    }
}

TEST(ServiceTest, AFailedStartEndsWithoutStopAndReportsFailure) {
    const ChildResult r = runChild(
        [](int fd) {
            // Standard error goes into the pipe too: the reason must be there.
            dup2(fd, STDERR_FILENO);
            Service& s = Service::instance();
            s.onStart = [] { throw std::runtime_error("port taken"); };
            s.onStop = [fd] { say(fd, "T"); };
            return s.start() ? 0 : 1;
        },
        [](pid_t, int) {});
    // One line with the reason, and no stop.
    EXPECT_TRUE(r.output.ends_with(": start failed: port taken\n")) << r.output;
    // A second line would mean that something besides the reason reached standard error.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(r.exitCode, 1);
}

TEST(ServiceTest, RequestStopRunsTheStopControl) {
    const ChildResult r = runChild(
        [](int fd) {
            Service& s = Service::instance();
            // The request arrives while the start is still running; start() joins the service
            // thread first, then runs onStop. The true argument makes it return false, hence exit
            // code 1.
            s.onStart = [&s] { s.requestStop(true); };
            s.onStop = [fd] { say(fd, "T"); };
            return s.start() ? 0 : 1;
        },
        [](pid_t, int) {});
    EXPECT_EQ(r.output, "T");
    EXPECT_EQ(r.exitCode, 1);
}

TEST(ServiceTest, ControlsWithoutCallbacksAreIgnored) {
    Service& s = Service::instance();
    int calls = 0;
    s.onPause = [&] { ++calls; };
    s.handleControl(Control::Pause);  // continue is not set: pause is not offered
    s.handleControl(Control::Continue);
    // Shutdown has no pair to check; it is dropped because its own callback is empty, before any
    // state change.
    s.handleControl(Control::Shutdown);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(s.state(), State::Stopped);
    // The service object outlives this test, and the callback refers to the local calls.
    s.onPause = nullptr;
}

}  // namespace
}  // namespace nuvex::orvo::platform

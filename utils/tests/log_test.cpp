#include "utils/log.h"

#include "testing/log_capture.h"
#include "utils/log_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace nuvex::orvo {
namespace {

TEST(Log, QualifiedFunctionName) {
    const std::pair<const char*, const char*> cases[] = {
        {"std::vector<char> nuvex::orvo::readFile(const std::filesystem::path&)", "nuvex::orvo::readFile"},
        {"void nuvex::orvo::ThreadPool::run(std::size_t)", "nuvex::orvo::ThreadPool::run"},
        {"int main()", "main"},
        {"nuvex::orvo::Logger::Logger()", "nuvex::orvo::Logger::Logger"},
        {"void ns::A<T>::f() const [with T = int]", "ns::A<T>::f"},
        {"ns::f()::<lambda(int)>", "ns::f()::<lambda(int)>"},
        {"auto ns::g()::<lambda()>::operator()() const", "ns::g()::<lambda()>::operator()"},
        {"std::map<int, int> ns::h(std::map<int, int>)", "ns::h"},
    };
    for (const auto& [pretty, name] : cases) EXPECT_EQ(qualifiedFunctionName(pretty), name) << pretty;
}

TEST(Log, EscapedForLog) {
    const std::string ten(10, 'a');
    const struct {
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"plain", 20, "plain"},
        {"a\nb\r\tc", 20, "a\\nb\\r\tc"},
        {std::string("nul\0esc\x1b del\x7f", 13), 40, "nul\\x00esc\\x1b del\\x7f"},
        {ten, 10, ten},
        {ten + "b", 10, ten + "... (11 bytes)"},
        // An escape that does not fit is left out whole.
        {"abcdefghi\n", 10, "abcdefghi... (10 bytes)"},
        // Neither is half a character: "Дд" is four bytes.
        {"abcДд", 6, "abcД... (7 bytes)"},
        {"abcДд", 4, "abc... (7 bytes)"},
        {"abcДд", 7, "abcДд"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapedForLog(c.text, c.limit), c.expected) << c.text;
        std::ostringstream out;
        out << shown(c.text, c.limit);
        EXPECT_EQ(out.str(), c.expected);
    }
    EXPECT_EQ(escapedForLog("a\nb\r", 20, false), "a\nb\\r");
    std::ostringstream out;
    out << shown(std::string(1 << 20, 'p'));
    EXPECT_EQ(out.str(), std::string(120, 'p') + "... (1048576 bytes)");
}

// Each key has its own few records in a period; what is held back is
// counted into the next record let through.
TEST(Log, LogThrottle) {
    LogThrottle throttle(2, std::chrono::milliseconds(200), 8);
    std::size_t omitted = 99;
    EXPECT_TRUE(throttle.admit("a", omitted));
    EXPECT_EQ(omitted, 0u);
    EXPECT_TRUE(throttle.admit("a", omitted));
    EXPECT_FALSE(throttle.admit("a", omitted));
    EXPECT_FALSE(throttle.admit("a", omitted));
    EXPECT_TRUE(throttle.admit("b", omitted));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(throttle.admit("a", omitted));
    EXPECT_EQ(omitted, 2u);
    EXPECT_TRUE(throttle.admit("a", omitted));
    EXPECT_EQ(omitted, 0u);
}

// Past the number of keys remembered, a new key takes the place of the one
// whose period began first, and what that one held back is logged: keys
// that all hold records back (one caller's many sessions) silence no other.
TEST(Log, LogThrottleForgetsTheOldestKeyNotTheNewOnes) {
    testing::LogCapture capture;
    LogThrottle throttle(1, std::chrono::hours(1), 2);
    std::size_t omitted = 0;
    for (const char* key : {"a", "b"}) {
        EXPECT_TRUE(throttle.admit(key, omitted));
        EXPECT_FALSE(throttle.admit(key, omitted));
    }
    // Every further key, each still in its period, is told apart.
    for (const char* key : {"c", "d", "e", "f"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(throttle.admit(key, omitted));
        EXPECT_EQ(omitted, 0u);
        EXPECT_FALSE(throttle.admit(key, omitted));
    }
    // The latest two are still remembered.
    EXPECT_FALSE(throttle.admit("f", omitted));
    EXPECT_FALSE(throttle.admit("e", omitted));
    // a, b, c and d held back one each, logged as they went.
    std::size_t forgotten = 0;
    for (const std::string& line : capture.lines())
        if (line.find("log records of 1 throttled callers were not logged") != std::string::npos) ++forgotten;
    EXPECT_EQ(forgotten, 4u) << capture.text();
}

// The located prefix, also when one statement's text is printed again and
// when another text later sits at the same address.
TEST(Log, LocationPrefix) {
    char function[64];
    const std::pair<const char*, const char*> cases[] = {
        {"void ns::A<T>::f() const [with T = int]", "(a.cpp:7): [ns::A<T>::f]: "},
        {"void ns::A<T>::f() const [with T = int]", "(a.cpp:7): [ns::A<T>::f]: "},
        {"int ns::g(int)", "(a.cpp:7): [ns::g]: "},
    };
    for (const auto& [pretty, expected] : cases) {
        std::strcpy(function, pretty);
        std::ostringstream out;
        out << LogLocation{"a.cpp", 7, function};
        EXPECT_EQ(out.str(), expected) << pretty;
    }
}

// Written from the destructor of a static object, after the main thread's
// own cache is gone (a run-time stopped at exit logs so).
struct LogsAtExit {
    ~LogsAtExit() {
        std::ostringstream out;
        out << LogLocation{"a.cpp", 7, "int ns::atExit(int)"};
        if (out.str() != "(a.cpp:7): [ns::atExit]: ") std::abort();
    }
};

TEST(Log, ARecordWrittenAtExitStillNamesItsFunction) {
    static LogsAtExit atExit;
    std::ostringstream out;
    out << LogLocation{"a.cpp", 7, "int ns::atExit(int)"};
    EXPECT_EQ(out.str(), "(a.cpp:7): [ns::atExit]: ");
}

}  // namespace
}  // namespace nuvex::orvo

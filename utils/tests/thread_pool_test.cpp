#include "utils/thread_pool.h"

#include "testing/log_capture.h"
#include "utils/thread_name.h"

#include <boost/asio/post.hpp>
// The fiber header names forced_unwind in either of its stack-switch forms.
#include <boost/context/fiber.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sstream>
#include <stdexcept>

namespace nuvex::orvo {
namespace {

std::string currentThreadName() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(SetThreadName, CutsToFifteenBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"main_thread", "main_thread"},
        {"workflow_http_server_3", "workflow_http_s"},
        {"exactly_15_char", "exactly_15_char"},
        {"", ""},
        // Seven two-byte letters fit in 14 bytes; the eighth would be split.
        {"\u0440\u0430\u0431\u043e\u0447\u0438\u0439\u043f\u043e\u0442\u043e\u043a",
         "\u0440\u0430\u0431\u043e\u0447\u0438\u0439"},
    };
    for (const auto& [name, expected] : cases) {
        std::string seen;
        std::thread([&] {
            setThreadName(name);
            seen = currentThreadName();
        }).join();
        EXPECT_EQ(seen, expected) << name;
    }
    std::string seen;
    std::thread([&] {
        setThreadName("kept");
        setThreadName(nullptr);
        seen = currentThreadName();
    }).join();
    EXPECT_EQ(seen, "kept");
}

using orvo::testing::LogCapture;

// A pool that lost its threads must fail the test, not hang it.
constexpr auto kPatience = std::chrono::seconds(10);

template <class T>
T await(std::future<T> future) {
    if (future.wait_for(kPatience) != std::future_status::ready)
        throw std::runtime_error("no pool thread ran the handler");
    return future.get();
}

// Runs `f` on the pool and waits for its result.
template <class F>
auto onPool(ThreadPool& pool, F f) {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    boost::asio::post(pool.ioContext(), [task] { (*task)(); });
    return await(task->get_future());
}

TEST(ThreadPool, NamesThreadsAfterThePrefix) {
    std::mutex mutex;
    std::set<std::string> names;
    std::promise<void> allThere;
    int waiting = 3;
    std::condition_variable cv;
    ThreadPool pool(3, "runtime");  // goes first, so no handler outlives what it uses
    // Three handlers that wait for each other run on three threads at once.
    for (int i = 0; i < 3; ++i) {
        boost::asio::post(pool.ioContext(), [&] {
            std::unique_lock lock(mutex);
            names.insert(currentThreadName());
            if (--waiting == 0) {
                cv.notify_all();
                allThere.set_value();
            } else {
                cv.wait_for(lock, kPatience, [&] { return waiting == 0; });
            }
        });
    }
    await(allThere.get_future());
    pool.stop();
    EXPECT_EQ(names, (std::set<std::string>{"runtime_0", "runtime_1", "runtime_2"}));
}

TEST(ThreadPool, WithoutPrefixThreadsKeepTheirName) {
    const std::string inherited = currentThreadName();
    ThreadPool pool;
    pool.activate(1);
    EXPECT_EQ(onPool(pool, currentThreadName), inherited);
}

TEST(ThreadPool, SecondActivateChangesNothing) {
    ThreadPool pool;
    pool.activate(1, std::string("first"));
    pool.activate(4, std::string("second"));
    std::set<std::string> names;
    for (int i = 0; i < 32; ++i) names.insert(onPool(pool, currentThreadName));
    EXPECT_EQ(names, std::set<std::string>{"first_0"});
}

TEST(ThreadPool, RestartsAfterStopWithQueuedWork) {
    ThreadPool pool;
    pool.activate(2, std::string("a"));
    EXPECT_EQ(onPool(pool, [] { return 1; }), 1);
    pool.stop();

    std::promise<std::string> queued;
    boost::asio::post(pool.ioContext(), [&] { queued.set_value(currentThreadName()); });
    pool.activate(1, std::string("b"));
    EXPECT_EQ(await(queued.get_future()), "b_0");
}

TEST(ThreadPool, ThrowingHandlerIsLoggedAndTheThreadGoesOn) {
    LogCapture capture;
    ThreadPool pool(1, "pool");
    const auto thread = onPool(pool, [] { return std::this_thread::get_id(); });
    boost::asio::post(pool.ioContext(), [] { throw std::runtime_error("broken handler"); });
    EXPECT_EQ(onPool(pool, [] { return std::this_thread::get_id(); }), thread);
    pool.stop();

    std::vector<std::string> failures;
    for (const auto& line : capture.lines())
        if (line.find("broken handler") != std::string::npos) failures.push_back(line);
    ASSERT_EQ(failures.size(), 1u);
    const std::string& line = failures[0];
    EXPECT_EQ(line.rfind("error (", 0), 0u) << line;
    EXPECT_NE(line.find("thread_pool.cpp:"), std::string::npos) << line;
    EXPECT_NE(line.find("ThreadPool::run]: thread pool exception: broken handler"), std::string::npos)
        << line;
}

TEST(ThreadPool, HandlerThrowingAnythingElseIsLoggedToo) {
    LogCapture capture;
    ThreadPool pool(1, "pool");
    boost::asio::post(pool.ioContext(), [] { throw 42; });
    EXPECT_EQ(onPool(pool, [] { return 7; }), 7);
    pool.stop();
    std::size_t logged = 0;
    for (const auto& line : capture.lines())
        if (line.rfind("error (", 0) == 0 &&
            line.find("thread pool exception: an exception of unknown type") != std::string::npos)
            ++logged;
    EXPECT_EQ(logged, 1u);
}

// A coroutine's forced unwind must reach the frame that started the
// coroutine; caught on the way it would leave the coroutine half alive. Out
// of a pool thread it ends the process, which shows it was let through.
TEST(ThreadPoolDeathTest, ForcedUnwindIsNotSwallowed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ThreadPool pool(1, "pool");
            boost::asio::post(pool.ioContext(), [] { throw boost::context::detail::forced_unwind(nullptr); });
            std::this_thread::sleep_for(std::chrono::seconds(10));
        },
        "");
}

}  // namespace
}  // namespace nuvex::orvo

#include "abstract_workflow/strand.h"

#include "abstract_workflow/workflow.h"
#include "testing/log_capture.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nuvex::orvo::abstract_workflow {
namespace {

using namespace std::chrono_literals;

TEST(StrandTest, DestroyingASuspendedCoroutineUnwindsIt) {
    bool unwound = false;
    bool resumed = false;
    {
        boost::asio::io_context io;
        Strand strand(io);
        strand.spawn([&](YieldContext yield) {
            struct Mark {
                bool& flag;
                ~Mark() { flag = true; }
            } mark{unwound};
            try {
                yield.sleepFor(60s);
            } catch (...) {
                rethrowCoroutineUnwind();  // the event guard swallows everything else
            }
            resumed = true;
        });
        io.run_for(20ms);
    }
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(resumed);
}

TEST(StrandTest, EscapingExceptionsAreLogged) {
    ::nuvex::orvo::testing::LogCapture log;
    boost::asio::io_context io;
    Strand strand(io);
    strand.spawn([](YieldContext) { throw std::runtime_error("lost"); });
    io.run();
    EXPECT_THAT(log.text(), ::testing::HasSubstr("workflow coroutine failed"));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("lost"));
}

TEST(StrandTest, CancelledWaitsFailNowAndLater) {
    boost::asio::io_context io;
    Strand strand(io);
    int failures = 0;
    strand.spawn([&](YieldContext yield) {
        for (int i = 0; i < 2; ++i) {
            try {
                yield.sleepFor(60s);
            } catch (const boost::system::system_error&) {
                ++failures;
            }
        }
    });
    io.run_for(10ms);
    strand.cancelWaits();
    io.run_for(100ms);
    EXPECT_EQ(failures, 2);
}

// Stacks of ended coroutines are reused: coroutines alive at the same time
// must still never share one, neither on fresh stacks nor on reused ones
// (the second round), nor when more are alive than are kept for reuse.
TEST(StrandTest, CoroutinesAliveTogetherKeepTheirOwnStacks) {
    constexpr int kCoroutines = 300;
    for (int round = 0; round < 2; ++round) {
        boost::asio::io_context io;
        std::vector<std::unique_ptr<Strand>> strands;
        int intact = 0;
        for (int i = 0; i < kCoroutines; ++i) {
            strands.push_back(std::make_unique<Strand>(io));
            strands.back()->spawn([&intact, i](YieldContext yield) {
                std::array<int, 4096> frame;
                frame.fill(i);
                for (int k = 0; k < 3; ++k) yield.yieldOnce();
                if (std::all_of(frame.begin(), frame.end(), [i](int value) { return value == i; })) ++intact;
            });
        }
        io.run();
        EXPECT_EQ(intact, kCoroutines) << "round " << round;
    }
}

// A start spawned from a handler of the pool is that thread's next work: it
// neither runs inside the handler nor wakes an idle thread to run meanwhile.
TEST(StrandTest, AStartSpawnedOnAPoolThreadRunsThereOnceItsHandlerIsOver) {
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });
    Strand strand(io);
    std::promise<std::thread::id> started;
    auto startedOn = started.get_future();
    std::thread::id caller;
    bool ranMeanwhile = true;
    std::promise<void> handlerOver;
    boost::asio::post(io, [&] {
        caller = std::this_thread::get_id();
        strand.spawn([&](YieldContext) { started.set_value(std::this_thread::get_id()); });
        // Long enough for the idle thread to take a start handed to it.
        ranMeanwhile = startedOn.wait_for(300ms) == std::future_status::ready;
        handlerOver.set_value();
    });
    handlerOver.get_future().wait();
    ASSERT_EQ(startedOn.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(ranMeanwhile);
    EXPECT_EQ(startedOn.get(), caller);
    work.reset();
    for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace nuvex::orvo::abstract_workflow

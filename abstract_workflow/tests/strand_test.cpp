#include "abstract_workflow/strand.h"

#include "abstract_workflow/workflow.h"
#include "testing/log_capture.h"

#include <boost/asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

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

}  // namespace
}  // namespace nuvex::orvo::abstract_workflow

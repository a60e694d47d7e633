// The log, console, sleep, error-text and internal-parameter actions from
// definitions: a capturing logger in place of the core's, stdout captured,
// sleeps stopped in the middle and at their very start.
#include "workflow/log_actions.h"

#include "expression_runner.h"

#include "abstract_workflow/error.h"
#include "testing/error_matchers.h"
#include "utils/errors/workflow.h"

#include <boost/asio/error.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <random>
#include <thread>

namespace nuvex::orvo::workflow::test {
namespace {

using ::nuvex::orvo::testing::ThrowsError;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Line {
    boost::uuids::uuid workflow;
    std::optional<boost::uuids::uuid> group;
    int level;
    std::string message;
    std::error_code error;
};

class CapturingLogger : public ILogger {
public:
    void log(const boost::uuids::uuid& workflow, const std::optional<boost::uuids::uuid>& group, int level,
             const char* message, const std::error_code& error) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({workflow, group, level, message, error});
    }
    std::vector<Line> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<Line> lines_;
};

// Runs `type` in a new workflow with that person group.
std::any runWith(ExpressionRunner& runner, const std::string& type, std::optional<boost::uuids::uuid> group,
                 std::any eventData = {}, FlowPtr* made = nullptr) {
    if (!runner.runtime.running()) runner.runtime.start();
    auto workflow = runner.runtime.createWorkflow(type);
    workflow->withData([&](Data& data) { data.personGroup = group; });
    if (made) *made = workflow;
    auto future = workflow->processEventAsync({{}, "run", std::move(eventData)});
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get().result;
}

const std::string kFailing = "<file_content/>";  // workflow error 21 with a detail

TEST(LogActionsTest, LinesReachTheLogger) {
    ExpressionRunner runner;
    auto logger = std::make_shared<CapturingLogger>();
    runner.runtime.environment().setLogger(logger);
    runner.define("plain", "<log message='начато'/>");
    runner.define("levels",
                  "<sequence><log severity='debug' message='d'/><log severity='warning' message='w'/>"
                  "<log severity='error' message='e'/></sequence>");
    runner.define("other",
                  "<try_catch><try>" + kFailing +
                      "</try><catch><log severity='error' message='failed'><error><last_error/></error>"
                      "<workflow><event_data/></workflow></log></catch></try_catch>");
    runner.define("capital", "<log severity='Info' message='x'/>");

    const auto group = boost::uuids::random_generator()();
    FlowPtr plain;
    runWith(runner, "plain", group, {}, &plain);
    runWith(runner, "levels", std::nullopt);
    FlowPtr target, running;
    runWith(runner, "plain", std::nullopt, {}, &target);
    runWith(runner, "other", std::nullopt, std::any(target), &running);
    EXPECT_THAT([&] { runWith(runner, "capital", std::nullopt); },
                ThrowsError(errorCategory(), Error::InvalidArgumentValue));

    const auto lines = logger->lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].workflow, plain->id());
    EXPECT_EQ(lines[0].group, group);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[0].message, "начато");
    EXPECT_EQ(lines[1].level, 0);
    EXPECT_EQ(lines[2].level, 2);
    EXPECT_EQ(lines[3].level, 3);
    EXPECT_FALSE(lines[3].group);
    // The line goes to the named workflow; the error's text names the one
    // that ran the action; the error part stays empty.
    const Line& failed = lines[5];
    EXPECT_EQ(failed.workflow, target->id());
    EXPECT_FALSE(failed.error);
    EXPECT_THAT(failed.message, StartsWith("failed, "));
    EXPECT_THAT(failed.message, HasSubstr("Throw in function "));
    EXPECT_THAT(failed.message, HasSubstr("\nDynamic exception type: "));
    EXPECT_THAT(failed.message, HasSubstr("\nstd::exception::what: invalid argument value\n"));
    EXPECT_THAT(failed.message, HasSubstr("] = no file\n(workflow_id: " + to_string(running->id()) +
                                          ", type: other, stateId: "));
    EXPECT_EQ(failed.message.back(), ')');

    // Without a logger nothing is examined or sent.
    ExpressionRunner quiet;
    EXPECT_FALSE(quiet.evaluate("<log severity='Info' message='x'/>").has_value());
}

TEST(LogActionsTest, ErrorTextAndLostCredentials) {
    ExpressionRunner runner;
    EXPECT_EQ(std::any_cast<std::string>(runner.evaluate("<error_text/>")), "");
    const auto text = std::any_cast<std::string>(runner.evaluate(
        "<try_catch><try><throw message='transfer failed: https://anna:s3cret@files.example/in?x=1'/></try>"
        "<catch><error_text><error><last_error/></error></error_text></catch></try_catch>"));
    EXPECT_THAT(text, HasSubstr("https://files.example/in?x=1"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("s3cret")));
    EXPECT_THAT(text, HasSubstr("\n(workflow_id: "));

    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"ftp://user:pass@host/a b", "ftp://host/a b"},
        {"see http://u@h:8080, then https://x:y@z", "see http://h:8080, then https://z"},
        {"mail me@example.org at ftp://host/", "mail me@example.org at ftp://host/"},
        {"://a:b@c and x-y+z.w://p:q@r/s", "://a:b@c and x-y+z.w://r/s"},
        {"http://host/path@not-userinfo", "http://host/path@not-userinfo"},
        {"http://a:b@c@d/e\nline two", "http://d/e\nline two"},
    };
    for (const auto& row : rows) EXPECT_EQ(withoutUrlCredentials(row.in), row.out) << row.in;
}

TEST(LogActionsTest, ConsoleAndInternalParameters) {
    ExpressionRunner runner;
    runner.runtime.environment().setInternalParam("mode", std::string("test"));
    runner.runtime.environment().setInternalParam("unset", std::any());
    ::testing::internal::CaptureStdout();
    runner.evaluate("<console message='строка'/>");
    // The service's own log may write there too: the line stands alone.
    EXPECT_THAT("\n" + ::testing::internal::GetCapturedStdout(), HasSubstr("\nстрока\n"));
    EXPECT_EQ(std::any_cast<std::string>(runner.evaluate("<get_internal_param key='mode' default='d'/>")),
              "test");
    EXPECT_EQ(std::any_cast<std::string>(runner.evaluate("<get_internal_param key='unset' default='d'/>")),
              "d");
    EXPECT_EQ(std::any_cast<std::string>(runner.evaluate("<get_internal_param key='other' default='d'/>")),
              "d");
    EXPECT_FALSE(runner.evaluate("<get_internal_param key='other'/>").has_value());
}

TEST(LogActionsTest, ActionsOfAWorkflowWithoutRuntime) {
    ExpressionRunner runner;
    runner.runtime.environment().setLogger(std::make_shared<CapturingLogger>());
    runner.define("log", "<log message='x'><workflow><event_data/></workflow></log>");
    runner.define("chart", "<noop/>");
    auto loose =
        std::make_shared<Flow>(runner.runtime.charts().at("chart"), boost::uuids::random_generator()());
    EXPECT_THAT(
        [&] { runner.run("log", std::any(loose)); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::WorkflowNotStarted));
}

bool aborted(std::future<abstract_workflow::EventProcessingResult>& future) {
    try {
        future.get();
    } catch (const boost::system::system_error& e) {
        return e.code() == boost::asio::error::operation_aborted;
    }
    return false;
}

TEST(SleepActionTest, SleepsAndStopsAtOnce) {
    ExpressionRunner runner;
    runner.define("nap", "<sleep seconds='0'/>");
    runner.define("long", "<sleep seconds='4294967295'/>");
    EXPECT_FALSE(runner.run("nap").has_value());

    // About 136 years, ended by the stop alone: the engine's own fallback
    // (cancelling waits after the grace period) is put out of reach.
    auto workflow = runner.runtime.createWorkflow("long");
    workflow->setStopGracePeriod(std::chrono::hours(1));
    auto future = workflow->processEventAsync({{}, "run", {}});
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    workflow->stop();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(aborted(future));
}

// A stop that comes while the event starts, just before or just after the
// wait begins, is never lost.
TEST(SleepActionTest, AStopAtTheStartIsNotLost) {
    ExpressionRunner runner;
    runner.define("long", "<sleep seconds='3600'/>");
    runner.runtime.start();
    std::mt19937 random(7);
    int abortedRuns = 0;
    for (int run = 0; run < 100; ++run) {
        auto workflow = runner.runtime.createWorkflow("long");
        workflow->setStopGracePeriod(std::chrono::hours(1));
        auto future = workflow->processEventAsync({{}, "run", {}});
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        auto stopped = std::async(std::launch::async, [&] { workflow->stop(); });
        ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "stop lost in run " << run;
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // An event that had not started when the stop came is dropped.
        try {
            abortedRuns += aborted(future);
        } catch (const std::future_error&) {
        }
    }
    EXPECT_GT(abortedRuns, 0);
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test

// The journal client against the platform stand-in: the record as the
// platform receives it, and failed writes that return false and are logged.
#include "journal_client/journal_client.h"

#include "testing/log_capture.h"
#include "testing/platform_standin.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace nuvex::orvo::journal {
namespace {

using orvo::testing::kJournalServicePath;
using orvo::testing::PlatformStandin;
using orvo::testing::ReceivedRequest;
using orvo::testing::StandinReply;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

using orvo::testing::LogCapture;

class Settings final : public http::client::ISettings {
public:
    const std::optional<std::int64_t>& connectTimeout() const override { return connectTimeout_; }
    const std::optional<std::int64_t>& timeout() const override { return timeout_; }
    bool keepAlive() const override { return true; }
    const http::client::IProxySettings* proxy() const override { return nullptr; }
    const std::optional<std::string>& userAgent() const override { return userAgent_; }
    bool verbose() const override { return false; }

private:
    std::optional<std::int64_t> connectTimeout_ = 10;
    std::optional<std::int64_t> timeout_ = 30;
    std::optional<std::string> userAgent_ = "orvo-journal-test";
};

struct HandlerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class JournalClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<PlatformStandin>(); }
    static void TearDownTestSuite() { standin_.reset(); }
    void SetUp() override {
        standin_->reset();
        factory_->setBaseUrl(standin_->baseUrl());
        client_ = std::make_unique<JournalClient>(
            proto::LOCALSERVICE, factory_, std::make_shared<Settings>(),
            [](int code, const std::string& category, const std::string& message) {
                throw HandlerError(category + " " + std::to_string(code) + ": " + message);
            });
    }

    static proto::WriteToJournalRequest sentRecord(const ReceivedRequest& r) {
        proto::WriteToJournalRequest record;
        EXPECT_TRUE(record.ParseFromString(r.body));
        return record;
    }

    static inline std::unique_ptr<PlatformStandin> standin_;
    std::shared_ptr<http::client::CurlRequestFactory> factory_ =
        std::make_shared<http::client::CurlRequestFactory>();
    std::unique_ptr<JournalClient> client_;
};

TEST_F(JournalClientTest, RecordArrivesWithEveryField) {
    const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123));
    const PersonData person{"Петров", "Пётр", "Ильич", "g-17", "Отдел подписания"};
    ASSERT_TRUE(client_->writeToJournal(proto::ERROR, proto::CRYPTO, 2, "Подпись не выполнена", "p-42",
                                        "10.0.0.5", person, time));

    const auto log = standin_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, kJournalServicePath);
    EXPECT_EQ(log[0].method, "writeToJournal");
    EXPECT_EQ(log[0].header("User-Agent"), "orvo-journal-test");  // the settings reached the factory
    ASSERT_TRUE(log[0].messageJson.has_value()) << log[0].messageError.value_or("");
    // As the platform's own protobuf reads it.
    const boost::json::value seen = boost::json::parse(*log[0].messageJson);
    const boost::json::value expected = boost::json::parse(R"({
        "person_id": "p-42",
        "person_info": {"last_name": "Петров", "first_name": "Пётр", "middle_name": "Ильич",
                        "person_group_id": "g-17", "person_group_name": "Отдел подписания"},
        "timestamp": "1700000000123",
        "severity": "ERROR",
        "category": "CRYPTO",
        "code": 2,
        "source": "LOCALSERVICE",
        "ip": "10.0.0.5",
        "description": "Подпись не выполнена"
    })");
    EXPECT_EQ(seen, expected) << *log[0].messageJson;
}

TEST_F(JournalClientTest, OptionalPartsStayOffTheWire) {
    const auto before = std::chrono::system_clock::now();
    // Zero values: INFO, AUTHORIZATION, code 0, an empty description.
    ASSERT_TRUE(client_->writeToJournal(proto::INFO, proto::AUTHORIZATION, 0, ""));
    const auto after = std::chrono::system_clock::now();
    const PersonData noMiddleName{"Иванова", "Анна", std::nullopt, "g", "Группа"};
    ASSERT_TRUE(client_->writeToJournal(
        proto::WARNING, proto::WORKFLOW, 1, "d", std::nullopt, std::nullopt, noMiddleName,
        std::chrono::system_clock::time_point(std::chrono::microseconds(2500))));

    const auto log = standin_->requests();
    ASSERT_EQ(log.size(), 2u);
    const auto bare = sentRecord(log[0]);
    EXPECT_FALSE(bare.has_person_id());
    EXPECT_FALSE(bare.has_person_info());
    EXPECT_FALSE(bare.has_ip());
    EXPECT_TRUE(bare.has_severity() && bare.has_category() && bare.has_code() && bare.has_source());
    EXPECT_TRUE(bare.has_description());
    EXPECT_EQ(bare.description(), "");
    EXPECT_EQ(bare.source(), proto::LOCALSERVICE);
    const auto ms = [](auto t) {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
    };
    EXPECT_GE(bare.timestamp(), ms(before));
    EXPECT_LE(bare.timestamp(), ms(after));

    const auto timed = sentRecord(log[1]);
    EXPECT_EQ(timed.timestamp(), 2u);  // 2.5 ms, truncated
    ASSERT_TRUE(timed.has_person_info());
    EXPECT_FALSE(timed.person_info().has_middle_name());
    EXPECT_EQ(timed.person_info().last_name(), "Иванова");
    EXPECT_EQ(timed.person_info().person_group_name(), "Группа");
}

TEST_F(JournalClientTest, SeverityBelowMinimumSendsNothing) {
    EXPECT_FALSE(client_->writeToJournal(static_cast<proto::Severity>(-1), proto::CRYPTO, 0, "x"));
    EXPECT_TRUE(standin_->requests().empty());
}

TEST_F(JournalClientTest, SwitchedOffClientSendsNothing) {
    EXPECT_TRUE(client_->enabled());
    client_->setEnabled(false);
    EXPECT_FALSE(client_->writeToJournal(proto::CRITICAL, proto::CRYPTO, 3, "x"));
    EXPECT_TRUE(standin_->requests().empty());
    client_->setEnabled(true);
    EXPECT_TRUE(client_->writeToJournal(proto::INFO, proto::CRYPTO, 3, "x"));
    EXPECT_EQ(standin_->requests().size(), 1u);
}

TEST_F(JournalClientTest, FailedWriteReturnsFalseAndIsLogged) {
    struct Row {
        const char* name;
        std::optional<StandinReply> reply;  // none: the platform is not reachable
        const char* logged;                 // part of the diagnostic text
    };
    const Row rows[] = {
        {"error triple", StandinReply::error(3, "service.journal", "mongodb connection error"),
         "service.journal 3: mongodb connection error"},
        {"status without triple", StandinReply::text("down").withStatus(503), "service unavailable"},
        {"undecodable reply", StandinReply::text("<html></html>"), "invalid response, can not parse"},
        {"no connection", std::nullopt, "curl"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.reply) {
            factory_->setBaseUrl(standin_->baseUrl());
            standin_->setReply(kJournalServicePath, "writeToJournal", *row.reply);
        } else {
            factory_->setBaseUrl("http://journal:pa55word@127.0.0.1:1");
        }
        for (const bool waiting : {true, false}) {
            SCOPED_TRACE(waiting ? "writeToJournal" : "asyncWriteToJournal");
            LogCapture capture;
            if (waiting) {
                EXPECT_FALSE(client_->writeToJournal(proto::INFO, proto::CRYPTO, 3, "x", "p-1"));
            } else {
                std::optional<bool> accepted;
                client_->asyncWriteToJournal([&](bool ok) { accepted = ok; }, proto::INFO, proto::CRYPTO, 3,
                                             "x", "p-1");
                EXPECT_EQ(accepted, false);
            }
            const std::string text = capture.text();
            EXPECT_THAT(text, HasSubstr("error "));
            EXPECT_THAT(text, HasSubstr("Ошибка записи в журнал события 'Подпись вложений PKCS7'\n"));
            EXPECT_THAT(text, HasSubstr(row.logged));
            EXPECT_THAT(text, Not(HasSubstr("pa55word")));
        }
    }
    // The client keeps no failure state.
    factory_->setBaseUrl(standin_->baseUrl());
    standin_->reset();
    EXPECT_TRUE(client_->writeToJournal(proto::INFO, proto::CRYPTO, 3, "x"));
}

TEST_F(JournalClientTest, EventNameOfAFailedWrite) {
    standin_->setReply(kJournalServicePath, "writeToJournal", StandinReply::error(1, "service.journal"));
    LogCapture capture;
    // A code that the category's catalogue lacks is named by number: the
    // write is still only a failed one.
    EXPECT_FALSE(client_->writeToJournal(proto::INFO, proto::CRYPTO, 1, "x"));
    EXPECT_THAT(capture.text(), HasSubstr("Ошибка записи в журнал события '3/1'\n"));
    // A category outside the catalogue: an empty name.
    EXPECT_FALSE(client_->writeToJournal(proto::INFO, static_cast<proto::Category>(12), 1, "x"));
    EXPECT_THAT(capture.text(), HasSubstr("Ошибка записи в журнал события ''\n"));
}

// As the core writes: from several threads at once, through a blocking
// factory and through one whose transfers run on an event loop of its own
// threads while the writers wait.
TEST_F(JournalClientTest, WritesFromSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kWrites = 5;
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    std::vector<std::thread> loop;
    for (int i = 0; i < 2; ++i) loop.emplace_back([&] { io.run(); });

    {  // the loop's factory goes before the loop stops
        const std::shared_ptr<http::client::CurlRequestFactory> factories[] = {
            factory_, std::make_shared<http::client::CurlRequestFactory>(io)};
        for (const auto& factory : factories) {
            SCOPED_TRACE(factory == factory_ ? "blocking" : "event loop");
            standin_->reset();
            factory->setBaseUrl(standin_->baseUrl());
            JournalClient client(proto::LOCALSERVICE, factory, std::make_shared<Settings>(), {});
            std::vector<std::thread> writers;
            std::atomic<int> accepted{0};
            for (int t = 0; t < kThreads; ++t) {
                writers.emplace_back([&, t] {
                    for (int i = 0; i < kWrites; ++i) {
                        if (client.writeToJournal(proto::INFO, proto::WORKFLOW, 0,
                                                  std::to_string(t * kWrites + i)))
                            ++accepted;
                    }
                });
            }
            for (auto& writer : writers) writer.join();
            EXPECT_EQ(accepted, kThreads * kWrites);
            std::set<std::string> descriptions;
            for (const auto& r : standin_->requests()) descriptions.insert(sentRecord(r).description());
            EXPECT_EQ(descriptions.size(), static_cast<std::size_t>(kThreads * kWrites));
        }
    }

    work.reset();
    for (auto& thread : loop) thread.join();
}

// The write without a waiting thread: through an event loop it answers on
// the loop's thread, after the client that started it has gone; a record
// that is not sent is answered at once.
TEST_F(JournalClientTest, AnAsyncWriteAnswersOnceOnTheLoop) {
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    std::thread loop([&] { io.run(); });
    {
        auto factory = std::make_shared<http::client::CurlRequestFactory>(io);
        factory->setBaseUrl(standin_->baseUrl());
        auto client = std::make_unique<JournalClient>(proto::LOCALSERVICE, factory,
                                                      std::make_shared<Settings>(), nullptr);
        std::promise<std::pair<bool, std::thread::id>> answered;
        client->asyncWriteToJournal(
            [&](bool accepted) {
                answered.set_value({accepted, std::this_thread::get_id()});
            },
            proto::WARNING, proto::WORKFLOW, 12, "без ожидания", "p-9");
        client.reset();
        auto future = answered.get_future();
        ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
        const auto [accepted, thread] = future.get();
        EXPECT_TRUE(accepted);
        EXPECT_EQ(thread, loop.get_id());
        ASSERT_EQ(standin_->requests().size(), 1u);
        const auto record = sentRecord(standin_->requests()[0]);
        EXPECT_EQ(record.description(), "без ожидания");
        EXPECT_EQ(record.person_id(), "p-9");
        EXPECT_EQ(record.code(), 12u);

        JournalClient off(proto::LOCALSERVICE, factory, std::make_shared<Settings>(), nullptr);
        off.setEnabled(false);
        int calls = 0;
        off.asyncWriteToJournal([&](bool accepted) { calls += accepted ? 100 : 1; }, proto::CRITICAL,
                                proto::CRYPTO, 3, "x");
        off.setEnabled(true);
        off.asyncWriteToJournal([&](bool accepted) { calls += accepted ? 100 : 1; },
                                static_cast<proto::Severity>(-1), proto::CRYPTO, 3, "x");
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(standin_->requests().size(), 1u);
    }
    work.reset();
    loop.join();
}

TEST(JournalErrorCategoryTest, IsTheJournalServicesCategory) {
    EXPECT_STREQ(errorCategory().name(), "service.journal");
    EXPECT_EQ(errorCategory().message(3), "mongodb connection error");
}

}  // namespace
}  // namespace nuvex::orvo::journal

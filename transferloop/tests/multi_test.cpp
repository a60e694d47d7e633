// Transfers driven by a Multi on an I/O context run by several threads.
#include "transferloop/multi.h"

#include "first_bytes.h"
#include "peers.h"

#include "testing/temp_dir.h"
#include "transferloop/easy.h"
#include "transferloop/error.h"
#include "transferloop/string_list.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nuvex::curl {
namespace {

using namespace std::chrono_literals;
using orvo::transfer_testing::FtpPeer;
using orvo::transfer_testing::NginxPeer;
using orvo::transfer_testing::PeerUnavailable;
using orvo::transfer_testing::PythonHttpPeer;

const std::error_code kCancelled = std::make_error_code(std::errc::operation_canceled);

// An I/O context run by `threads` threads until the object goes; a handler
// that throws is counted (none may).
class IoRunner {
public:
    explicit IoRunner(int threads) : guard_(io_.get_executor()) {
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] {
                for (;;) {
                    try {
                        io_.run();
                        return;
                    } catch (...) {
                        ++escaped_;
                    }
                }
            });
        }
    }
    ~IoRunner() {
        guard_.reset();
        for (auto& t : threads_) t.join();
    }
    boost::asio::io_context& io() { return io_; }
    int escaped() const { return escaped_; }

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
    std::atomic<int> escaped_{0};
};

// One transfer's outcome, with a count of its completions.
struct Outcome {
    std::promise<std::error_code> result;
    std::atomic<int> calls{0};
    std::string body;

    Easy::Completion completion() {
        return [this](const std::error_code& ec) {
            if (calls++ == 0) result.set_value(ec);
        };
    }
    std::error_code wait(std::chrono::seconds limit = 30s) {
        auto future = result.get_future();
        if (future.wait_for(limit) != std::future_status::ready)
            return std::make_error_code(std::errc::timed_out);
        return future.get();
    }
};

using orvo::transfer_testing::FirstBytes;

// A read function that sends `payload`, counting what it handed out in `sent`.
Easy::ReadFunction readsFrom(const std::string& payload, std::size_t& sent) {
    return [&payload, &sent](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, payload.size() - sent);
        payload.copy(buffer, n, sent);
        sent += n;
        return n;
    };
}

class MultiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new PythonHttpPeer(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    static PythonHttpPeer* peer_;
};

PythonHttpPeer* MultiTest::peer_ = nullptr;

TEST_F(MultiTest, FiftyParallelTransfersOnFourThreads) {
    IoRunner runner(4);
    auto multi = Multi::create(runner.io());
    constexpr int kCount = 50;
    std::vector<std::unique_ptr<Easy>> easies;
    std::vector<std::unique_ptr<Outcome>> outcomes;
    for (int i = 0; i < kCount; ++i) {
        easies.push_back(std::make_unique<Easy>(multi, nullptr, true));
        outcomes.push_back(std::make_unique<Outcome>());
        auto* outcome = outcomes.back().get();
        easies.back()->setWriteCallback([outcome](const char* data, std::size_t size) {
            outcome->body.append(data, size);
            return size;
        });
        easies.back()->setUrl(peer_->url("/big?size=" + std::to_string(1000 + i)));
        easies.back()->setTimeout(30s);
    }
    for (int i = 0; i < kCount; ++i) easies[i]->perform(outcomes[i]->completion());
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(outcomes[i]->wait(), std::error_code()) << i;
        EXPECT_EQ(outcomes[i]->body.size(), static_cast<std::size_t>(1000 + i));
        EXPECT_EQ(easies[i]->getResponseCode(), 200);
    }
    easies.clear();
    for (auto& outcome : outcomes) EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(runner.escaped(), 0);
}

TEST_F(MultiTest, HostNameResolvedOnTheResolverThread) {
    // libcurl resolves names other than "localhost" on a thread of its own
    // and hands the Multi a socket that it did not open; a host name from
    // the hosts file goes through that path.
    const auto name = orvo::transfer_testing::loopbackHostName();
    if (name.host.empty())
        GTEST_SKIP() << "no host name other than localhost resolves to an IPv4 loopback address";
    PythonHttpPeer peer(name.address);
    IoRunner runner(2);
    auto multi = Multi::create(runner.io());
    for (int round = 0; round < 3; ++round) {
        Easy easy(multi, nullptr, true);
        Outcome outcome;
        easy.setUrl("http://" + name.host + ":" + std::to_string(peer.port()) + "/status?code=200");
        // Without a wait on the resolver's socket the transfer would sit
        // until this limit.
        easy.setTimeout(20s);
        const auto started = std::chrono::steady_clock::now();
        easy.perform(outcome.completion());
        EXPECT_EQ(outcome.wait(), std::error_code()) << name.host;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_EQ(easy.getResponseCode(), 200);
    }
}

TEST_F(MultiTest, ImmediateFailureCompletesInsidePerform) {
    IoRunner runner(1);
    auto multi = Multi::create(runner.io());
    Easy easy(multi, nullptr, true);
    easy.setUrl("http://");
    std::optional<std::error_code> result;
    const auto caller = std::this_thread::get_id();
    std::thread::id completedOn;
    easy.perform([&](const std::error_code& ec) {
        result = ec;
        completedOn = std::this_thread::get_id();
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::error_code(CURLE_URL_MALFORMAT, errorCategory()));
    EXPECT_EQ(completedOn, caller);
}

// A completion that waits for another thread's transfer on the same Multi:
// were it run under the driver's lock, that transfer could not start until
// the completion returned, and each would wait on the other.
TEST_F(MultiTest, NoCompletionRunsUnderTheDriversLock) {
    IoRunner runner(2);
    auto multi = Multi::create(runner.io());
    struct Case {
        const char* name;
        std::string url;
    };
    const Case cases[] = {
        {"ended inside perform", "http://"},
        {"ended by the driver", peer_->url("/status?code=204")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Easy easy(multi, nullptr, true);
        easy.setUrl(c.url);
        std::promise<std::future_status> otherDone;
        easy.perform([&](const std::error_code&) {
            auto other = std::async(std::launch::async, [&] {
                Easy second(multi, nullptr, true);
                second.setUrl("http://");
                std::promise<void> completed;
                second.perform([&](const std::error_code&) { completed.set_value(); });
                completed.get_future().wait();
            });
            otherDone.set_value(other.wait_for(10s));
        });
        auto status = otherDone.get_future();
        ASSERT_EQ(status.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(status.get(), std::future_status::ready);
    }
}

TEST_F(MultiTest, ConnectionsAreIpv4Only) {
    IoRunner runner(1);
    auto multi = Multi::create(runner.io());
    Easy easy(multi, nullptr, true);
    Outcome outcome;
    easy.setUrl("http://[::1]:" + std::to_string(peer_->port()) + "/");
    easy.perform(outcome.completion());
    EXPECT_EQ(outcome.wait(), std::error_code(CURLE_COULDNT_CONNECT, errorCategory()));
}

TEST_F(MultiTest, CancelMidTransferCompletesOnceAsCancelled) {
    IoRunner runner(2);
    auto multi = Multi::create(runner.io());
    Easy easy(multi, nullptr, true);
    Outcome outcome;
    FirstBytes first;
    easy.setWriteCallback([&](const char*, std::size_t size) {
        first.hit();
        return size;
    });
    easy.setUrl(peer_->url("/slowbody?chunks=100&ms=100"));
    easy.perform(outcome.completion());
    ASSERT_TRUE(first.wait());
    easy.cancel();
    EXPECT_EQ(outcome.wait(), kCancelled);
    easy.cancel();
    EXPECT_EQ(outcome.calls, 1);

    // The next transfer on the same handle runs normally.
    Outcome next;
    easy.setUrl(peer_->url("/status?code=204"));
    easy.perform(next.completion());
    EXPECT_EQ(next.wait(), std::error_code());
    EXPECT_EQ(easy.getResponseCode(), 204);
}

TEST_F(MultiTest, CancelRacingCompletionCompletesExactlyOnce) {
    NginxPeer* nginx = nullptr;
    std::unique_ptr<NginxPeer> owned;
    try {
        owned = std::make_unique<NginxPeer>();
        nginx = owned.get();
    } catch (const PeerUnavailable& e) {
        GTEST_SKIP() << e.what();
    }
    IoRunner runner(4);
    auto multi = Multi::create(runner.io());
    Easy easy(multi, nullptr, true);
    int cancelled = 0;
    for (int i = 0; i < 200; ++i) {
        auto outcome = std::make_unique<Outcome>();
        easy.setUrl(nginx->url("/ok"));
        easy.perform(outcome->completion());
        // Spread the cancel over the transfer's life, so that it meets the
        // completion at every stage.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((i % 20) * 50);
        while (std::chrono::steady_clock::now() < until) {
        }
        std::thread canceller([&] { easy.cancel(); });
        canceller.join();
        const auto result = outcome->wait();
        EXPECT_TRUE(result == std::error_code() || result == kCancelled) << result.message();
        if (result == kCancelled) ++cancelled;
        EXPECT_EQ(outcome->calls, 1) << i;
    }
    EXPECT_EQ(runner.escaped(), 0);
    RecordProperty("cancelled", cancelled);
}

TEST_F(MultiTest, DestroyingAnEasyMidTransferCancelsIt) {
    IoRunner runner(2);
    auto multi = Multi::create(runner.io());
    Outcome outcome;
    {
        Easy easy(multi, nullptr, true);
        FirstBytes first;
        easy.setWriteCallback([&](const char*, std::size_t size) {
            first.hit();
            return size;
        });
        easy.setUrl(peer_->url("/slowbody?chunks=100&ms=100"));
        easy.perform(outcome.completion());
        ASSERT_TRUE(first.wait());
    }
    EXPECT_EQ(outcome.wait(), kCancelled);
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(MultiTest, ExceptionInACompletionStaysInsideTheDriver) {
    IoRunner runner(1);
    auto multi = Multi::create(runner.io());
    Easy failing(multi, nullptr, true);
    std::promise<void> throwing;
    failing.setUrl(peer_->url("/status?code=200"));
    failing.perform([&](const std::error_code&) {
        throwing.set_value();
        throw std::runtime_error("completion failed");
    });
    ASSERT_EQ(throwing.get_future().wait_for(30s), std::future_status::ready);
    // The one I/O thread lives on and runs the next transfer.
    Easy easy(multi, nullptr, true);
    Outcome outcome;
    easy.setUrl(peer_->url("/status?code=200"));
    easy.perform(outcome.completion());
    EXPECT_EQ(outcome.wait(), std::error_code());
    EXPECT_EQ(runner.escaped(), 0);
}

TEST_F(MultiTest, InactivityLimitAndWholeTransferLimit) {
    IoRunner runner(2);
    auto multi = Multi::create(runner.io());
    const struct {
        bool lowSpeed;
        const char* path;
    } rows[] = {{true, "/stall?after=0"}, {false, "/slowbody?chunks=300&ms=100"}};
    for (const auto& row : rows) {
        Easy easy(multi, nullptr, true);
        Outcome outcome;
        if (row.lowSpeed) {
            easy.setLowSpeedLimit(1);
            easy.setLowSpeedTime(1s);
        } else {
            easy.setTimeout(700ms);
        }
        easy.setUrl(peer_->url(row.path));
        const auto started = std::chrono::steady_clock::now();
        easy.perform(outcome.completion());
        EXPECT_EQ(outcome.wait(), std::error_code(CURLE_OPERATION_TIMEDOUT, errorCategory())) << row.path;
        // Far below the 30 s body, far above the limits.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << row.path;
    }
}

// On a kept connection libcurl's first deadline for a body announced with
// "Expect: 100-continue" is the wait for "100 Continue"; once that comes its
// deadline is the later whole-transfer limit, named once. The peer then
// falls silent and sends nothing that would run the transfer again: only that
// deadline ends it.
TEST_F(MultiTest, ALaterDeadlineOutlivesAnEarlierOneThatIsMet) {
    IoRunner runner(2);
    auto multi = Multi::create(runner.io());
    Easy easy(multi, nullptr, true);
    Outcome opened;
    easy.setUrl(peer_->url("/status?code=200"));
    easy.perform(opened.completion());
    ASSERT_EQ(opened.wait(), std::error_code());

    // Bodies from 1 MiB are announced.
    const std::string payload(2u << 20, 'p');
    std::size_t sent = 0;
    easy.setReadCallback(readsFrom(payload, sent));
    easy.setHttpMethod(HttpMethod::Post);
    easy.setPostFieldSize(static_cast<std::int64_t>(payload.size()));
    easy.setTimeout(2500ms);
    easy.setUrl(peer_->url("/stall?after=10"));
    Outcome outcome;
    easy.perform(outcome.completion());
    // The peer stays silent for a minute; the guard only keeps a lost
    // deadline from hanging the test.
    EXPECT_EQ(outcome.wait(30s), std::error_code(CURLE_OPERATION_TIMEDOUT, errorCategory()));
    EXPECT_EQ(sent, payload.size());
    long connects = -1;
    curl_easy_getinfo(static_cast<CURL*>(easy.native()), CURLINFO_NUM_CONNECTS, &connects);
    EXPECT_EQ(connects, 0);
    EXPECT_EQ(runner.escaped(), 0);
}

// The driver's timer wait outlives the transfer that armed it, yet on a
// context without a work guard run() returns once each transfer is done: on
// a kept connection, where libcurl's only deadline is the transfer's limit,
// after quick transfers whose limits lie far ahead, and after a silent peer's
// transfer, ended by a limit later than the wait left by the one before.
TEST_F(MultiTest, RunReturnsOnceNoTransferIsLeft) {
    boost::asio::io_context io;
    auto multi = Multi::create(io);
    Easy easy(multi, nullptr, true);
    const std::error_code timedOut(CURLE_OPERATION_TIMEDOUT, errorCategory());
    const struct {
        const char* path;
        std::chrono::milliseconds limit;
        std::error_code expected;
    } rows[] = {
        {"/status?code=200", 60s, {}},  // opens the connection
        {"/status?code=200", 60s, {}},
        {"/status?code=200", 1s, {}},
        {"/stall?after=10", 2500ms, timedOut},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(i);
        Outcome outcome;
        easy.setTimeout(row.limit);
        easy.setUrl(peer_->url(row.path));
        easy.perform(outcome.completion());
        io.restart();
        auto ran = std::async(std::launch::async, [&io] { io.run(); });
        EXPECT_EQ(outcome.wait(30s), row.expected);
        long connects = -1;
        curl_easy_getinfo(static_cast<CURL*>(easy.native()), CURLINFO_NUM_CONNECTS, &connects);
        EXPECT_EQ(connects, i == 0 ? 1 : 0);
        // The guard only keeps a run() held by the driver from hanging the
        // test.
        const bool returned = ran.wait_for(30s) == std::future_status::ready;
        EXPECT_TRUE(returned) << "run() did not return";
        if (!returned) io.stop();
    }
}

TEST_F(MultiTest, LargeBodyArrivesWhole) {
    // Large reads make libcurl ask for an immediate time-out action ("run
    // again now"), which must not stall the transfer.
    IoRunner runner(2);
    auto multi = Multi::create(runner.io());
    Easy easy(multi, nullptr, true);
    Outcome outcome;
    std::size_t received = 0;
    easy.setWriteCallback([&](const char*, std::size_t size) {
        received += size;
        return size;
    });
    easy.setUrl(peer_->url("/big?size=30000000"));
    easy.setTimeout(60s);
    easy.perform(outcome.completion());
    EXPECT_EQ(outcome.wait(60s), std::error_code());
    EXPECT_EQ(received, 30000000u);
}

// One kept connection carries requests with small bodies, sent with the
// head, and a body larger than the socket takes at once, which waits for
// the socket to be writable, in turn: each arrives whole and no transfer
// after the first opens a connection.
TEST_F(MultiTest, AKeptConnectionCarriesSmallAndLargeBodiesInTurn) {
    IoRunner runner(3);
    auto multi = Multi::create(runner.io());
    Easy easy(multi, nullptr, true);
    easy.setTimeout(60s);
    easy.setHttpHeader(StringList{"Expect:"}, false);
    const std::size_t sizes[] = {10, 8u << 20, 200, 8u << 20, 0};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(i);
        const std::string payload(sizes[i], static_cast<char>('a' + i));
        std::size_t sent = 0;
        easy.setReadCallback(readsFrom(payload, sent));
        Outcome outcome;
        easy.setWriteCallback([&](const char* data, std::size_t size) {
            outcome.body.append(data, size);
            return size;
        });
        easy.setHttpMethod(HttpMethod::Post);
        easy.setPostFieldSize(static_cast<std::int64_t>(payload.size()));
        easy.setUrl(peer_->url("/echo"));
        easy.perform(outcome.completion());
        ASSERT_EQ(outcome.wait(60s), std::error_code());
        EXPECT_EQ(easy.getResponseCode(), 200);
        EXPECT_TRUE(outcome.body == payload) << outcome.body.size() << " of " << payload.size();
        long connects = -1;
        curl_easy_getinfo(static_cast<CURL*>(easy.native()), CURLINFO_NUM_CONNECTS, &connects);
        EXPECT_EQ(connects, i == 0 ? 1 : 0);
    }
    EXPECT_EQ(runner.escaped(), 0);
}

TEST(MultiFtp, UploadThenPostQuoteRenames) {
    orvo::testing::TempDir root;
    std::unique_ptr<FtpPeer> ftp;
    try {
        ftp = std::make_unique<FtpPeer>(root.path(), "orvo", "ftp-secret");
    } catch (const PeerUnavailable& e) {
        GTEST_SKIP() << e.what();
    }
    IoRunner runner(2);
    auto multi = Multi::create(runner.io());
    Easy easy(multi, nullptr, true);
    const std::string payload = "document body\n";
    std::size_t sent = 0;
    easy.setReadCallback(readsFrom(payload, sent));
    easy.setUrl("ftp://127.0.0.1:" + std::to_string(ftp->port()) + "/upload.part");
    easy.setUsername("orvo");
    easy.setPassword("ftp-secret");
    easy.setUpload(true);
    easy.setPostQuote(StringList{"RNFR upload.part", "RNTO upload.txt"});
    easy.setTimeout(30s);
    Outcome outcome;
    easy.perform(outcome.completion());
    ASSERT_EQ(outcome.wait(), std::error_code());
    EXPECT_FALSE(std::filesystem::exists(root / "upload.part"));
    std::ifstream in(root / "upload.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), payload);

    // A refused command fails the transfer.
    Easy refused(multi, nullptr, true);
    sent = 0;
    refused.setReadCallback(readsFrom(payload, sent));
    refused.setUrl("ftp://127.0.0.1:" + std::to_string(ftp->port()) + "/second.part");
    refused.setUsername("orvo");
    refused.setPassword("ftp-secret");
    refused.setUpload(true);
    refused.setPostQuote(StringList{"RNFR no-such-file"});
    // libcurl 7.88 can leave a transfer on a reused FTP connection waiting on
    // nothing when the passive-mode reply is read at once; a connection of its
    // own keeps this case about the refused command.
    curl_easy_setopt(refused.native(), CURLOPT_FRESH_CONNECT, 1L);
    refused.setTimeout(30s);
    Outcome failed;
    refused.perform(failed.completion());
    EXPECT_EQ(failed.wait(), std::error_code(CURLE_QUOTE_ERROR, errorCategory()));
}

}  // namespace
}  // namespace nuvex::curl

// Small keep-alive POSTs to a local nginx "return 200", at concurrency 1, 8
// and 64: through CurlRequestFactory on an I/O context, and side by side
// through a plain libcurl multi-socket loop over epoll written only for this
// comparison. Each iteration sends one batch of requests; items per second
// is requests per second. Both sides keep one connection per request in
// flight and reuse it (nginx allows a million requests per connection).
//
// The rate depends a lot on which cores the client and nginx share a cache
// with: compare the configurations run by run with the client pinned
// (taskset -c N build/bin/bench_netcall), not across placements. On a busy
// machine compare "cpu_us_per_request": the CPU time of this whole process
// (every thread, nginx not included) per request, or BM_OursBesidePlain,
// which runs both sides in turn in one benchmark and prints their ratio.
#include "peers.h"
#include "side_by_side.h"

#include "netcall/curl_request_factory.h"

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nuvex::orvo::http::client::CurlRequestFactory;
using nuvex::orvo::http::client::IRequest;

constexpr int kBatch = 4000;
const std::string kBody = "{\"ping\":\"small body\"}";

nuvex::orvo::transfer_testing::NginxPeer& nginx() {
    static nuvex::orvo::transfer_testing::NginxPeer peer;
    return peer;
}

// User and system time of every thread of this process so far.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void setCpuPerRequest(benchmark::State& state, double cpuStart) {
    const double requests = static_cast<double>(state.iterations()) * kBatch;
    if (requests > 0)
        state.counters["cpu_us_per_request"] = (processCpuSeconds() - cpuStart) / requests * 1e6;
}

// The HTTP client's side: `concurrency` requests of one factory on an I/O
// context run by `ioThreads` threads (none: by the thread that calls batch),
// each sent again as soon as it is done.
class OursRig {
public:
    OursRig(int concurrency, int ioThreads) : guard_(boost::asio::make_work_guard(io_)) {
        for (int i = 0; i < ioThreads; ++i) threads_.emplace_back([this] { io_.run(); });
        factory_ = std::make_unique<CurlRequestFactory>(io_);
        factory_->setBaseUrl(nginx().url());
        factory_->setPathQuery("/bench");
        for (int i = 0; i < concurrency; ++i) {
            slots_.push_back(std::make_unique<Slot>());
            slots_.back()->request = factory_->create();
            slots_.back()->request->setRequestBody(slots_.back()->body);
        }
    }
    ~OursRig() {
        slots_.clear();
        factory_.reset();
        guard_.reset();
        for (auto& t : threads_) t.join();
    }

    // Sends kBatch requests, keeping every slot busy; the number that
    // failed or did not answer 200.
    int batch() {
        // Shared with the completions, which may still be returning on the
        // I/O threads when the batch is over.
        struct Batch {
            std::atomic<int> started{0};
            std::atomic<int> done{0};
            std::atomic<int> failed{0};
            std::promise<void> finished;
        };
        auto batch = std::make_shared<Batch>();
        auto next = std::make_shared<std::function<void(Slot*)>>();
        *next = [batch, weakNext = std::weak_ptr(next)](Slot* slot) {
            if (batch->started.fetch_add(1) >= kBatch) return;
            slot->request->asyncPerform(IRequest::Post,
                                        [batch, weakNext, slot](int status, const std::exception_ptr& error) {
                                            if (error || status != 200) ++batch->failed;
                                            if (auto again = weakNext.lock()) (*again)(slot);
                                            if (batch->done.fetch_add(1) + 1 == kBatch)
                                                batch->finished.set_value();
                                        });
        };
        for (auto& slot : slots_) (*next)(slot.get());
        if (threads_.empty()) {
            // No I/O thread of its own: this thread runs the context.
            while (batch->done.load() < kBatch) io_.run_one();
        } else {
            batch->finished.get_future().wait();
        }
        return batch->failed.load();
    }

private:
    struct Slot {
        std::shared_ptr<IRequest> request;
        std::istringstream body{kBody};
    };
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
    std::unique_ptr<CurlRequestFactory> factory_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

// One batch of `rig` per iteration, with the process's CPU time per request.
template <class Rig>
void runBatches(benchmark::State& state, Rig& rig) {
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        if (rig.batch()) state.SkipWithError("a request failed");
    }
    setCpuPerRequest(state, cpuStart);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Keeps `concurrency` requests in flight until kBatch have completed.
void ours(benchmark::State& state, int ioThreads) {
    OursRig rig(static_cast<int>(state.range(0)), ioThreads);
    runBatches(state, rig);
}

void BM_Ours1Thread(benchmark::State& state) {
    ours(state, 1);
}
void BM_Ours4Threads(benchmark::State& state) {
    ours(state, 4);
}

// The plain loop: one thread, epoll, libcurl's socket interface. Like the
// HTTP client's driver, it runs each socket event's action, then hands over
// the transfers that finished and starts their successors at once.
struct PlainLoop {
    CURLM* multi = curl_multi_init();
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    long timeoutMs = -1;

    PlainLoop() {
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &PlainLoop::onSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &PlainLoop::onTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }
    ~PlainLoop() {
        curl_multi_cleanup(multi);
        ::close(epoll);
    }

    // A socket is added to the epoll set once and modified from then on;
    // libcurl's per-socket pointer says whether it is in the set, so no
    // call is made only to fail.
    static int onSocket(CURL*, curl_socket_t s, int what, void* self, void* registered) {
        auto* loop = static_cast<PlainLoop*>(self);
        if (what == CURL_POLL_REMOVE) {
            epoll_ctl(loop->epoll, EPOLL_CTL_DEL, s, nullptr);
            curl_multi_assign(loop->multi, s, nullptr);
            return 0;
        }
        epoll_event ev{};
        ev.data.fd = s;
        ev.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
        if (registered) {
            epoll_ctl(loop->epoll, EPOLL_CTL_MOD, s, &ev);
        } else {
            epoll_ctl(loop->epoll, EPOLL_CTL_ADD, s, &ev);
            curl_multi_assign(loop->multi, s, loop);
        }
        return 0;
    }
    static int onTimer(CURLM*, long ms, void* self) {
        static_cast<PlainLoop*>(self)->timeoutMs = ms;
        return 0;
    }
};

// The body of a plain transfer read through a read callback, the way the
// HTTP client hands bodies to libcurl.
struct PlainBody {
    std::size_t offset = 0;
    static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto* body = static_cast<PlainBody*>(self);
        const std::size_t n = std::min(size * count, kBody.size() - body->offset);
        kBody.copy(buffer, n, body->offset);
        body->offset += n;
        return n;
    }
};

// `readCallback` false: the body as CURLOPT_POSTFIELDS, which libcurl sends
// in the same packet as the header; true: through a read callback, which
// libcurl sends as a packet of its own.
class PlainRig {
public:
    PlainRig(int concurrency, bool readCallback)
        : readCallback_(readCallback), url_(nginx().url("/bench")), bodies_(concurrency) {
        for (int i = 0; i < concurrency; ++i) {
            CURL* easy = curl_easy_init();
            curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);  // as the HTTP client sets it
            if (readCallback) {
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
                curl_easy_setopt(easy, CURLOPT_READFUNCTION, &PlainBody::read);
                curl_easy_setopt(easy, CURLOPT_READDATA, &bodies_[i]);
                curl_easy_setopt(easy, CURLOPT_PRIVATE, &bodies_[i]);
            } else {
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kBody.c_str());
            }
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(kBody.size()));
            handles_.push_back(easy);
        }
    }
    ~PlainRig() {
        for (CURL* easy : handles_) curl_easy_cleanup(easy);
    }

    // Sends kBatch requests, keeping every handle busy; the number that
    // failed or did not answer 200.
    int batch() {
        int started = 0;
        int done = 0;
        int failed = 0;
        int running = 0;
        // Hands every finished transfer over and starts the next one on its
        // handle at once, after each socket action, as the HTTP client's
        // driver does.
        const auto drain = [&] {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(loop_.multi, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* easy = message->easy_handle;
                long status = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                if (message->data.result != CURLE_OK || status != 200) ++failed;
                ++done;
                curl_multi_remove_handle(loop_.multi, easy);
                if (readCallback_) {
                    char* body = nullptr;
                    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &body);
                    reinterpret_cast<PlainBody*>(body)->offset = 0;
                }
                if (started++ < kBatch) {
                    curl_multi_add_handle(loop_.multi, easy);
                    curl_multi_socket_action(loop_.multi, CURL_SOCKET_TIMEOUT, 0, &running);
                }
            }
        };
        for (CURL* easy : handles_) {
            if (started++ < kBatch) curl_multi_add_handle(loop_.multi, easy);
        }
        curl_multi_socket_action(loop_.multi, CURL_SOCKET_TIMEOUT, 0, &running);
        drain();
        while (done < kBatch) {
            epoll_event events[64];
            const int n = epoll_wait(loop_.epoll, events, 64,
                                     loop_.timeoutMs < 0 ? 1000 : static_cast<int>(loop_.timeoutMs));
            if (n == 0 || loop_.timeoutMs == 0) {
                curl_multi_socket_action(loop_.multi, CURL_SOCKET_TIMEOUT, 0, &running);
                drain();
            }
            for (int i = 0; i < n; ++i) {
                const int mask = (events[i].events & EPOLLIN ? CURL_CSELECT_IN : 0) |
                                 (events[i].events & EPOLLOUT ? CURL_CSELECT_OUT : 0) |
                                 (events[i].events & (EPOLLERR | EPOLLHUP) ? CURL_CSELECT_ERR : 0);
                curl_multi_socket_action(loop_.multi, events[i].data.fd, mask, &running);
                drain();
            }
        }
        return failed;
    }

private:
    bool readCallback_;
    PlainLoop loop_;
    std::vector<CURL*> handles_;
    std::string url_;
    std::vector<PlainBody> bodies_;
};

void plain(benchmark::State& state, bool readCallback) {
    PlainRig rig(static_cast<int>(state.range(0)), readCallback);
    runBatches(state, rig);
}

void BM_PlainLibcurl(benchmark::State& state) {
    plain(state, false);
}
void BM_PlainLibcurlReadCallback(benchmark::State& state) {
    plain(state, true);
}

// Both sides in one run, a batch of each in turn so that both meet the same
// load, and both on this thread, so that both sit on the same core beside
// nginx: the HTTP client with this thread running its I/O context against
// the plain loop with the body as POSTFIELDS (the faster of the two plain
// forms). Every request of both sides must have answered 200 before
// anything is timed. The two run in turn, a batch each; the time is the
// client's; "ratio" is its median batch time over the plain loop's,
// "plain_ms" the plain loop's median time per batch.
void BM_OursBesidePlain(benchmark::State& state) {
    const int concurrency = static_cast<int>(state.range(0));
    OursRig oursRig(concurrency, 0);
    PlainRig plainRig(concurrency, false);
    if (oursRig.batch() != 0 || plainRig.batch() != 0) {
        state.SkipWithError("a request failed");
        return;
    }
    std::vector<double> ours;
    std::vector<double> theirs;
    int failed = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        failed += oursRig.batch();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        ours.push_back(seconds);
        start = std::chrono::steady_clock::now();
        failed += plainRig.batch();
        theirs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (failed) {
        state.SkipWithError("a request failed");
        return;
    }
    using nuvex::orvo::bench::median;
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["ratio"] = median(ours) / median(theirs);
    state.counters["plain_ms"] = median(theirs) * 1e3;
}

}  // namespace

BENCHMARK(BM_OursBesidePlain)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->UseManualTime()
    ->MinTime(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibcurlReadCallback)->Arg(1)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibcurl)->Arg(1)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours1Thread)->Arg(1)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours4Threads)->Arg(1)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

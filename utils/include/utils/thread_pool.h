// A fixed set of threads running one Boost.Asio I/O context.
//
//   ThreadPool pool;
//   pool.activate(12, "runtime");          // threads runtime_0 ... runtime_11
//   boost::asio::post(pool.ioContext(), work);
//   pool.stop();                           // queued work stays queued
//
// A work guard keeps the threads running while nothing is queued. A handler
// that throws never kills its thread: the failure is logged at error level
// ("thread pool exception: " + what(), or a note that its type is unknown)
// and the thread goes back to running the context. Only the forced unwinds
// of Boost.Context coroutines and of thread cancellation pass through, as
// they must.
//
// The pool owns the context and its threads. Posting work is thread-safe;
// activate, stop and the destructor are called by the owner only, one at a
// time and never from a pool thread (stop joins the threads).
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nuvex::orvo {

class ThreadPool {
public:
    // No thread runs yet.
    ThreadPool();
    // ThreadPool() followed by activate(count, prefix).
    ThreadPool(unsigned count, std::optional<std::string> prefix);
    // stop(), then the work guard and the context go.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Starts `count` threads, named prefix + "_" + index when a prefix is
    // given, after restarting a stopped context. Does nothing while threads
    // run, whatever the count. Thread start failures propagate.
    void activate(unsigned count, std::optional<std::string> prefix = std::nullopt);

    // Stops the context and joins the threads; a running handler finishes
    // first. The work guard stays, so a later activate serves queued work.
    void stop();

    boost::asio::io_context& ioContext() { return ioContext_; }

private:
    void run(std::optional<std::string> prefix, unsigned index);

    boost::asio::io_context ioContext_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> workGuard_;
    std::vector<std::thread> threads_;
};

}  // namespace nuvex::orvo

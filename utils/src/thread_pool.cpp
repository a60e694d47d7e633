#include "utils/thread_pool.h"

#include "utils/log.h"
#include "utils/thread_name.h"

// The fiber header names forced_unwind in either of its stack-switch forms.
#include <boost/context/fiber.hpp>

#include <cxxabi.h>
#include <exception>

namespace nuvex::orvo {

ThreadPool::ThreadPool() : workGuard_(boost::asio::make_work_guard(ioContext_)) {}

ThreadPool::ThreadPool(unsigned count, std::optional<std::string> prefix) : ThreadPool() {
    activate(count, std::move(prefix));
}

ThreadPool::~ThreadPool() {
    stop();
}

void ThreadPool::activate(unsigned count, std::optional<std::string> prefix) {
    if (!threads_.empty()) return;
    if (ioContext_.stopped()) ioContext_.restart();
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back(&ThreadPool::run, this, prefix, i);
}

void ThreadPool::stop() {
    ioContext_.stop();
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
}

void ThreadPool::run(std::optional<std::string> prefix, unsigned index) {
    if (prefix) setThreadName(*prefix + "_" + std::to_string(index));
    for (;;) {
        try {
            ioContext_.run();
            return;
        } catch (const boost::context::detail::forced_unwind&) {
            // A coroutine's stack being unwound as it is destroyed: swallowing
            // it would leave the coroutine half alive.
            throw;
        } catch (const abi::__forced_unwind&) {
            throw;  // thread cancellation, likewise
        } catch (const std::exception& e) {
            ORVO_LOG(error) << "thread pool exception: " << e.what();
        } catch (...) {
            // Nothing may escape into the thread's start function, which
            // would end the process.
            ORVO_LOG(error) << "thread pool exception: an exception of unknown type";
        }
    }
}

}  // namespace nuvex::orvo

// RuntimeThreads: the I/O context of a run-time and the pool threads that run
// it, behind a small interface that keeps Asio out of the engine's headers.
// Owned by one run-time; start and stop are called by its owner only, never
// from a pool thread.
#pragma once

#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace nuvex::orvo {
class ThreadPool;
}

namespace nuvex::orvo::abstract_workflow {

class RuntimeThreads {
public:
    RuntimeThreads();
    ~RuntimeThreads();
    RuntimeThreads(const RuntimeThreads&) = delete;
    RuntimeThreads& operator=(const RuntimeThreads&) = delete;

    // Threads prefix_0 ... prefix_<count-1>; nothing while threads run.
    void start(unsigned count, const std::string& prefix);
    // Stops the context and joins the threads.
    void stop();
    bool running() const { return running_; }
    boost::asio::io_context& ioContext();

private:
    std::unique_ptr<ThreadPool> pool_;
    bool running_ = false;
};

}  // namespace nuvex::orvo::abstract_workflow

/*
 * Wraps a thread pool, created together with the object, behind start and stop, and keeps a
 * running flag beside it.
 */
#include "abstract_workflow/runtime_threads.h"

#include "utils/thread_pool.h"

namespace nuvex::orvo::abstract_workflow {

RuntimeThreads::RuntimeThreads() : pool_(std::make_unique<ThreadPool>()) {}

RuntimeThreads::~RuntimeThreads() = default;

void RuntimeThreads::start(unsigned count, const std::string& prefix) {
    pool_->activate(count, prefix);
    // Set after activate has returned, so an exception there leaves the flag as it was.
    running_ = true;
}

void RuntimeThreads::stop() {
    pool_->stop();
    running_ = false;
}

boost::asio::io_context& RuntimeThreads::ioContext() {
    return pool_->ioContext();
}

}  // namespace nuvex::orvo::abstract_workflow

// YieldContext: the handle of a running event's stackful coroutine.
//
// Actions and notification slots suspend the event through it instead of
// blocking a pool thread; while the coroutine is suspended its strand runs
// other handlers. The handle refers to the coroutine's own frame: it is valid
// only inside that coroutine, for as long as the coroutine runs, and is used
// by that coroutine alone. Code that waits on Boost.Asio operations itself
// reaches the underlying yield context through abstract_workflow/asio_yield.h.
#pragma once

#include <chrono>

namespace nuvex::orvo::abstract_workflow {

class YieldContext {
public:
    struct Impl;  // abstract_workflow/asio_yield.h

    explicit YieldContext(Impl& impl) : impl_(&impl) {}

    // Suspends the coroutine for `duration` on a steady timer. A wait that is
    // cancelled (the workflow is being stopped) throws
    // boost::system::system_error with operation_aborted.
    void sleepFor(std::chrono::steady_clock::duration duration) const;

    // Posts a resumption to the coroutine's executor and suspends once, so
    // that other queued handlers run first.
    void yieldOnce() const;

    Impl& impl() const { return *impl_; }

private:
    Impl* impl_;
};

}  // namespace nuvex::orvo::abstract_workflow

// Suspends a workflow's event while an operation runs elsewhere, and resumes
// it on the workflow's own strand.
//
// Transfers complete on the I/O threads of the request factory, received
// requests arrive on the listener's threads, a stop comes from the stopping
// thread; going on with the event there would run workflow code on threads
// that serve the local API or the listener. The resumption is posted to the
// coroutine's executor instead, which is its strand.
#pragma once

#include "abstract_workflow/yield_context.h"

#include <functional>
#include <optional>

namespace nuvex::orvo::workflow::detail {

// Called exactly once by the operation, from any thread; later calls do
// nothing.
using Resume = std::function<void()>;

// Runs `initiation` with a Resume while the event's coroutine is suspended
// and returns when Resume has been called. Whatever the operation hands
// back, it writes before calling Resume. An exception that leaves
// `initiation` before Resume was called is thrown here. Without a coroutine
// the calling thread blocks until Resume.
void waitOnStrand(const std::optional<abstract_workflow::YieldContext>& yield,
                  const std::function<void(Resume)>& initiation);

}  // namespace nuvex::orvo::workflow::detail

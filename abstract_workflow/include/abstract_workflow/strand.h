// Strand: one workflow's serial lane on the run-time's I/O context, on which
// its events run as stackful coroutines.
//
// Handlers and coroutines of one strand never run at the same time; a
// suspended coroutine frees the strand. The strand keeps a record of its live
// coroutines so that their outstanding waits can be cancelled when the
// workflow must stop. spawn and cancelWaits may be called from any thread.
// Coroutines still suspended when the I/O context is destroyed are unwound.
#pragma once

#include "abstract_workflow/yield_context.h"

#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace nuvex::orvo::abstract_workflow {

class Strand {
public:
    explicit Strand(boost::asio::io_context& context);
    ~Strand();
    Strand(const Strand&) = delete;
    Strand& operator=(const Strand&) = delete;

    // Starts `body` as a coroutine on the strand (Boost.Context, a guarded
    // stack). The start is posted: the body never runs before spawn returns,
    // whichever thread calls it. An exception that escapes the body is logged
    // at error level and dropped; the unwinding of a destroyed coroutine
    // passes through.
    void spawn(std::function<void(YieldContext)> body);

    // Cancels, on the strand, the asynchronous wait that each live coroutine
    // is suspended in; a coroutine cancelled so throws operation_aborted at
    // its current and every later suspension.
    void cancelWaits();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace nuvex::orvo::abstract_workflow

/*
 * Parks the caller until an operation calls the Resume it was given. With a coroutine, the
 * completion handler is stored in a shared slot and posted to the coroutine's executor; without
 * one, the calling thread blocks on a condition variable. In the coroutine path one atomic flag
 * decides what ends the wait, the first Resume call or an exception out of the initiation, so the
 * handler is posted a single time.
 */
#include "strand_wait.h"

#include "abstract_workflow/asio_yield.h"
#include "utils/log.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace nuvex::orvo::workflow::detail {

namespace asio = boost::asio;

namespace {

void waitBlocking(const std::function<void(Resume)>& initiation) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable done;
        bool open = false;
    };
    // Shared with Resume, since the resuming thread can still be inside notify_all when the waiter
    // has seen `open` and returned.
    auto gate = std::make_shared<Gate>();
    Resume resume = [gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->done.notify_all();
    };
    initiation(resume);
    std::unique_lock lock(gate->mutex);
    // The predicate also covers a Resume called inside `initiation`: `open` is already true and
    // the wait ends at once.
    gate->done.wait(lock, [&] { return gate->open; });
}

}  // namespace

void waitOnStrand(const std::optional<abstract_workflow::YieldContext>& yield,
                  const std::function<void(Resume)>& initiation) {
    if (!yield) {
        waitBlocking(initiation);
        return;
    }
    std::exception_ptr initiationError;
    asio::async_initiate<const asio::yield_context&, void()>(
        [&initiation, &initiationError](auto handler) {
            using Handler = decltype(handler);
            // Resume is copyable and the coroutine's handler is not; the
            // handler goes once, to the strand.
            auto held = std::make_shared<std::optional<Handler>>(std::move(handler));
            auto called = std::make_shared<std::atomic<bool>>(false);
            auto toStrand = [held] {
                auto executor = asio::get_associated_executor(**held);
                asio::post(executor, [held] {
                    // The slot is emptied before the handler runs, so copies of Resume that
                    // outlive the wait hold no handler.
                    Handler handler = std::move(**held);
                    held->reset();
                    std::move(handler)();
                });
            };
            Resume resume = [called, toStrand] {
                if (!called->exchange(true)) toStrand();
            };
            try {
                initiation(resume);
            } catch (...) {
                if (called->exchange(true)) {
                    // The event already goes on elsewhere: its frame is no
                    // longer ours to write.
                    ORVO_LOG(error) << "failure after the wait ended: "
                                    << boost::current_exception_diagnostic_information();
                    return;
                }
                // Stored before the post: the coroutine reads it as soon as it resumes.
                initiationError = std::current_exception();
                toStrand();
            }
        },
        abstract_workflow::asioYield(*yield));
    if (initiationError) std::rethrow_exception(initiationError);
}

}  // namespace nuvex::orvo::workflow::detail

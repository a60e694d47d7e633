#include "abstract_workflow/strand.h"

#include "abstract_workflow/asio_yield.h"
#include "abstract_workflow/workflow.h"
#include "utils/log.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
// The fiber header names forced_unwind in either of its stack-switch forms.
#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kCoroutineStackSize = 512 * 1024;
// Enough for every coroutine of a busy run-time at once; beyond it stacks go
// back to the system. At most this many stacks' address space stays mapped,
// of which only the pages that events touched are resident.
constexpr std::size_t kCachedStacks = 128;

// The stacks of ended coroutines, kept for the next ones. Mapping a stack
// with its guard page and unmapping it again cost three system calls, page
// faults on its first use and, in a process with many threads, a TLB
// shoot-down on every core that ran one of them: several times what the
// engine itself spends on a short event. Never destroyed, so that a coroutine
// that ends during exit still finds it.
class StrandStackCache {
public:
    static StrandStackCache& instance() {
        static auto* cache = new StrandStackCache;
        return *cache;
    }

    boost::context::stack_context allocate() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                auto stack = free_.back();
                free_.pop_back();
                return stack;
            }
        }
        return allocator_.allocate();
    }

    void deallocate(boost::context::stack_context& stack) noexcept {
        {
            std::lock_guard lock(mutex_);
            if (free_.size() < kCachedStacks) {
                free_.push_back(stack);
                return;
            }
        }
        allocator_.deallocate(stack);
    }

private:
    StrandStackCache() { free_.reserve(kCachedStacks); }

    std::mutex mutex_;
    std::vector<boost::context::stack_context> free_;
    boost::context::protected_fixedsize_stack allocator_{kCoroutineStackSize};
};

// The stack allocator handed to Boost.Context: a guarded stack from the cache.
struct CachedStrandStack {
    boost::context::stack_context allocate() { return StrandStackCache::instance().allocate(); }
    void deallocate(boost::context::stack_context& stack) noexcept {
        StrandStackCache::instance().deallocate(stack);
    }
};

}  // namespace

void YieldContext::sleepFor(std::chrono::steady_clock::duration duration) const {
    const auto& yield = asioYield(*this);
    asio::steady_timer timer(yield.get_executor());
    timer.expires_after(duration);
    timer.async_wait(yield);
}

void YieldContext::yieldOnce() const {
    const auto& yield = asioYield(*this);
    asio::post(yield.get_executor(), yield);
}

struct Strand::Impl {
    explicit Impl(asio::io_context& context)
        : strand(asio::make_strand(
              asio::prefer(context.get_executor(), asio::execution::relationship.continuation))) {}

    // The lane's own hand-overs (the strand going on with its next handler,
    // a coroutine's last step after it ran to its end) are continuations:
    // they stay on the thread that just ran the lane instead of going to the
    // shared queue and waking another thread for each.
    asio::strand<decltype(asio::prefer(std::declval<asio::io_context::executor_type>(),
                                       asio::execution::relationship.continuation))>
        strand;
    std::mutex mutex;  // guards signals; they are emitted on the strand only
    std::list<asio::cancellation_signal> signals;
};

Strand::Strand(asio::io_context& context) : impl_(std::make_shared<Impl>(context)) {}

Strand::~Strand() = default;

void Strand::spawn(std::function<void(YieldContext)> body) {
    std::list<asio::cancellation_signal>::iterator signal;
    {
        std::lock_guard lock(impl_->mutex);
        signal = impl_->signals.emplace(impl_->signals.end());
    }
    auto onEnd = [impl = impl_, signal](std::exception_ptr error) {
        {
            std::lock_guard lock(impl->mutex);
            impl->signals.erase(signal);
        }
        if (error) {
            // Asio would drop it silently; a failure here is a fault of the
            // engine, so it must at least be seen.
            try {
                std::rethrow_exception(error);
            } catch (...) {
                ORVO_LOG(error) << "workflow coroutine failed: "
                                << boost::current_exception_diagnostic_information();
            }
        }
    };
    auto start = [impl = impl_, body = std::move(body), slot = signal->slot(),
                  onEnd = std::move(onEnd)]() mutable {
        // A guard page below the stack turns an overflow into a fault instead
        // of silent damage to the heap; the size leaves room for the XML and
        // JSON libraries, which recurse once per nesting level of a document
        // (about 110 bytes a level when a document at the parser's depth
        // bound is printed). Already on the strand, the coroutine starts here.
        asio::spawn(
            impl->strand, std::allocator_arg, CachedStrandStack{},
            [body = std::move(body)](asio::yield_context yield) {
                // After a cancellation every later suspension fails too, so
                // that an event cannot start a new wait once stop() cancelled
                // it; the coroutine's own final hand-over must not.
                struct ThrowIfCancelled {
                    asio::yield_context& yield;
                    explicit ThrowIfCancelled(asio::yield_context& y) : yield(y) {
                        yield.throw_if_cancelled(true);
                    }
                    ~ThrowIfCancelled() { yield.throw_if_cancelled(false); }
                } throwIfCancelled(yield);
                YieldContext::Impl impl{yield};
                body(YieldContext(impl));
            },
            asio::bind_cancellation_slot(slot, std::move(onEnd)));
    };
    // Posted, never run in this call: spawned from a pool thread outside the
    // strand, the coroutine would run up to its first suspension (a short
    // event to its end, callback included) before spawn returned, inside the
    // caller's locks. Posted from a pool thread, the start is a continuation
    // too: it runs on that thread as soon as the caller's handler is over
    // (an event that waits for the one it posted suspends at once), where a
    // start for any idle thread would wake one and contend for the strand
    // with the caller. Deferred rather than posted: a post asks for a fork,
    // which the strand hands on to the pool in place of its own continuation,
    // and so went to the shared queue after all; from any other thread the
    // two are the same.
    asio::defer(impl_->strand, std::move(start));
}

void rethrowCoroutineUnwind() {
    try {
        throw;
    } catch (const boost::context::detail::forced_unwind&) {
        throw;
    } catch (...) {
    }
}

void Strand::cancelWaits() {
    asio::post(impl_->strand, [impl = impl_] {
        std::lock_guard lock(impl->mutex);
        for (auto& signal : impl->signals) signal.emit(asio::cancellation_type::terminal);
    });
}

}  // namespace nuvex::orvo::abstract_workflow

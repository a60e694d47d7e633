// Tells AddressSanitizer and ThreadSanitizer of every stack switch that
// Boost.Context makes for the workflow coroutines.
//
// Debian builds Boost.Context in its fcontext form, whose switches carry no
// sanitizer annotations, and Asio's spawn makes them inside its own headers.
// Without them AddressSanitizer takes an exception thrown on a coroutine's
// stack for one thrown far outside the thread's stack and leaves the frames
// it unwinds poisoned (false stack-buffer-overflow reports follow), and
// ThreadSanitizer walks off a coroutine's stack. So a sanitizer build links
// every program with -Wl,--wrap for the three fcontext calls (see the
// top-level CMakeLists.txt), and they land here:
//
//   make_fcontext   a fresh context: its stack is remembered and cleared of
//                   stale redzones (stacks are reused), and its entry goes
//                   through fiberEntry below, which finishes the switch that
//                   first enters it;
//   jump_fcontext   start the switch to the target's stack, switch, finish
//                   the switch on return, remember where control came from;
//   ontop_fcontext  the same, with the function run on top of the target
//                   (the final exit of a coroutine, whose stack dies, and the
//                   forced unwind of one destroyed unfinished) going through
//                   onTop below.
//
// Every context is jumped to once: it is remembered when it is made (by
// make_fcontext, or by the switch that suspends it, whose other side learns
// its stack from AddressSanitizer) and forgotten when it is jumped to.
// Contexts never move between threads mid-switch, so what one side of a
// switch hands the other goes through thread-local variables. Nothing here is
// compiled outside sanitizer builds.

#include <boost/context/detail/fcontext.hpp>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
#define ORVO_FIBERS_ASAN 1
#elif defined(__SANITIZE_THREAD__)
#define ORVO_FIBERS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVO_FIBERS_ASAN 1
#elif __has_feature(thread_sanitizer)
#define ORVO_FIBERS_TSAN 1
#endif
#endif
#if !defined(ORVO_FIBERS_ASAN) && !defined(ORVO_FIBERS_TSAN)
#error "only sanitizer builds wrap the context switches"
#endif

#if defined(ORVO_FIBERS_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(ORVO_FIBERS_TSAN)
extern "C" {
void* __tsan_get_current_fiber(void);
void* __tsan_create_fiber(unsigned flags);
void __tsan_destroy_fiber(void* fiber);
void __tsan_switch_to_fiber(void* fiber, unsigned flags);
}
#endif

using boost::context::detail::fcontext_t;
using boost::context::detail::transfer_t;

extern "C" {
transfer_t __real_jump_fcontext(fcontext_t to, void* vp);
fcontext_t __real_make_fcontext(void* sp, std::size_t size, void (*fn)(transfer_t));
transfer_t __real_ontop_fcontext(fcontext_t to, void* vp, transfer_t (*fn)(transfer_t));
transfer_t __wrap_jump_fcontext(fcontext_t to, void* vp);
fcontext_t __wrap_make_fcontext(void* sp, std::size_t size, void (*fn)(transfer_t));
transfer_t __wrap_ontop_fcontext(fcontext_t to, void* vp, transfer_t (*fn)(transfer_t));
}

namespace {

// The stack a suspended context runs on, and what a fresh one starts with.
struct FiberStack {
    const void* bottom = nullptr;
    std::size_t size = 0;
    void* tsanFiber = nullptr;
    void (*entry)(transfer_t) = nullptr;
};

class FiberRegistry {
public:
    static FiberRegistry& instance() {
        static auto* registry = new FiberRegistry;  // outlives exit-time coroutines
        return *registry;
    }

    void remember(fcontext_t context, const FiberStack& stack) {
        std::lock_guard lock(mutex_);
        contexts_[context] = stack;
    }

    // The stack of a context about to be jumped to; an unknown one can only
    // be a thread's own (a switch made outside these wrappers).
    FiberStack take(fcontext_t context) {
        {
            std::lock_guard lock(mutex_);
            if (auto it = contexts_.find(context); it != contexts_.end()) {
                const FiberStack stack = it->second;
                contexts_.erase(it);
                return stack;
            }
        }
        return threadStack();
    }

private:
    static FiberStack threadStack() {
        FiberStack stack;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* bottom = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &bottom, &size) == 0) {
                stack.bottom = bottom;
                stack.size = size;
            }
            pthread_attr_destroy(&attr);
        }
        return stack;
    }

    std::mutex mutex_;
    std::unordered_map<fcontext_t, FiberStack> contexts_;
};

// Handed from one side of a switch to the other, on one thread. A coroutine
// may resume on another thread than it left, so these are reached only from
// functions that are never inlined: the compiler must not reuse one thread's
// address of them after a switch.
thread_local void (*tlEntry)(transfer_t) = nullptr;
thread_local transfer_t (*tlOnTop)(transfer_t) = nullptr;
thread_local fcontext_t tlUnwoundFrom = nullptr;
// The stack this thread runs on, as last switched to.
thread_local FiberStack tlCurrent;
// The stack of a coroutine making its final exit.
thread_local FiberStack tlDying;
#if defined(ORVO_FIBERS_TSAN)
thread_local void* tlLeftFiber = nullptr;
#endif

// Just before a switch to the context `to`, with `onTopFn` run on top of it
// if given. The current stack dies with the switch when its own control
// block is passed on top: a coroutine's final exit, which keeps no fake
// stack.
[[gnu::noinline]] void startSwitch(fcontext_t to, const void* onTopData, transfer_t (*onTopFn)(transfer_t),
                                   void** fakeStack) {
    if (onTopFn && tlCurrent.bottom && onTopData) {
        const auto top = reinterpret_cast<std::uintptr_t>(tlCurrent.bottom) + tlCurrent.size;
        const auto at = reinterpret_cast<std::uintptr_t>(onTopData);
        if (at >= top && at - top < 4096) {
            fakeStack = nullptr;
            tlDying = tlCurrent;
        }
    }
    const FiberStack target = FiberRegistry::instance().take(to);
#if defined(ORVO_FIBERS_ASAN)
    __sanitizer_start_switch_fiber(fakeStack, target.bottom, target.size);
#else
    (void)fakeStack;
#endif
#if defined(ORVO_FIBERS_TSAN)
    tlLeftFiber = __tsan_get_current_fiber();
    if (target.tsanFiber) __tsan_switch_to_fiber(target.tsanFiber, 0);
#endif
    tlEntry = target.entry;
    tlOnTop = onTopFn;
    tlCurrent = target;
    tlCurrent.entry = nullptr;
}

// Just after arriving from the context `from` (null when it is not to be
// resumed; the one a forced unwind came from when `unwound`): it is
// remembered with the stack it was left on.
[[gnu::noinline]] void finishSwitch(void* fakeStack, fcontext_t from, bool unwound) {
    if (unwound) from = tlUnwoundFrom;
    FiberStack left;
#if defined(ORVO_FIBERS_ASAN)
    __sanitizer_finish_switch_fiber(fakeStack, &left.bottom, &left.size);
#else
    (void)fakeStack;
#endif
#if defined(ORVO_FIBERS_TSAN)
    left.tsanFiber = tlLeftFiber;
#endif
    if (from) FiberRegistry::instance().remember(from, left);
}

// The first code on a fresh context's stack.
[[gnu::noinline]] void fiberEntry(transfer_t t) {
    auto* entry = tlEntry;
    finishSwitch(nullptr, t.fctx, false);
    entry(t);  // Boost.Context's entry, which never returns
}

// Run on top of the target context before its switch returns: the final
// exit of a coroutine (which frees the stack left and returns no context)
// or the forced unwind of one destroyed unfinished (which throws).
[[gnu::noinline]] transfer_t onTop(transfer_t t) {
    auto* fn = tlOnTop;
    tlUnwoundFrom = t.fctx;
    const transfer_t result = fn(t);
    if (!result.fctx) {
        // The frames left on the freed stack never returned: their redzones
        // would lie in wait for whatever is mapped there next.
#if defined(ORVO_FIBERS_ASAN)
        if (tlDying.bottom) __asan_unpoison_memory_region(tlDying.bottom, tlDying.size);
#endif
#if defined(ORVO_FIBERS_TSAN)
        if (tlLeftFiber) __tsan_destroy_fiber(tlLeftFiber);
        tlLeftFiber = nullptr;
#endif
    }
    tlDying = {};
    return result;
}

}  // namespace

extern "C" {

fcontext_t __wrap_make_fcontext(void* sp, std::size_t size, void (*fn)(transfer_t)) {
    const fcontext_t context = __real_make_fcontext(sp, size, &fiberEntry);
    FiberStack stack;
    stack.bottom = static_cast<const char*>(sp) - size;
    stack.size = size;
#if defined(ORVO_FIBERS_TSAN)
    stack.tsanFiber = __tsan_create_fiber(0);
#endif
    stack.entry = fn;
#if defined(ORVO_FIBERS_ASAN)
    // A stack used before (the engine keeps ended coroutines' stacks) still
    // holds the redzones of frames that never returned.
    __asan_unpoison_memory_region(stack.bottom, size);
#endif
    FiberRegistry::instance().remember(context, stack);
    return context;
}

transfer_t __wrap_jump_fcontext(fcontext_t to, void* vp) {
    void* fakeStack = nullptr;
    startSwitch(to, nullptr, nullptr, &fakeStack);
    try {
        const transfer_t t = __real_jump_fcontext(to, vp);
        finishSwitch(fakeStack, t.fctx, false);
        return t;
    } catch (...) {
        // The forced unwind of this context, thrown on top of it.
        finishSwitch(fakeStack, nullptr, true);
        throw;
    }
}

transfer_t __wrap_ontop_fcontext(fcontext_t to, void* vp, transfer_t (*fn)(transfer_t)) {
    void* fakeStack = nullptr;
    startSwitch(to, vp, fn, &fakeStack);
    try {
        // Returns only to a context resumed again, never after its exit.
        const transfer_t t = __real_ontop_fcontext(to, vp, &onTop);
        finishSwitch(fakeStack, t.fctx, false);
        return t;
    } catch (...) {
        finishSwitch(fakeStack, nullptr, true);
        throw;
    }
}

}  // extern "C"

// Coroutine stacks the way the workflow engine uses them: exceptions thrown
// and caught on a coroutine's stack, coroutines resumed on other threads,
// ended and destroyed unfinished. In a sanitizer build every switch is
// annotated (utils/src/sanitizer_fibers.cpp); without the annotations
// AddressSanitizer reports a stack-buffer-overflow on the deep call after an
// exception, so this program fails.
#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace nuvex::orvo {
namespace sanitizer_fibers_test {

namespace ctx = boost::context;

// Frames with arrays on the stack, where a stale redzone would be hit.
[[gnu::noinline]] int deepFrames(int depth) {
    char buffer[256];
    std::memset(buffer, depth, sizeof buffer);
    if (depth == 0) return buffer[17];
    return deepFrames(depth - 1) + buffer[depth % sizeof buffer];
}

[[gnu::noinline]] void throwFromDepth(int depth) {
    char buffer[512];
    std::memset(buffer, 1, sizeof buffer);
    if (depth == 0) throw std::runtime_error(std::string(buffer, 8));
    throwFromDepth(depth - 1);
}

int throwAndCatch() {
    try {
        throwFromDepth(20);
    } catch (const std::runtime_error& e) {
        return static_cast<int>(std::strlen(e.what()));
    }
    return 0;
}

TEST(SanitizerFibers, ExceptionsOnACoroutineStackAcrossThreads) {
    int caught = 0;
    int deep = 0;
    ctx::fiber coroutine(std::allocator_arg, ctx::protected_fixedsize_stack(256 * 1024),
                         [&](ctx::fiber&& caller) {
                             for (int round = 0; round < 3; ++round) {
                                 caught += throwAndCatch();
                                 deep += deepFrames(40);
                                 caller = std::move(caller).resume();
                             }
                             return std::move(caller);
                         });
    coroutine = std::move(coroutine).resume();
    // The next rounds run on other threads, as a strand's coroutines do.
    for (int round = 1; round < 3; ++round) {
        std::thread([&] { coroutine = std::move(coroutine).resume(); }).join();
    }
    coroutine = std::move(coroutine).resume();
    EXPECT_FALSE(coroutine);
    EXPECT_EQ(caught, 3 * 8);
    EXPECT_EQ(deep, 3 * deepFrames(40));
    // The thread's own stack after the coroutine's exit.
    EXPECT_EQ(throwAndCatch(), 8);
}

TEST(SanitizerFibers, DestroyedUnfinishedUnwindsItsStack) {
    bool unwound = false;
    {
        ctx::fiber coroutine([&](ctx::fiber&& caller) {
            struct Flag {
                bool& flag;
                ~Flag() { flag = true; }
            } flag{unwound};
            EXPECT_EQ(throwAndCatch(), 8);
            caller = std::move(caller).resume();
            ADD_FAILURE() << "resumed after its destruction";
            return std::move(caller);
        });
        coroutine = std::move(coroutine).resume();
        EXPECT_TRUE(coroutine);
    }
    EXPECT_TRUE(unwound);
    EXPECT_EQ(throwAndCatch(), 8);
    EXPECT_EQ(deepFrames(40), deepFrames(40));
}

// Hands out one stack again and again, as the engine's cache of ended
// coroutines' stacks does.
class ReusedStack {
public:
    explicit ReusedStack(ctx::stack_context& stack) : stack_(stack) {}
    ctx::stack_context allocate() { return stack_; }
    void deallocate(ctx::stack_context&) noexcept {}

private:
    ctx::stack_context& stack_;
};

TEST(SanitizerFibers, AStackReusedAfterAnExit) {
    ctx::protected_fixedsize_stack allocator(256 * 1024);
    ctx::stack_context stack = allocator.allocate();
    int total = 0;
    for (int round = 0; round < 4; ++round) {
        ctx::fiber coroutine(std::allocator_arg, ReusedStack(stack), [&, round](ctx::fiber&& caller) {
            total += round % 2 ? throwAndCatch() : deepFrames(10 * round);
            return std::move(caller);
        });
        coroutine = std::move(coroutine).resume();
        EXPECT_FALSE(coroutine);
    }
    EXPECT_EQ(total, deepFrames(0) + deepFrames(20) + 2 * 8);
    allocator.deallocate(stack);
}

TEST(SanitizerFibers, CoroutineInsideACoroutine) {
    int inner = 0;
    ctx::fiber outer([&](ctx::fiber&& caller) {
        ctx::fiber nested([&](ctx::fiber&& back) {
            inner += throwAndCatch();
            back = std::move(back).resume();
            inner += throwAndCatch();
            return std::move(back);
        });
        nested = std::move(nested).resume();
        caller = std::move(caller).resume();
        nested = std::move(nested).resume();
        EXPECT_FALSE(nested);
        inner += deepFrames(40) == deepFrames(40);
        return std::move(caller);
    });
    outer = std::move(outer).resume();
    EXPECT_EQ(inner, 8);
    outer = std::move(outer).resume();
    EXPECT_FALSE(outer);
    EXPECT_EQ(inner, 17);
}

}  // namespace sanitizer_fibers_test
}  // namespace nuvex::orvo

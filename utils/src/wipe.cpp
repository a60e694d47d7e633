#include "utils/wipe.h"

#include <chrono>
#include <random>

namespace nuvex::orvo {
namespace {

std::mt19937::result_type freshSeed() noexcept {
    try {
        std::random_device device;
        return device();
    } catch (...) {
        // No entropy source: the wipe still has to happen.
        return static_cast<std::mt19937::result_type>(
            std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

}  // namespace

void wipeWithRandomBytes(void* buffer, std::size_t size) noexcept {
    if (size == 0) return;
    auto* bytes = static_cast<unsigned char*>(buffer);
    // One engine per thread, seeded on the thread's first wipe: seeding anew
    // for every wipe cost more than the rest of a local API call, which
    // wipes several secrets.
    thread_local std::mt19937 engine(freshSeed());
    std::uniform_int_distribution<int> values(1, 255);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(values(engine));
    // Keeps the compiler from dropping stores into memory that is freed next.
    asm volatile("" : : "r"(buffer) : "memory");
}

}  // namespace nuvex::orvo

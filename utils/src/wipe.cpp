#include "utils/wipe.h"

#include <chrono>
#include <cstdint>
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
    // Each draw gives four bytes. A zero byte is passed over, which leaves
    // the others evenly spread over 1..255, as one bounded draw per byte
    // would, at a quarter of the draws.
    std::size_t i = 0;
    while (i < size) {
        std::uint32_t draw = static_cast<std::uint32_t>(engine());
        for (int k = 0; k < 4 && i < size; ++k, draw >>= 8) {
            const auto value = static_cast<unsigned char>(draw);
            if (value != 0) bytes[i++] = value;
        }
    }
    // Keeps the compiler from dropping stores into memory that is freed next.
    asm volatile("" : : "r"(buffer) : "memory");
}

}  // namespace nuvex::orvo

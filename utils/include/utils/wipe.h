// Overwriting secrets in memory before it is freed or reused.
//
// The bytes written are pseudo-random values 1..255 (never 0, so a wiped
// C string keeps its length and a wiped buffer never reads as empty). They
// are for wiping only: keys, ids and salts come from the provider's
// generator. Safe from any thread.
#pragma once

#include <cstddef>

namespace nuvex::orvo {

// Overwrites `size` bytes at `buffer`; does nothing for size 0. Never fails.
void wipeWithRandomBytes(void* buffer, std::size_t size) noexcept;

}  // namespace nuvex::orvo

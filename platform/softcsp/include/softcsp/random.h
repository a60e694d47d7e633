// Random bytes of the provider: OpenSSL's RAND_bytes, the source for
// anything that may serve as a key, an id or a salt.
//
// Tests that need a failing generator swap the source with
// setRandomSourceForTesting; the swap is process-wide and is meant for
// single-threaded test set-up only.
#pragma once

#include <cstddef>

namespace nuvex::orvo::softcsp {

// Fills `size` bytes; throws NTE_FAIL (category "crypto") when the generator
// fails, leaving the buffer's contents unspecified.
void randomBytes(void* buffer, std::size_t size);

// A generator with RAND_bytes' contract: 1 on success.
using RandomSource = int (*)(unsigned char* buffer, int size);
// Installs `source` (null restores RAND_bytes) and returns the previous one.
RandomSource setRandomSourceForTesting(RandomSource source);

}  // namespace nuvex::orvo::softcsp

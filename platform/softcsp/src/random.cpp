/*
 * Fills buffers from OpenSSL's RAND_bytes, or from a process-wide replacement source that a test
 * has set.
 */
#include "softcsp/random.h"

#include "failure.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace nuvex::orvo::softcsp {
namespace {

std::atomic<RandomSource> source{nullptr};

}  // namespace

void randomBytes(void* buffer, std::size_t size) {
    RandomSource draw = source.load();
    if (!draw) draw = RAND_bytes;
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // The source takes its count as an int, so a request above INT_MAX is drawn in several
        // pieces.
        int n = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
        if (draw(p, n) != 1) SOFTCSP_FAIL_DETAIL(crypto_codes::kFail, "the random generator failed");
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Returns the former source so that the caller can put it back; null brings back RAND_bytes.
RandomSource setRandomSourceForTesting(RandomSource next) {
    return source.exchange(next);
}

}  // namespace nuvex::orvo::softcsp

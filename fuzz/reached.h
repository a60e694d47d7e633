// The mark a target sets when an input got past the parse into the code
// under test. The replay of the normal build counts the inputs that set it
// and fails when none did, so a target that stops reaching its code (a
// parse that always fails, an exception that ends every input early) cannot
// pass unseen. Under libFuzzer the mark is a counter nobody reads.
#pragma once

#include <cstddef>

namespace nuvex::orvo::fuzz {

inline std::size_t reachedCount = 0;
inline void reached() {
    ++reachedCount;
}

}  // namespace nuvex::orvo::fuzz

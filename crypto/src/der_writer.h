// Writing DER elements: tag, definite length, contents.
#pragma once

#include <string>
#include <string_view>

namespace nuvex::orvo::crypto::detail {

// Lengths below 0x80 take one byte. Longer ones take a count byte with the top bit set, then the
// length: 300 is written as 82 01 2C.
inline std::string derElement(unsigned char tag, std::string_view contents) {
    std::string out(1, static_cast<char>(tag));
    std::size_t size = contents.size();
    if (size < 0x80) {
        out += static_cast<char>(size);
    } else {
        std::string length;
        // Inserting at the front puts the most significant byte first, without leading zeros.
        for (std::size_t n = size; n > 0; n >>= 8) length.insert(length.begin(), static_cast<char>(n & 0xFF));
        out += static_cast<char>(0x80 | length.size());
        out += length;
    }
    out += contents;
    return out;
}

}  // namespace nuvex::orvo::crypto::detail

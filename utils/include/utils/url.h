// Percent-encoding of bytes (RFC 3986 unreserved characters are kept).
// Both functions are thread-safe and never fail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuvex::orvo {

std::string urlEncode(const char* data, std::size_t length);
inline std::string urlEncode(std::string_view bytes) {
    return urlEncode(bytes.data(), bytes.size());
}

// "+" becomes a space and "%XY" the byte 0xXY. A "%" not followed by two
// hexadecimal digits is copied as it stands, and nothing past the end of the
// input is ever read.
std::string urlDecode(const char* text, std::size_t length);
inline std::string urlDecode(std::string_view text) {
    return urlDecode(text.data(), text.size());
}

}  // namespace nuvex::orvo

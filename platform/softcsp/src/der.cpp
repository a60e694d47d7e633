/*
 * Reads and writes DER elements and turns encoded object identifiers into dotted text. The reader
 * returns views into its input, so that buffer must outlive the elements, and it moves forward
 * only after a complete element.
 */
#include "softcsp/der.h"

#include <cstdint>

namespace nuvex::orvo::softcsp::detail {

std::optional<DerElement> DerReader::next() {
    const auto* p = reinterpret_cast<const unsigned char*>(rest_.data());
    std::size_t size = rest_.size();
    // Low tag bits that are all ones announce a multi-byte tag, which is not supported.
    if (size < 2 || (p[0] & 0x1F) == 0x1F) return std::nullopt;
    std::size_t header = 2;
    std::uint64_t length = p[1];
    // In the long form the low seven bits count the length bytes: 82 01 00 gives n = 2, length 256
    // and header 4.
    if (length & 0x80) {
        std::size_t n = length & 0x7F;
        if (n == 0 || n > 8 || size < 2 + n) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < n; ++i) length = (length << 8) | p[2 + i];
        header += n;
    }
    // Comparing with the remaining size avoids adding a huge length to header, which could wrap
    // around.
    if (length > size - header) return std::nullopt;
    DerElement e;
    e.tag = p[0];
    e.contents = rest_.substr(header, static_cast<std::size_t>(length));
    e.encoded = rest_.substr(0, header + static_cast<std::size_t>(length));
    rest_.remove_prefix(e.encoded.size());
    return e;
}

// Reads on a copy, so a different tag or malformed data leaves this reader where it was.
std::optional<DerElement> DerReader::nextIf(unsigned char tag) {
    DerReader probe = *this;
    auto e = probe.next();
    if (!e || e->tag != tag) return std::nullopt;
    *this = probe;
    return e;
}

std::optional<std::string> decodeOid(std::string_view contents) {
    if (contents.empty()) return std::nullopt;
    std::string text;
    std::uint64_t value = 0;
    bool first = true, inGroup = false;
    for (unsigned char c : contents) {
        // Another shift by seven would push high bits out of the 64-bit value.
        if (value > (UINT64_MAX >> 7)) return std::nullopt;
        value = (value << 7) | (c & 0x7F);
        inGroup = (c & 0x80) != 0;
        if (inGroup) continue;
        if (first) {
            // The first number packs two parts as 40 * top + second: 42 gives 1.2 and 85 gives
            // 2.5.
            unsigned top = value >= 80 ? 2 : value >= 40 ? 1 : 0;
            text = std::to_string(top);
            text += '.';
            text += std::to_string(value - 40 * top);
            first = false;
        } else {
            text += '.';
            text += std::to_string(value);
        }
        value = 0;
    }
    if (inGroup) return std::nullopt;
    return text;
}

std::string encodeDer(unsigned char tag, std::string_view contents) {
    std::string out(1, static_cast<char>(tag));
    std::size_t size = contents.size();
    if (size < 0x80) {
        out += static_cast<char>(size);
    } else {
        std::string length;
        // Builds the length with its highest byte first: 300 becomes 01 2C, preceded by 82.
        for (std::size_t n = size; n > 0; n >>= 8) length.insert(length.begin(), static_cast<char>(n & 0xFF));
        out += static_cast<char>(0x80 | length.size());
        out += length;
    }
    out += contents;
    return out;
}

}  // namespace nuvex::orvo::softcsp::detail

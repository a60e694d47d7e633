/*
 * Percent-encodes bytes and decodes them again. The encoder leaves the unreserved characters alone
 * and writes uppercase hex; the decoder accepts either case and form-style plus signs as well, so
 * it restores what the encoder wrote.
 */
#include "utils/url.h"

namespace nuvex::orvo {
namespace {

// -1 marks a character that is no hex digit, so the decoder can test a pair before consuming it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string urlEncode(const char* data, std::size_t length) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned, so that byte 0xE9 indexes kHex with 14 and 9 and gives %E9; a negative char
        // would index outside the table.
        const auto c = static_cast<unsigned char>(data[i]);
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Malformed escapes are not an error: "%4" and "%zz" come out unchanged, while "%41" becomes "A".
std::string urlDecode(const char* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < length && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace nuvex::orvo

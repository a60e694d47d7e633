#include "utils/base64.h"

#include "utils/exception.h"
#include "utils/utils_error.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace nuvex::orvo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::int8_t kSkip = -2;
constexpr std::int8_t kBad = -1;

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = kBad;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    t['='] = 0;  // "=" inside the text counts as the value 0
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = kSkip;
    return t;
}

constexpr auto kDecode = makeDecodeTable();

// The two characters of every 12-bit value: the encoder's table.
constexpr std::array<std::array<char, 2>, 4096> makePairTable() {
    std::array<std::array<char, 2>, 4096> t{};
    for (int v = 0; v < 4096; ++v) t[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
    return t;
}

constexpr auto kPairs = makePairTable();

[[noreturn]] void throwInvalidBase64() {
    ORVO_THROW(Exception(UtilsError::InvalidBase64));
}

}  // namespace

std::string toBase64(const void* data, std::size_t length) {
    const auto* in = static_cast<const unsigned char*>(data);
    std::string out;
    out.resize((length + 2) / 3 * 4);
    char* o = out.data();
    std::size_t i = 0;
    // Each 12 bits become two characters in one table load.
    for (; i + 3 <= length; i += 3, o += 4) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        std::memcpy(o, kPairs[v >> 12].data(), 2);
        std::memcpy(o + 2, kPairs[v & 0xFFF].data(), 2);
    }
    if (length - i == 1) {
        const std::uint32_t v = in[i] << 16;
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (length - i == 2) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = '=';
    }
    return out;
}

std::string toBase64Lines(const void* data, std::size_t length) {
    const std::string flat = toBase64(data, length);
    std::string out;
    out.reserve(flat.size() + flat.size() / 76 * 2);
    for (std::size_t i = 0; i < flat.size(); i += 76) {
        if (i) out += "\r\n";
        out.append(flat, i, 76);
    }
    return out;
}

namespace {

// The one decoder behind both entry points. `dropBreaksAtEnd` lets line
// breaks mixed into the trailing "=" go with them, as if the breaks had been
// removed first. Whole groups of four alphabet characters take the fast path;
// a group with white space or a bad character goes one character at a time
// until the next group boundary.
std::vector<char> decode(const char* text, std::size_t length, bool dropBreaksAtEnd) {
    while (length > 0 && (text[length - 1] == '=' ||
                          (dropBreaksAtEnd && (text[length - 1] == '\r' || text[length - 1] == '\n')))) {
        --length;
    }
    std::vector<char> out(length / 4 * 3 + 3);
    char* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    std::uint32_t bits = 0;
    int count = 0;   // bits held
    int digits = 0;  // characters of the current group of four
    std::size_t i = 0;
    while (i < length) {
        for (; i + 4 <= length; i += 4) {
            const int a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]],
                      d = kDecode[in[i + 3]];
            if ((a | b | c | d) < 0) break;
            const std::uint32_t v = (static_cast<std::uint32_t>(a) << 18) |
                                    (static_cast<std::uint32_t>(b) << 12) |
                                    (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
            o[0] = static_cast<char>(v >> 16);
            o[1] = static_cast<char>((v >> 8) & 0xFF);
            o[2] = static_cast<char>(v & 0xFF);
            o += 3;
        }
        do {
            if (i >= length) break;
            const std::int8_t v = kDecode[in[i++]];
            if (v == kSkip) continue;
            if (v == kBad) throwInvalidBase64();
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
            count += 6;
            digits = (digits + 1) % 4;
            if (count >= 8) {
                count -= 8;
                *o++ = static_cast<char>((bits >> count) & 0xFF);
            }
        } while (digits != 0);
    }
    // A single character after the last whole group carries no byte.
    if (digits == 1) throwInvalidBase64();
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace

std::vector<char> fromBase64Fast(const char* text, std::size_t length) {
    return decode(text, length, false);
}

std::string_view trimLineBreaks(std::string_view text, std::string& storage) {
    const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    while (!text.empty() && isBreak(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBreak(text.back())) text.remove_suffix(1);
    const std::size_t first = text.find_first_of("\r\n");
    if (first == std::string_view::npos) return text;
    storage.assign(text.data(), first);
    storage.reserve(text.size());
    for (std::size_t i = first; i < text.size(); ++i)
        if (!isBreak(text[i])) storage.push_back(text[i]);
    return storage;
}

// Line breaks are white space to the decoder, so they need no copy of the
// text; only those among the trailing "=" matter, and the decoder drops them.
std::vector<char> fromBase64(const char* text, std::size_t length) {
    return decode(text, length, true);
}

std::string base64ToBase64Url(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '+')
            out.push_back('-');
        else if (c == '/')
            out.push_back('_');
        else if (c != '=')
            out.push_back(c);
    }
    return out;
}

std::string base64UrlToBase64(const char* text, std::size_t length) {
    std::string out(text, length);
    for (char& c : out) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (out.size() % 4 != 0) out.push_back('=');
    return out;
}

}  // namespace nuvex::orvo

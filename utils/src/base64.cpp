#include "utils/base64.h"

#include "utils/exception.h"
#include "utils/utils_error.h"

#include <array>
#include <cstdint>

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
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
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

std::vector<char> fromBase64Fast(const char* text, std::size_t length) {
    while (length > 0 && text[length - 1] == '=') --length;
    std::vector<char> out;
    out.reserve(length / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int count = 0;   // bits held
    int digits = 0;  // characters of the current group of four
    for (std::size_t i = 0; i < length; ++i) {
        const std::int8_t v = kDecode[static_cast<unsigned char>(text[i])];
        if (v == kSkip) continue;
        if (v == kBad) throwInvalidBase64();
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        digits = (digits + 1) % 4;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    // A single character after the last whole group carries no byte.
    if (digits == 1) throwInvalidBase64();
    return out;
}

std::string_view trimLineBreaks(std::string_view text, std::string& storage) {
    const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    while (!text.empty() && isBreak(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBreak(text.back())) text.remove_suffix(1);
    if (text.find_first_of("\r\n") == std::string_view::npos) return text;
    storage.clear();
    storage.reserve(text.size());
    for (char c : text)
        if (!isBreak(c)) storage.push_back(c);
    return storage;
}

std::vector<char> fromBase64(const char* text, std::size_t length) {
    std::string storage;
    const std::string_view trimmed = trimLineBreaks(std::string_view(text, length), storage);
    return fromBase64Fast(trimmed.data(), trimmed.size());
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

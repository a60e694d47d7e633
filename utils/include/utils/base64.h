// Base64 (RFC 4648 standard alphabet) and base64url.
//
// toBase64 never fails. fromBase64Fast is lenient in the ways peers rely on
// (trailing "=" of any count, white space anywhere, "=" inside counts as 0,
// a length that is not a multiple of four) and fails with UtilsError 6 for any
// other character. fromBase64 is the entry point for Base64 from outside:
// it drops line breaks first. All functions are thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo {

std::string toBase64(const void* data, std::size_t length);
inline std::string toBase64(std::string_view bytes) {
    return toBase64(bytes.data(), bytes.size());
}
inline std::string toBase64(const std::vector<char>& bytes) {
    return toBase64(bytes.data(), bytes.size());
}
// The same with a line break ("\r\n") after every 76 characters, as in MIME
// bodies and PEM blocks; no break after the last line.
std::string toBase64Lines(const void* data, std::size_t length);

std::vector<char> fromBase64Fast(const char* text, std::size_t length);
inline std::vector<char> fromBase64Fast(std::string_view text) {
    return fromBase64Fast(text.data(), text.size());
}
std::vector<char> fromBase64(const char* text, std::size_t length);
inline std::vector<char> fromBase64(std::string_view text) {
    return fromBase64(text.data(), text.size());
}

// Drops carriage returns and line feeds; returns a view of `text` itself when
// only its ends had any, so the result may refer to `storage` or to `text`.
std::string_view trimLineBreaks(std::string_view text, std::string& storage);

std::string base64ToBase64Url(std::string text);
std::string base64UrlToBase64(const char* text, std::size_t length);
inline std::string base64UrlToBase64(std::string_view text) {
    return base64UrlToBase64(text.data(), text.size());
}

}  // namespace nuvex::orvo

// Text encodings.
//
// The system's own text is UTF-8 in std::string. "Wide" text, the form the
// XML libraries take, is UTF-16 in std::u16string. Where a file format names a
// Windows code page (866 for ZIP names, 1251 for XML and text files) the
// conversion goes through iconv; the "ANSI" and OEM code pages of this
// platform are UTF-8.
//
// Conversions never throw: a failure gives an empty text. Ill-formed input
// becomes U+FFFD (or '?' in a target code page that lacks a character).
// All functions are stateless and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo {

// Windows code-page numbers that callers name.
inline constexpr unsigned kCodePageAnsi = 0;
inline constexpr unsigned kCodePageOem = 1;
inline constexpr unsigned kCodePage866 = 866;
inline constexpr unsigned kCodePage1251 = 1251;
inline constexpr unsigned kCodePageUtf8 = 65001;

std::string toUtf8(const char16_t* text, std::size_t length);
std::string toUtf8(std::u16string_view text);

// Text in `codePage` to UTF-16.
std::u16string toWide(unsigned codePage, const char* text, std::size_t length);
inline std::u16string toWide(unsigned codePage, std::string_view text) {
    return toWide(codePage, text.data(), text.size());
}

// UTF-16 to text in `codePage`.
std::string fromWide(unsigned codePage, std::u16string_view text);

std::u16string fromUtf8(const char* text, std::size_t length);
inline std::u16string fromUtf8(std::string_view text) {
    return fromUtf8(text.data(), text.size());
}

std::u16string fromAnsi(const char* text, std::size_t length);
inline std::u16string fromAnsi(std::string_view text) {
    return fromAnsi(text.data(), text.size());
}

// Direct 8-bit code page <-> UTF-8 conversions (for example CP866 ZIP names).
std::string codePageToUtf8(unsigned codePage, std::string_view text);
std::string utf8ToCodePage(unsigned codePage, std::string_view text);

// The runs between delimiters, as views into `text`: adjacent delimiters give
// empty parts, a delimiter at the very end adds none, an empty text gives one
// empty part.
std::vector<std::string_view> splitAtChar(std::string_view text, char delimiter);

// Whether `text` equals `lower`, an ASCII name in lower case, with ASCII
// letters of `text` compared case-blind (header names, encoding names).
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower);

}  // namespace nuvex::orvo

/*
 * Converts text between UTF-16, UTF-8 and a few code pages, and offers two small byte-string
 * helpers. UTF-8 is the middle form: wide text bound for a code page is first made UTF-8 and then
 * goes through iconv, and the way back runs in reverse. Malformed input does not stop a conversion
 * but leaves a substitute character in its place. An unsupported code page or an iconv failure
 * gives an empty string, which looks the same as the result for empty input.
 */
#include "utils/text.h"

#include <cerrno>
#include <iconv.h>
#include <string>

namespace nuvex::orvo {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF and does not check it; the decoders here deliver nothing
// else. U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // The 20 bits left after the subtraction are split ten and ten: U+1F600 leaves 0xF600,
        // which gives D83D and DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// Decodes one UTF-8 sequence at `p`; an ill-formed sequence (overlong,
// surrogate, out of range, truncated) yields U+FFFD for its maximal invalid
// prefix, as the Unicode standard recommends.
char32_t decodeUtf8(const unsigned char*& p, const unsigned char* end) {
    // Reads without a check, so the caller must ensure that p is before end.
    const unsigned char b0 = *p++;
    if (b0 < 0x80) return b0;
    int extra;
    char32_t c;
    // Bounds for the next continuation byte. Some lead bytes narrow them for the first one only:
    // E0 and F0 raise the lower bound to refuse overlong forms, ED lowers the upper one to refuse
    // surrogates, and F4 to stay within 0x10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < extra; ++i) {
        // The offending byte is not consumed and starts the next sequence: E2 82 41 gives one
        // U+FFFD and then "A".
        if (p == end || *p < lo || *p > hi) return kReplacement;
        c = (c << 6) | (*p++ & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return c;
}

// A null result means the code page is unsupported, and the callers turn it into an empty string.
// The UTF-8 pages must be sorted out by isUtf8CodePage beforehand.
const char* iconvName(unsigned codePage) {
    switch (codePage) {
        case 866:
            return "CP866";
        case 1251:
            return "CP1251";
        case 1252:
            return "CP1252";
        case 20866:
            return "KOI8-R";
        case 28595:
            return "ISO-8859-5";
        case 1200:
            return "UTF-16LE";
        default:
            return nullptr;
    }
}

// The ANSI and OEM pages count as UTF-8 here, so text in them never reaches iconv.
bool isUtf8CodePage(unsigned codePage) {
    return codePage == kCodePageUtf8 || codePage == kCodePageAnsi || codePage == kCodePageOem;
}

// The bytes of the input character at which iconv stopped.
std::size_t inputUnit(std::string_view from, unsigned char lead) {
    if (from.rfind("UTF-16", 0) == 0) return 2;
    if (from == "UTF-8") {
        if ((lead & 0xE0) == 0xC0) return 2;
        if ((lead & 0xF0) == 0xE0) return 3;
        if ((lead & 0xF8) == 0xF0) return 4;
    }
    return 1;
}

// One iconv pass; characters the target lacks become `substitute` (in the
// target's encoding), undecodable input bytes likewise.
bool runIconv(const char* to, const char* from, std::string_view in, std::string& out,
              std::string_view substitute) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t used = 0;
    bool ok = true;
    while (srcLeft > 0) {
        // Worked out anew on each pass, because a resize may have moved the storage.
        char* dst = out.data() + used;
        std::size_t dstLeft = out.size() - used;
        const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1)) break;
        // iconv has already advanced src and srcLeft past what it converted, so the next pass
        // continues from there with more room.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ || errno == EINVAL) {
            // Skip one input unit and write the substitute.
            const std::size_t unit = inputUnit(from, static_cast<unsigned char>(*src));
            // A truncated character at the end may have fewer bytes than its lead byte announces;
            // the minimum keeps srcLeft from wrapping below zero.
            const std::size_t skip = std::min(unit, srcLeft);
            src += skip;
            srcLeft -= skip;
            if (out.size() - used < substitute.size()) out.resize(out.size() * 2 + substitute.size());
            out.replace(used, substitute.size(), substitute);
            used += substitute.size();
        } else {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    // Drops the unused tail of the oversized buffer.
    out.resize(used);
    return ok;
}

}  // namespace

std::string toUtf8(const char16_t* text, std::size_t length) {
    std::string out;
    if (!text || length == 0) return out;
    out.reserve(length + length / 2);
    const char16_t* end = text + length;
    for (const char16_t* p = text; p < end;) {
        char32_t c = *p++;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate joins only with a low one right after it: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = U+1F600. Otherwise it becomes U+FFFD and the following unit is read
            // on its own.
            if (p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string toUtf8(std::u16string_view text) {
    return toUtf8(text.data(), text.size());
}

std::u16string fromUtf8(const char* text, std::size_t length) {
    std::u16string out;
    if (!text || length == 0) return out;
    // Enough for any input, as no UTF-8 sequence yields more UTF-16 units than it has bytes; four
    // bytes give two units.
    out.reserve(length);
    auto p = reinterpret_cast<const unsigned char*>(text);
    const auto end = p + length;
    while (p < end) appendUtf16(out, decodeUtf8(p, end));
    return out;
}

std::u16string fromAnsi(const char* text, std::size_t length) {
    return toWide(kCodePageAnsi, text, length);
}

std::u16string toWide(unsigned codePage, const char* text, std::size_t length) {
    if (!text || length == 0) return {};
    if (isUtf8CodePage(codePage)) return fromUtf8(text, length);
    const std::string utf8 = codePageToUtf8(codePage, std::string_view(text, length));
    return fromUtf8(utf8);
}

std::string fromWide(unsigned codePage, std::u16string_view text) {
    if (text.empty()) return {};
    const std::string utf8 = toUtf8(text);
    if (isUtf8CodePage(codePage)) return utf8;
    return utf8ToCodePage(codePage, utf8);
}

std::string codePageToUtf8(unsigned codePage, std::string_view text) {
    if (text.empty()) return {};
    // The round trip through UTF-16 leaves well-formed text as it is and replaces malformed
    // sequences with U+FFFD.
    if (isUtf8CodePage(codePage)) return toUtf8(fromUtf8(text));
    const char* name = iconvName(codePage);
    if (!name) return {};
    std::string out;
    // The substitute is U+FFFD written in UTF-8.
    if (!runIconv("UTF-8", name, text, out, "\xEF\xBF\xBD")) return {};
    return out;
}

std::string utf8ToCodePage(unsigned codePage, std::string_view text) {
    if (text.empty()) return {};
    if (isUtf8CodePage(codePage)) return toUtf8(fromUtf8(text));
    const char* name = iconvName(codePage);
    if (!name) return {};
    std::string out;
    if (!runIconv(name, "UTF-8", text, out, "?")) return {};
    return out;
}

// The parts are views into text and must not outlive it. An empty part is kept between delimiters
// but not after the last one: "a,,b," gives "a", "" and "b". Empty text gives a single empty part.
std::vector<std::string_view> splitAtChar(std::string_view text, char delimiter) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find(delimiter, start);
        if (pos == std::string_view::npos) {
            if (start < text.size() || parts.empty()) parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

// Only text is folded, so lower must already be in lower case: a capital A-Z in it never matches.
// Bytes outside A-Z are compared as they are.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace nuvex::orvo

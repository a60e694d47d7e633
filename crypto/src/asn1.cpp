/*
 * Reads DER elements into trees of Tlv and turns their contents into text, times, names and the
 * fields of a signing-certificate attribute. parseTlv reads one header, parseDer builds the tree
 * with it, and the parsers of names and of the signing certificate walk such a tree. A Tlv points
 * into the caller's buffer instead of copying it, so the buffer must outlive the tree and any Rdn
 * values taken from it. The parsers that return an optional answer malformed input with nullopt,
 * while bit strings, BMP strings and parseDateOrDateTime throw.
 */
#include "crypto/asn1.h"

#include "softcsp/der.h"
#include "utils/exception.h"
#include "utils/text.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cctype>
#include <memory>
#include <stdexcept>

namespace nuvex::orvo::crypto {
namespace {

constexpr std::uint8_t kSequence = 0x30;

// parseDer below `depth`; `tooDeep` is set when the limit stopped it, so that
// the whole parse fails instead of keeping a truncated tree.
std::optional<Tlv> parseDerAt(const char* data, std::size_t size, int depth, bool& tooDeep) {
    auto tlv = parseTlv(data, size);
    // A primitive element gives nullopt just like a broken one; the loop below tells them apart by
    // calling parseTlv on the same bytes.
    if (!tlv || !tlv->constructed()) return std::nullopt;
    // Only constructed elements get this far, so a primitive element one level below the limit is
    // still accepted.
    if (depth >= kMaxDerDepth) {
        tooDeep = true;
        return std::nullopt;
    }
    std::size_t position = 0;
    while (position < tlv->contentsLength) {
        const char* rest = tlv->contents + position;
        std::size_t restSize = tlv->contentsLength - position;
        auto child = parseDerAt(rest, restSize, depth + 1, tooDeep);
        if (tooDeep) return std::nullopt;
        // Reached for a primitive child, which has no children of its own to collect.
        if (!child) child = parseTlv(rest, restSize);
        // Bytes that form no element end the list, and the children read so far are kept.
        if (!child) break;
        // Stays within the contents, since parseTlv accepts no element longer than restSize. It
        // also moves on by at least the two header bytes, so the loop ends.
        position += child->totalLength;
        tlv->children.push_back(std::move(*child));
    }
    return tlv;
}

// True for an empty text as well, so callers have to check the length themselves.
bool allDigits(std::string_view text) {
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Boost reports malformed text by throwing and also knows special values such as not-a-date-time;
// both become nullopt here.
std::optional<Time> parseIsoExtended(const std::string& text) {
    try {
        Time t = boost::posix_time::from_iso_extended_string(text);
        if (t.is_special()) return std::nullopt;
        return t;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string twoDigits(int value) {
    std::string s = std::to_string(value);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::optional<Tlv> parseTlv(const char* data, std::size_t size) {
    if (!data || size < 2) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    Tlv tlv;
    tlv.tag = p[0];
    tlv.start = data;
    std::size_t header = 2;
    std::uint64_t length = p[1];
    // With the high bit set, the low seven bits count the length bytes that follow, high byte
    // first. For 30 82 01 0A, n is 2, the length 0x010A = 266, the header 4 bytes and totalLength
    // 270.
    if (length & 0x80) {
        std::size_t n = length & 0x7F;
        if (n > 4 || size < n + 2) return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < n; ++i) length = (length << 8) | p[2 + i];
        header += n;
    }
    // The checks above ensure that size is at least header, so the subtraction cannot wrap, as
    // adding an untrusted length to the header might where size_t is narrow.
    if (length > size - header) return std::nullopt;
    tlv.contents = data + header;
    tlv.contentsLength = static_cast<std::size_t>(length);
    tlv.totalLength = header + tlv.contentsLength;
    return tlv;
}

std::optional<Tlv> parseDer(const char* data, std::size_t size) {
    bool tooDeep = false;
    auto tlv = parseDerAt(data, size, 0, tooDeep);
    if (tooDeep) return std::nullopt;
    return tlv;
}

std::optional<std::string> oidFromDer(const char* contents, std::size_t length) {
    if (!contents) return std::nullopt;
    return softcsp::detail::decodeOid(std::string_view(contents, length));
}

// Rewrites the digits as ISO extended text for Boost, with missing minutes and seconds set to
// zero. 20240131120530.5Z becomes 2024-01-31T12:05:30.5, and 2024013112Z becomes
// 2024-01-31T12:00:00.
std::optional<Time> parseGeneralizedTime(const char* text, std::size_t length) {
    if (!text || length < 10) return std::nullopt;
    std::string t(text, length);
    if (t.back() == 'Z') t.pop_back();
    std::string iso = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + "T" + t.substr(8, 2);
    if (t.size() < 12)
        iso += ":00:00";
    else if (t.size() < 14)
        iso += ":" + t.substr(10, 2) + ":00";
    else
        iso += ":" + t.substr(10, 2) + ":" + t.substr(12, 2) + t.substr(14);
    return parseIsoExtended(iso);
}

std::optional<Time> parseUtcTime(const char* text, std::size_t length) {
    if (!text || length < 11) return std::nullopt;
    std::string t(text, length);
    if (!allDigits(t.substr(0, 10))) return std::nullopt;
    int year = boost::gregorian::day_clock::universal_day().year();
    int yy = std::stoi(t.substr(0, 2));
    // The two-digit year is never placed after the current one: in 2024, 24 gives 2024 and 25
    // gives 1925.
    int century = yy <= year % 100 ? year / 100 : year / 100 - 1;
    std::string iso = twoDigits(century) + t.substr(0, 2) + "-" + t.substr(2, 2) + "-" + t.substr(4, 2) +
                      "T" + t.substr(6, 2) + ":" + t.substr(8, 2) + ":";
    std::string offset;
    // The total length tells the forms apart: 11 and 13 characters end in Z, without and with
    // seconds, while 15 and 17 end in a sign and four offset digits.
    if (t.back() == 'Z') {
        if (length == 13)
            iso += t.substr(10, 2);
        else if (length == 11)
            iso += "00";
        else
            return std::nullopt;
    } else if (length == 17) {
        iso += t.substr(10, 2);
        offset = t.substr(12);
    } else if (length == 15) {
        iso += "00";
        offset = t.substr(10);
    } else {
        return std::nullopt;
    }
    auto time = parseIsoExtended(iso);
    if (!time || offset.empty()) return time;
    // The offset has five characters here, so the digit check also covers both stoi calls below.
    if ((offset[0] != '+' && offset[0] != '-') || !allDigits(offset.substr(1))) return std::nullopt;
    // The text is local time at the offset; UTC lies the offset behind it.
    auto shift = boost::posix_time::hours(std::stoi(offset.substr(1, 2))) +
                 boost::posix_time::minutes(std::stoi(offset.substr(3, 2)));
    // 240131120000+0300 is noon three hours ahead of UTC and gives 09:00.
    return offset[0] == '+' ? *time - shift : *time + shift;
}

// Ten characters are taken as a date and give its midnight. Unlike the parsers above, this one
// lets Boost's exceptions through to the caller.
Time parseDateOrDateTime(const std::string& text) {
    if (text.size() == 10) return Time(boost::gregorian::from_simple_string(text));
    return boost::posix_time::from_iso_extended_string(text);
}

// The first byte is the count of unused bits and must be 0 to 7. It is only checked, so padding
// bits are written too: 06 40 gives 01000000.
std::string bitStringToText(const char* contents, std::size_t length) {
    if (!contents || length < 2 || static_cast<unsigned char>(contents[0]) > 7)
        ORVO_THROW(std::runtime_error("Invalid BIT_STRING"));
    std::string out;
    out.reserve((length - 1) * 8);
    for (std::size_t i = 1; i < length; ++i) {
        auto byte = static_cast<unsigned char>(contents[i]);
        for (int bit = 7; bit >= 0; --bit) out += (byte >> bit) & 1 ? '1' : '0';
    }
    return out;
}

namespace {

// Two bytes make one UTF-16 unit, high byte first: 04 10 is U+0410. The casts keep bytes from 0x80
// up from being sign-extended into the other half.
std::string stringFromBmpString(const char* contents, std::size_t length) {
    if (length % 2 != 0) ORVO_THROW(std::runtime_error("Invalid BMP_STRING"));
    std::u16string wide;
    wide.reserve(length / 2);
    for (std::size_t i = 0; i < length; i += 2)
        wide += static_cast<char16_t>((static_cast<unsigned char>(contents[i]) << 8) |
                                      static_cast<unsigned char>(contents[i + 1]));
    return toUtf8(wide);
}

}  // namespace

// Chooses by tag number alone. Types without a text form become the hex of the whole element,
// header included: the INTEGER 5 gives 020105.
std::string asn1StringToText(const Tlv& element) {
    switch (element.tagNumber()) {
        case 3:
            return bitStringToText(element.contents, element.contentsLength);
        case 12:
        case 18:
        case 19:
        case 20:
        case 22:
        case 25:
        case 26:
            return std::string(element.contents, element.contentsLength);
        case 30:
            return stringFromBmpString(element.contents, element.contentsLength);
        default:
            return toHex(true, element.start, element.totalLength);
    }
}

// Reads only the first certificate identifier of the attribute. The strings in the result are
// copies, so it does not depend on the DER buffer afterwards.
std::optional<EssCertIdV2> parseSigningCertificateV2(const char* der, std::size_t size) {
    auto top = parseDer(der, size);
    if (!top || top->tag != kSequence || top->children.empty()) return std::nullopt;
    const Tlv& certs = top->children[0];
    if (certs.tag != kSequence || certs.children.empty()) return std::nullopt;
    const Tlv& id = certs.children[0];
    if (id.tag != kSequence || id.children.empty()) return std::nullopt;

    EssCertIdV2 out;
    std::size_t next = 0;
    const Tlv& first = id.children[0];
    // The algorithm is optional and defaults to SHA-256. When it is left out the hash comes first,
    // so next stays 0; otherwise the hash is child 1.
    if (first.tag != kSequence || first.children.empty()) {
        out.hashAlgorithm = "2.16.840.1.101.3.4.2.1";
    } else {
        if (id.children.size() < 2) return std::nullopt;
        const Tlv& algorithm = first.children[0];
        if (algorithm.tag != 0x06) return std::nullopt;
        auto oid = oidFromDer(algorithm.contents, algorithm.contentsLength);
        if (!oid) return std::nullopt;
        out.hashAlgorithm = *oid;
        next = 1;
    }
    const Tlv& hash = id.children[next];
    if (hash.tag != 0x04) return std::nullopt;
    out.certHash.assign(hash.contents, hash.contentsLength);

    // Issuer and serial number are optional, but when present they must be exactly one
    // directoryName (context tag 4) and an INTEGER. The serial number is kept as its content
    // bytes, without tag and length.
    if (id.children.size() > next + 1) {
        const Tlv& issuerSerial = id.children[next + 1];
        if (issuerSerial.tag != kSequence || issuerSerial.children.size() != 2) return std::nullopt;
        const Tlv& names = issuerSerial.children[0];
        const Tlv& serial = issuerSerial.children[1];
        if (names.tag != kSequence || names.children.size() != 1) return std::nullopt;
        const Tlv& directoryName = names.children[0];
        if (!directoryName.contextSpecific() || directoryName.tagNumber() != 4) return std::nullopt;
        if (serial.tag != 0x02) return std::nullopt;
        out.issuerSerial = IssuerSerialView{std::string(directoryName.contents, directoryName.contentsLength),
                                            std::string(serial.contents, serial.contentsLength)};
    }
    return out;
}

// One malformed attribute rejects the whole set. The stored value is a Tlv that still points into
// the parsed buffer.
std::optional<Rdn> parseRdn(const Tlv& set) {
    if (set.tag != 0x31) return std::nullopt;
    Rdn rdn;
    for (const Tlv& attribute : set.children) {
        if (attribute.children.size() != 2) return std::nullopt;
        const Tlv& type = attribute.children[0];
        auto oid = oidFromDer(type.contents, type.contentsLength);
        if (!oid) return std::nullopt;
        rdn.push_back({std::move(*oid), attribute.children[1]});
    }
    return rdn;
}

std::optional<Name> parseName(const Tlv& sequence) {
    if (sequence.children.empty()) return std::nullopt;
    Name name;
    for (const Tlv& set : sequence.children) {
        auto rdn = parseRdn(set);
        if (!rdn) return std::nullopt;
        name.push_back(std::move(*rdn));
    }
    return name;
}

// Wraps the bytes as a DER INTEGER and lets OpenSSL convert it, so the sign follows two's
// complement: FF gives -1. Set reversed for low byte first, where 39 30 is read as 0x3039 and
// gives 12345. Empty input or a failed conversion gives an empty string.
std::string asn1IntegerToString(bool reversed, const char* bytes, std::size_t size) {
    if (!bytes || size == 0) return {};
    std::string contents(bytes, size);
    if (reversed) contents.assign(contents.rbegin(), contents.rend());
    std::string der = softcsp::detail::encodeDer(0x02, contents);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<ASN1_INTEGER, decltype(&ASN1_INTEGER_free)> integer(
        d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(der.size())), ASN1_INTEGER_free);
    if (!integer) return {};
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(ASN1_INTEGER_to_BN(integer.get(), nullptr), BN_free);
    if (!number) return {};
    char* text = BN_bn2dec(number.get());
    if (!text) return {};
    std::string out(text);
    // The text was allocated by OpenSSL and must be released with its own function, after the copy
    // is made.
    OPENSSL_free(text);
    return out;
}

std::string toHex(bool lowerCase, const char* bytes, std::size_t size) {
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        // A negative char would otherwise give a negative index into digits.
        auto c = static_cast<unsigned char>(bytes[i]);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Ticks are 100 ns units since 1601, and the last decimal digit is dropped to reach microseconds:
// 15000000 ticks give 1 s and 500000 µs.
Time fileTimeToPtime(FileTime time) {
    static const Time kEpoch(boost::gregorian::date(1601, 1, 1));
    auto seconds = static_cast<std::int64_t>(time.ticks / 10000000);
    auto micros = static_cast<std::int64_t>((time.ticks % 10000000) / 10);
    return kEpoch + boost::posix_time::seconds(seconds) + boost::posix_time::microseconds(micros);
}

// Splits at the first ch only: a=b=c at = gives a and b=c. Without ch, second keeps its old value
// and the result is still true, so callers cannot learn from it whether ch was found.
bool splitAtChar(const std::string& text, char ch, std::string& first, std::string& second) {
    auto at = text.find(ch);
    if (at == std::string::npos) {
        first = text;
        return true;
    }
    first = text.substr(0, at);
    second = text.substr(at + 1);
    return true;
}

}  // namespace nuvex::orvo::crypto

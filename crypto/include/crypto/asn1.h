// A small DER reader for the structures the library takes apart itself
// (certificate extensions, CMS signed attributes, names, IssuerSerial), the
// conversions of the primitive values it meets into text, and hexadecimal
// and file-time helpers.
//
// Structural faults give empty results, never exceptions, except the two
// string conversions that throw std::runtime_error. A Tlv points into the
// caller's buffer, which must outlive it. Lengths are computed in 64 bits and
// nesting is limited, so that outside data cannot overflow the reader. All
// functions are thread-safe.
#pragma once

#include "softcsp/certificate.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::crypto {

struct Tlv {
    std::uint8_t tag = 0;  // the identifier octet as it stands
    const char* contents = nullptr;
    std::size_t contentsLength = 0;
    const char* start = nullptr;  // the tag
    std::size_t totalLength = 0;  // header and contents
    std::vector<Tlv> children;    // of a constructed element read by parseDer

    std::size_t childCount() const { return children.size(); }
    bool constructed() const { return (tag & 0x20) != 0; }
    unsigned tagNumber() const { return tag & 0x1F; }
    bool contextSpecific() const { return (tag & 0xC0) == 0x80; }
    std::string_view contentsView() const { return {contents, contentsLength}; }
    std::string_view encoded() const { return {start, totalLength}; }
};

// Deeper DER than this is refused by parseDer.
inline constexpr int kMaxDerDepth = 64;

// One element without its children. Fewer than 2 bytes, a length of more
// than 4 bytes, or contents that do not fit: nothing. The indefinite form
// gives contents length 0.
std::optional<Tlv> parseTlv(const char* data, std::size_t size);
// A constructed element with all its children, recursively. Children are
// read while they parse; the walk stops at the first that does not.
std::optional<Tlv> parseDer(const char* data, std::size_t size);

std::optional<std::string> oidFromDer(const char* contents, std::size_t length);

using Time = boost::posix_time::ptime;
// YYYYMMDDHH[MM[SS[.fff]]][Z]
std::optional<Time> parseGeneralizedTime(const char* text, std::size_t length);
// YYMMDDHHMM[SS](Z|+hhmm|-hhmm); the century keeps the time from lying
// more than this year ahead. An offset is applied, giving UTC.
std::optional<Time> parseUtcTime(const char* text, std::size_t length);
// A date (10 characters, midnight) or an ISO extended date-time with "T".
// Malformed text throws std::out_of_range or std::invalid_argument.
Time parseDateOrDateTime(const std::string& text);

// "0" and "1" for every bit of the data bytes, most significant first (the
// unused-bit count is not applied). Contents shorter than 2 bytes or an
// unused-bit count above 7: std::runtime_error "Invalid BIT_STRING".
std::string bitStringToText(const char* contents, std::size_t length);
// The text of a string element by its tag: BIT STRING as bitStringToText,
// character strings as their bytes, BMPString converted to UTF-8 (an odd
// length: std::runtime_error "Invalid BMP_STRING"), anything else as the
// lower-case hexadecimal of the whole element.
std::string asn1StringToText(const Tlv& element);

// The first ESSCertIDv2 of a SigningCertificateV2 attribute value.
struct IssuerSerialView {
    std::string issuer;  // the complete encoding of the issuer Name
    std::string serial;  // the INTEGER's contents
};
struct EssCertIdV2 {
    std::string hashAlgorithm;  // SHA-256 when the attribute leaves it out
    std::string certHash;
    std::optional<IssuerSerialView> issuerSerial;
};
std::optional<EssCertIdV2> parseSigningCertificateV2(const char* der, std::size_t size);

struct RdnAttribute {
    std::string oid;
    Tlv value;
};
using Rdn = std::vector<RdnAttribute>;
using Name = std::vector<Rdn>;
std::optional<Rdn> parseRdn(const Tlv& set);
std::optional<Name> parseName(const Tlv& sequence);

// Decimal text of a DER INTEGER's contents (bytes reversed first when
// `reversed`, for CryptoAPI's little-endian serials); "" for no bytes or for
// bytes OpenSSL does not accept as INTEGER contents.
std::string asn1IntegerToString(bool reversed, const char* bytes, std::size_t size);

std::string toHex(bool lowerCase, const char* bytes, std::size_t size);

// Windows file times (100-nanosecond ticks since 1601-01-01 UTC, as the
// provider gives certificate times) to a time with microsecond resolution.
using FileTime = softcsp::FileTime;
Time fileTimeToPtime(FileTime time);

// The four-argument split of this library; it hides the list-returning
// splitAtChar of utils inside this namespace, so call that one qualified.
// first = the text before the first `ch` (all of it when there is none);
// second = the text after it, set only when `ch` occurs. Returns true.
bool splitAtChar(const std::string& text, char ch, std::string& first, std::string& second);

}  // namespace nuvex::orvo::crypto

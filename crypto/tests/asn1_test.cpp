/*
 * Checks the ASN.1 and DER helpers against hand-written byte strings, given as hex and turned into
 * raw bytes by a shared helper. The tests climb from single elements to trees, then to object
 * identifiers, times, strings, integers and structures such as names and signing-certificate
 * attributes. Malformed input gives an empty optional from the parsers and an empty string from
 * the integer conversion, whereas the conversions of strings to text throw std::runtime_error.
 * Parsed elements point into the buffer they were read from, so the tests keep that buffer in a
 * local while they use the result.
 */
#include "crypto/asn1.h"

#include "softcsp/testing/test_pki.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

namespace nuvex::orvo::crypto {
namespace {

using boost::posix_time::time_from_string;
using softcsp::testing::fromHex;

// A std::string rather than a vector, so that test data can be joined, cut with substr and
// compared directly; zero bytes are kept because the length comes from the iterators.
std::string bytes(std::string_view hex) {
    auto v = fromHex(hex);
    return {v.begin(), v.end()};
}

TEST(ParseTlv, LengthsAndBounds) {
    // 0x82 announces two length bytes, 01 00, which make 256. With the four header bytes the
    // element is 260 bytes long.
    std::string longForm = bytes("30820100") + std::string(256, '\x05');
    auto tlv = parseTlv(longForm.data(), longForm.size());
    ASSERT_TRUE(tlv);
    EXPECT_EQ(tlv->contentsLength, 256u);
    EXPECT_EQ(tlv->totalLength, 260u);
    // The contents are not copied: the pointer leads into the input, four bytes in.
    EXPECT_EQ(tlv->contents, longForm.data() + 4);

    // "30" has no length byte at all, and "308401" promises four length bytes but holds one. The
    // 259-byte input has a sound header whose contents run past the end.
    struct Case {
        const char* what;
        std::string data;
    } failing[] = {
        {"one byte short", longForm.substr(0, 259)},
        {"single byte", bytes("30")},
        {"five length bytes", bytes("3085000000000100")},
        {"length bytes cut", bytes("308401")},
        // 0xFFFFFFFF plus the header wraps a 32-bit total to 5 bytes.
        {"length near 2^32", bytes("3084ffffffff") + std::string(10, '\0')},
    };
    for (const auto& c : failing) EXPECT_FALSE(parseTlv(c.data.data(), c.data.size())) << c.what;

    // The indefinite form 0x80 is accepted as a bare header: no contents are measured, and the
    // total covers just the tag and length bytes.
    auto indefinite = bytes("3080");
    tlv = parseTlv(indefinite.data(), indefinite.size());
    ASSERT_TRUE(tlv);
    EXPECT_EQ(tlv->contentsLength, 0u);
    EXPECT_EQ(tlv->totalLength, 2u);
}

TEST(ParseDer, ChildrenDepthAndBrokenTails) {
    // The outer length 0x0b covers 3 bytes of INTEGER, 5 of SEQUENCE, 2 of empty OCTET STRING and
    // a lone 02 that has no length byte.
    auto der = bytes("300b02010530030101ff040002");  // the last byte is broken
    auto tlv = parseDer(der.data(), der.size());
    ASSERT_TRUE(tlv);
    ASSERT_EQ(tlv->childCount(), 3u);  // the walk stops at the broken tail
    EXPECT_EQ(tlv->children[1].childCount(), 1u);
    EXPECT_EQ(tlv->children[2].tag, 0x04);
    // A well-formed element is still refused at the top level when it is primitive, since there is
    // no tree to build.
    auto primitive = bytes("020101");
    EXPECT_FALSE(parseDer(primitive.data(), primitive.size()));

    // Wraps a NULL in the given number of SEQUENCEs, from the inside out, so each header is
    // computed from the finished length of what it encloses.
    auto nested = [](int depth) {
        std::string s = bytes("0500");
        for (int i = 0; i < depth; ++i) {
            std::string header(1, '\x30');
            std::size_t n = s.size();
            if (n < 128) {
                header += static_cast<char>(n);
            } else {
                // Two length bytes reach 65535, which is enough here: the first 63 wraps add 2
                // bytes each and the others 4, so depth 5000 gives 19876 bytes.
                header += static_cast<char>(0x82);
                header += static_cast<char>(n >> 8);
                header += static_cast<char>(n & 0xFF);
            }
            s = header + s;
        }
        return s;
    };
    // The innermost NULL is a level too, so kMaxDerDepth - 1 wraps make a tree of exactly
    // kMaxDerDepth levels, the deepest one accepted.
    auto ok = nested(kMaxDerDepth - 1);
    EXPECT_TRUE(parseDer(ok.data(), ok.size()));
    auto deep = nested(5000);
    EXPECT_FALSE(parseDer(deep.data(), deep.size()));
}

TEST(OidFromDer, ArcsAndFaults) {
    // The first byte packs two arcs: 0x2a is 42, or 1*40+2, giving "1.2". Later arcs use seven
    // bits per byte, so 85 03 is 5*128+3 = 643. In 88 37 the first value itself spans two bytes:
    // 8*128+55 = 1079, less 80 leaves 999 under arc 2.
    struct Case {
        const char* hex;
        const char* oid;  // null: no result
    } cases[] = {
        {"2a85030701010202", "1.2.643.7.1.1.2.2"},
        {"550403", "2.5.4.3"},
        {"8837", "2.999"},
        {"00", "0.0"},
        {"2a85", nullptr},  // ends inside an arc
        {"", nullptr},
        {"2affffffffffffffffff7f", nullptr},  // an arc beyond 64 bits
    };
    for (const auto& c : cases) {
        std::string hex = c.hex;
        auto der = bytes(hex);
        auto oid = oidFromDer(der.data(), der.size());
        // Comparing optional with optional makes a missing result an ordinary mismatch instead of
        // a dereference of nothing.
        if (c.oid)
            EXPECT_EQ(oid, std::optional<std::string>(c.oid)) << hex;
        else
            EXPECT_FALSE(oid) << hex;
    }
}

TEST(Asn1Times, GeneralizedUtcAndIso) {
    auto general = [](const char* text) { return parseGeneralizedTime(text, std::strlen(text)); };
    // Minutes, seconds, fraction and the final Z may each be left out, and missing parts count as
    // zero. The hour may not be cut: nine digits are refused.
    EXPECT_EQ(general("20240102030405Z"), time_from_string("2024-01-02 03:04:05"));
    EXPECT_EQ(general("2024010203"), time_from_string("2024-01-02 03:00:00"));
    EXPECT_EQ(general("202401020304Z"), time_from_string("2024-01-02 03:04:00"));
    EXPECT_EQ(general("20240102030405.123Z"), time_from_string("2024-01-02 03:04:05.123"));
    EXPECT_FALSE(general("202401020"));
    EXPECT_FALSE(general("2024xx0203Z"));

    auto utc = [](const char* text) { return parseUtcTime(text, std::strlen(text)); };
    EXPECT_EQ(utc("240102030405Z"), time_from_string("2024-01-02 03:04:05"));
    EXPECT_EQ(utc("2401020304Z"), time_from_string("2024-01-02 03:04:00"));
    // The offset is subtracted to reach UTC: 03:04:05 at +0300 is 00:04:05, and 03:04 at -0130 is
    // 04:34.
    EXPECT_EQ(utc("240102030405+0300"), time_from_string("2024-01-02 00:04:05"));
    EXPECT_EQ(utc("2401020304-0130"), time_from_string("2024-01-02 04:34:00"));
    // Unlike GeneralizedTime, UTCTime needs minutes and a zone. The refused texts stop at the
    // hour, carry a thirteenth digit, lack a zone, and have half of a seconds field.
    for (const char* bad : {"24010203Z", "2401020304051Z", "240102030405", "24010203040+0300"})
        EXPECT_FALSE(utc(bad)) << bad;
    // A two-digit year after this year's lies in the previous century.
    int year = boost::gregorian::day_clock::universal_day().year();
    // Taken from the clock so that the expectation moves with the calendar. In 2024 the text
    // starts with "25" and must mean 1925; in 2099 it starts with "00" and must mean 2000, which
    // is why zero has its own branch below.
    int next = (year + 1) % 100;
    char text[16];
    std::snprintf(text, sizeof text, "%02d0101000000Z", next);
    int expectedYear = next == 0 ? year + 1 - 100 : (year / 100 - 1) * 100 + next;
    EXPECT_EQ(utc(text)->date().year(), expectedYear);
    // The boundary itself: this year's own two digits stay in the current century.
    std::snprintf(text, sizeof text, "%02d0101000000Z", year % 100);
    EXPECT_EQ(utc(text)->date().year(), year);

    EXPECT_EQ(parseDateOrDateTime("2024-01-02"), time_from_string("2024-01-02 00:00:00"));
    EXPECT_EQ(parseDateOrDateTime("2024-01-02T03:04:05"), time_from_string("2024-01-02 03:04:05"));
}

TEST(Asn1Text, BitStringsAndStrings) {
    // The first byte counts the unused bits and the rest are data. The text shows all eight bits
    // of each data byte, so 07 80 gives "10000000" and not "1".
    auto bits = [](std::string_view hex) {
        auto b = bytes(hex);
        return bitStringToText(b.data(), b.size());
    };
    EXPECT_EQ(bits("0780"), "10000000");
    EXPECT_EQ(bits("000102"), "0000000100000010");
    // A count above 7 is impossible, and a count with no data byte after it is refused even when
    // it is zero.
    EXPECT_THROW(bits("0800"), std::runtime_error);
    EXPECT_THROW(bits("00"), std::runtime_error);

    // The result of parseTlv is dereferenced unchecked, so the hex passed here must be a complete
    // element; b stays alive until the text has been built.
    auto text = [](std::string_view hex) {
        auto b = bytes(hex);
        return asn1StringToText(*parseTlv(b.data(), b.size()));
    };
    // The tag picks the decoding: 0c is UTF-8, 1e is big-endian UTF-16, 13 is PrintableString and
    // 03 is a bit string. The INTEGER falls back to the hex of the whole element, header included.
    EXPECT_EQ(text("0c06d09fd180d0b8"), "При");
    EXPECT_EQ(text("1e06041f04400438"), "При");
    EXPECT_EQ(text("13025255"), "RU");
    EXPECT_EQ(text("03020780"), "10000000");
    EXPECT_EQ(text("020101"), "020101");
    // Three bytes cannot be split into two-byte characters.
    EXPECT_THROW(text("1e03041f04"), std::runtime_error);
}

TEST(SigningCertificateV2, FormsOfTheAttribute) {
    // A Name of 17 bytes. Its size is baked into the enclosing lengths of the first case (11, 13,
    // 1f, 33, 35 and 37), so a longer or shorter name means recomputing all of them.
    const std::string name = "300f310d300b06035504030c0454657374";
    struct Case {
        const char* what;
        std::string hex;
        bool parses;
        const char* algorithm;
    } cases[] = {
        {"GOST hash and issuer serial",
         "303730353033300a06082a850307010102020404aabbccdd301f3013a411" + name + "020801020304050607ff", true,
         "1.2.643.7.1.1.2.2"},
        {"default algorithm", "300a300830060404aabbccdd", true, "2.16.840.1.101.3.4.2.1"},
        {"hash not an OCTET STRING", "300a300830060204aabbccdd", false, nullptr},
        {"algorithm without OID", "3010300e300c30040402aabb0404aabbccdd", false, nullptr},
        {"issuer serial of three", "301d301b30190404aabbccdd30113009a4073005310330010a020101020101", false,
         nullptr},
        {"not a sequence", "0404aabbccdd", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto der = bytes(c.hex);
        auto id = parseSigningCertificateV2(der.data(), der.size());
        ASSERT_EQ(id.has_value(), c.parses);
        // Skips the rows that must not parse; their algorithm is null and must not reach the
        // string comparison.
        if (!id) continue;
        EXPECT_EQ(id->hashAlgorithm, c.algorithm);
        EXPECT_EQ(id->certHash, bytes("aabbccdd"));
    }
    // The first row is the one accepted row with an issuer and serial, so it has to stay first.
    auto der = bytes(cases[0].hex);
    auto id = parseSigningCertificateV2(der.data(), der.size());
    ASSERT_TRUE(id->issuerSerial);
    // The issuer is the Name alone, without its a4 wrapper, and the serial is the bare contents
    // without the 02 08 header.
    EXPECT_EQ(id->issuerSerial->issuer, bytes(name));
    EXPECT_EQ(id->issuerSerial->serial, bytes("01020304050607ff"));
}

TEST(Asn1Names, RdnsAndNames) {
    // Two RDNs of one attribute each, hence the double index below: first the RDN, then the
    // attribute within it.
    auto der = bytes("3021310b3009060355040613025255311230100603550403130954657374204e616d65");
    auto tlv = parseDer(der.data(), der.size());
    auto name = parseName(*tlv);
    ASSERT_TRUE(name);
    ASSERT_EQ(name->size(), 2u);
    EXPECT_EQ((*name)[0][0].oid, "2.5.4.6");
    EXPECT_EQ((*name)[1][0].value.contentsView(), "Test Name");
    EXPECT_FALSE(parseRdn(*tlv));  // a SEQUENCE is no RDN
    auto empty = bytes("3000");
    EXPECT_FALSE(parseName(*parseDer(empty.data(), empty.size())));
    // The attribute type is an OBJECT IDENTIFIER with no contents (06 00); one unreadable OID
    // makes the whole name fail.
    auto badOid = bytes("3009310730050600130152");
    EXPECT_FALSE(parseName(*parseDer(badOid.data(), badOid.size())));
}

TEST(Asn1Integers, DecimalText) {
    // With reversed set, the least significant byte comes first: 34 12 is read as 0x1234, or 4660.
    auto dec = [](bool reversed, std::string_view hex) {
        auto b = bytes(hex);
        return asn1IntegerToString(reversed, b.data(), b.size());
    };
    EXPECT_EQ(dec(true, "3412"), "4660");
    EXPECT_EQ(dec(false, "ff"), "-1");
    EXPECT_EQ(dec(true, "e5d4c3b2a100"), "694488913125");  // a serial with its sign byte
    // Eighteen bytes, a 137-bit value, so the conversion cannot rest on a built-in integer type.
    EXPECT_EQ(dec(false, "0123456789abcdef0123456789abcdef0123"),
              "99114423104580546006193429178388264714531");
    EXPECT_EQ(dec(false, ""), "");
    EXPECT_EQ(dec(false, "0001"), "");  // a redundant leading zero is no DER INTEGER
}

TEST(Asn1Helpers, HexFileTimesAndSplitting) {
    // The flag selects lower case when true.
    EXPECT_EQ(toHex(true, "\x01\xab", 2), "01ab");
    EXPECT_EQ(toHex(false, "\x01\xab", 2), "01AB");
    EXPECT_EQ(fileTimeToPtime(FileTime{132223104000000000ull}), time_from_string("2020-01-01 00:00:00"));
    // Ticks are 100 ns counted from 1601, so 1234567 of them are 0.1234567 s; the last digit is
    // cut off, not rounded.
    EXPECT_EQ(fileTimeToPtime(FileTime{1234567}), time_from_string("1601-01-01 00:00:00.123456"));

    std::string first, second = "untouched";
    // Only the first separator splits; later ones stay in the second part.
    EXPECT_TRUE(splitAtChar("a=b=c", '=', first, second));
    EXPECT_EQ(first, "a");
    EXPECT_EQ(second, "b=c");
    // Reset so that the next check can tell "left alone" from "cleared" when the separator is
    // absent.
    second = "untouched";
    splitAtChar("abc", '=', first, second);
    EXPECT_EQ(first, "abc");
    EXPECT_EQ(second, "untouched");
}

}  // namespace
}  // namespace nuvex::orvo::crypto

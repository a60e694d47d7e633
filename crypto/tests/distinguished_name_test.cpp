/*
 * Checks turning a DER-encoded distinguished name into text and comparing such a name with text
 * typed by a person. The fixed DER names are printed in both orders and matched against many
 * spellings of the same name. The steps beneath the comparison are then tested alone: splitting a
 * part into attributes, mapping a type to its OID and decoding a value. Malformed DER must throw,
 * while text that merely differs or names an unknown type gives false.
 */
#include "crypto/distinguished_name.h"

#include "softcsp/testing/test_pki.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::crypto {
namespace {

using softcsp::testing::fromHex;
using softcsp::testing::pkiFile;

// C=RU, O="Ромашка, ООО", CN=Иванов, in DER order.
const std::vector<char> kName = fromHex(
    "3045310b3009060355040613025255311f301d060355040a0c16d0a0d0bed0bcd0b0d188d0bad0b02c20d09ed09ed09e31153013"
    "0603"
    "5504030c0cd098d0b2d0b0d0bdd0bed0b2");
// CN="#a b ", OU=" x" + O='a"b+c;d<e>f\g', SNILS (no short name), L="".
const std::vector<char> kSpecial = fromHex(
    "3056310e300c06035504030c05236120622031213009060355040b0c0220783014060355040a0c0d6122622b633b643c653e665c"
    "6731"
    "16301406052a85036403120b31323334353637383930313109300706035504070c00");

TEST(DistinguishedNameStr, OrderAndEscaping) {
    // The flag picks the order: true prints the last DER part first, false keeps the DER order.
    // The comma inside the O value is escaped so that it does not read as a separator.
    EXPECT_EQ(distinguishedNameStr(true, kName.data(), kName.size()), "CN=Иванов,O=Ромашка\\, ООО,C=RU");
    EXPECT_EQ(distinguishedNameStr(false, kName.data(), kName.size()), "C=RU,O=Ромашка\\, ООО,CN=Иванов");
    // Spaces are escaped only at the ends of a value, and # only at its start. A type without a
    // short name prints as its OID, with the value as # and the hex of its whole DER: 12 is the
    // tag, 0b the length 11, then the digits.
    EXPECT_EQ(
        distinguishedNameStr(false, kSpecial.data(), kSpecial.size()),
        "CN=\\#a b\\ ,OU=\\ x+O=a\\\"b\\+c\\;d\\<e\\>f\\\\g,1.2.643.100.3=#120b3132333435363738393031,L=");
    // An empty SEQUENCE, a bare INTEGER and a SEQUENCE holding an INTEGER instead of a SET are
    // refused like empty input, with one shared message.
    for (const auto& bad : {std::vector<char>{}, fromHex("3000"), fromHex("020101"), fromHex("3003020101")}) {
        try {
            distinguishedNameStr(true, bad.data(), bad.size());
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(),
                         "LDAP: Ошибка при создании строкового представления Distinguished Names: неверные "
                         "входные данные");
        }
    }
}

TEST(CheckDistinguishedName, MatchesEitherOrderAndForm) {
    struct Case {
        const char* text;
        bool matches;
    } cases[] = {
        {"CN=Иванов,O=Ромашка\\, ООО,C=RU", true},
        {"C=RU,O=Ромашка\\, ООО,CN=Иванов", true},
        {"cn=Иванов, o=Ромашка\\, ООО, c=RU", true},
        {"2.5.4.3=Иванов,O=Ромашка\\2c ООО,C=RU", true},
        {"CN=#0c0cd098d0b2d0b0d0bdd0bed0b2,O=Ромашка\\x2c ООО,C=RU", true},
        {"CN=Петров,O=Ромашка\\, ООО,C=RU", false},
        {"CN=Иванов,C=RU", false},
        {"CN=Иванов,O=Ромашка\\, ООО,C=RU,L=Москва", false},
        {"CN=Иванов,C=RU,O=Ромашка\\, ООО", false},  // neither order
        {"X=Иванов,O=Ромашка\\, ООО,C=RU", false},   // an unknown type name
        {"", false},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(checkDistinguishedName(kName.data(), kName.size(), text.data(), text.size()), c.matches)
            << text;
    }
    auto snils = fromHex("3025310b30090603550406130252553116301406052a85036403120b3132333435363738393031");
    // The alias SNILS is accepted in input, though the printed form uses the OID. The text is in
    // reverse of the DER order here.
    std::string text = "SNILS=12345678901,C=RU";
    EXPECT_TRUE(checkDistinguishedName(snils.data(), snils.size(), text.data(), text.size()));

    // A long run of type characters cannot exhaust the stack.
    std::string huge = "CN=" + std::string(300000, 'a') + "," + std::string(300000, 'b') + "=x";
    EXPECT_FALSE(checkDistinguishedName(kName.data(), kName.size(), huge.data(), huge.size()));

    std::string any = "CN=x";
    try {
        // A broken certificate name throws instead of counting as a mismatch.
        checkDistinguishedName("\x02\x01\x01", 3, any.data(), any.size());
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "LDAP: Неверные данные сертификата");
    }
}

TEST(CheckDistinguishedName, TextParts) {
    // The first type arrives apart from the rest. \41 and \x42 are hex escapes for A and B, the
    // escaped comma stays in the value, and the bare + starts a second attribute.
    auto rdn = parseRdnText("CN", "\\41\\x42\\,c+o=#0c026f6b");
    ASSERT_EQ(rdn.size(), 2u);
    EXPECT_EQ(rdn[0].oid, "2.5.4.3");
    EXPECT_EQ(rdn[0].value, "AB,c");
    EXPECT_EQ(rdn[1].oid, "2.5.4.10");
    EXPECT_EQ(rdn[1].value, "ok");
    EXPECT_EQ(parseRdnText("CN", "ab\\xZZcd").at(0).value, "ab");  // a bad escape ends the scan

    // Short names match in any letter case. An unknown name, an OID with an empty arc or one with
    // a first arc above 2 yields an empty string.
    const std::pair<const char*, const char*> types[] = {
        {"1.2.643.100.3", "1.2.643.100.3"},
        {"snils", "1.2.643.100.3"},
        {"EmailAddress", "1.2.840.113549.1.9.1"},
        {"X", ""},
        {"1..2", ""},
        {"3.1", ""},
    };
    for (const auto& [type, oid] : types) EXPECT_EQ(attributeTypeToOid(type), oid) << type;

    EXPECT_EQ(attributeValueFromText("0c026f6b", true), "ok");
    // Seven hex digits do not make whole bytes, so nothing is decoded.
    EXPECT_EQ(attributeValueFromText("0c026f6", true), "");
    EXPECT_EQ(attributeValueFromText("zz", true), "");
    EXPECT_EQ(attributeValueFromText("1e03041f04", true), "");  // a broken BMPString
    // Without the hex flag the same text is taken literally.
    EXPECT_EQ(attributeValueFromText("0c026f6b", false), "0c026f6b");
}

}  // namespace
}  // namespace nuvex::orvo::crypto

/*
 * Checks what is read out of a certificate: its encoding, serial, validity, names, key usage,
 * identifiers and issuer-serial value. Fixture certificates are loaded through a small helper and
 * their properties compared with fixed values or with the output of the openssl command, which
 * must be installed. Further inputs are built by hand or by patching single bytes of a fixture, to
 * reach malformed forms that no normal certificate has. Failures are told apart by error category
 * and code.
 */
#include "crypto/certificate.h"

#include "crypto/asn1.h"
#include "crypto/data_source.h"
#include "crypto/error.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "utils/base64.h"
#include "utils/system_category.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace nuvex::orvo::crypto::certificate_test {
namespace {

using orvo::testing::runShell;
using orvo::testing::ThrowsError;
using softcsp::testing::fromHex;
using softcsp::testing::pkiFile;
using softcsp::testing::pkiPath;
using softcsp::testing::toHex;

CertPtr cert(const char* name) {
    return createCapiCert(pkiFile(std::string(name) + ".cer"));
}

TEST(CapiCert, CreationAndEncoding) {
    // Empty input and input that is not a certificate have different codes. PEM belongs to the
    // second group: creation takes DER alone.
    EXPECT_THAT([] { createCapiCert(std::vector<char>{}); },
                ThrowsError(errorCategory(), Error::UnrecognizedData));
    EXPECT_THAT(
        [] {
            createCapiCert(std::vector<char>{'x', 'y'});
        },
        ThrowsError(errorCategory(), Error::InvalidCertificateDer));
    EXPECT_THAT([] { createCapiCert(pkiFile("user256.pem")); },
                ThrowsError(errorCategory(), Error::InvalidCertificateDer));
    auto c = cert("user256");
    EXPECT_EQ(c->der(), pkiFile("user256.cer"));
    std::ostringstream out;
    DataSink sink(out);
    c->der(sink);
    EXPECT_EQ(out.str().size(), pkiFile("user256.cer").size());
    // The duplicate shares the same context object instead of decoding the certificate again.
    auto duplicate = duplicateCert(c->impl());
    EXPECT_EQ(duplicate->context(), c->context());
}

TEST(CapiCert, SerialValidityAndNames) {
    auto c = cert("user256");
    // The serial is held with its least significant byte first, the reverse of its encoding
    // 00A1B2C3D4E5. That is why the decimal conversion below is called with its reversed flag set.
    EXPECT_EQ(toHex(c->serialNumber()), "e5d4c3b2a100");
    auto text = runShell("openssl x509 -noout -text -in " + pkiPath("user256.pem"));
    auto decimal = asn1IntegerToString(true, c->serialNumber().data(), c->serialNumber().size());
    // The trailing space keeps a serial that merely begins with the same digits from matching.
    EXPECT_NE(text.out.find("Serial Number: " + decimal + " "), std::string::npos) << decimal;

    auto expired = cert("expired");
    EXPECT_EQ(expired->notBefore(), boost::posix_time::time_from_string("2020-01-01 00:00:00"));
    EXPECT_EQ(expired->notAfter(), boost::posix_time::time_from_string("2021-01-01 00:00:00"));

    NameInfo subject = c->subjectNameInfo();
    EXPECT_EQ(subject.commonName, "Иванов Иван Иванович");
    EXPECT_EQ(subject.surname, "Иванов");
    EXPECT_EQ(subject.givenName, "Иван Иванович");
    EXPECT_EQ(subject.country, "RU");
    EXPECT_EQ(subject.stateOrProvince, "77 г. Москва");
    EXPECT_EQ(subject.locality, "Москва");
    EXPECT_EQ(subject.street, "ул. Тестовая, д. 1");
    EXPECT_EQ(subject.organization, "ООО \"Ромашка\"");
    EXPECT_EQ(subject.title, "Директор");
    EXPECT_EQ(subject.email, "ivanov@example.ru");
    EXPECT_EQ(subject.snils, "12345678901");
    EXPECT_EQ(subject.inn, "123456789012");
    EXPECT_EQ(subject.ogrn, "1027700132195");
    // An attribute that the name lacks is an empty optional, not an empty string.
    EXPECT_FALSE(subject.kpp);
    EXPECT_TRUE(subject.others.empty());
    EXPECT_EQ(c->issuerNameInfo().commonName, "Тестовый подчинённый УЦ");
    EXPECT_EQ(cert("twocn")->subjectNameInfo().commonName, "Второе имя");

    // The text form labels values by OID. A value that contains quotes is itself quoted, with the
    // inner quotes doubled: ООО "Ромашка" becomes "ООО ""Ромашка""".
    std::string oidText = c->subjectString();
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(oidText.rfind("2.5.4.6=RU, 2.5.4.8=77 г. Москва, ", 0), 0u) << oidText;
    EXPECT_NE(oidText.find(", 2.5.4.10=\"ООО \"\"Ромашка\"\"\", "), std::string::npos) << oidText;
    EXPECT_NE(oidText.find(", 1.2.643.100.3=12345678901, "), std::string::npos) << oidText;
}

TEST(NameInfoDecoding, ValueTypesAndUnknownAttributes) {
    // C PrintableString, O BMPString, 2.5.4.5 (not one of the eighteen),
    // 2.5.4.3 as an OCTET STRING and 2.5.4.11 as an INTEGER.
    auto name = fromHex(
        "3046310b3009060355040613025255310f300d060355040a1e06041f04400438310c300a06035504051303313233"
        "310b30090603550403040201ff310b3009060355040b020200ff");
    auto info = getNameInfo(name.data(), name.size());
    EXPECT_EQ(info.country, "RU");
    EXPECT_EQ(info.organization, "При");
    // An attribute with no field of its own is kept under its OID. The outer parentheses keep the
    // macro from splitting the map at its commas.
    EXPECT_EQ(info.others, (std::map<std::string, std::string>{{"2.5.4.5", "123"}}));
    // A value that is not text becomes upper-case hex, in two ways: the OCTET STRING gives its
    // contents, while the INTEGER gives the whole element with its 02 02 header.
    EXPECT_EQ(info.commonName, "01FF");
    EXPECT_EQ(info.organizationalUnit, "020200FF");
    // The attribute SEQUENCE holds a single stray byte, so it has neither a type nor a value.
    auto broken = fromHex("3005310330010a");
    EXPECT_THAT([&] { getNameInfo(broken.data(), broken.size()); },
                ThrowsError(cryptoCategory(), crypto_codes::kAsn1Corrupt));
}

TEST(CapiCert, KeyUsageIdentifiersAndHashes) {
    // The first byte of the key-usage bit string sits in the low half of the number and the second
    // in the high half. For decipher, C8 80 in the certificate becomes 0x80C8: C8 is
    // digitalSignature, nonRepudiation and keyAgreement, and 80 in the second byte is
    // decipherOnly. A certificate without the extension gives 0xFFFF, every usage.
    struct Case {
        const char* name;
        std::uint16_t keyUsage;
        const char* hashOid;
        bool hasKeyId;
    } cases[] = {
        {"user256", 0x00E0, "1.2.643.7.1.1.2.2", true},   {"user512", 0x00E0, "1.2.643.7.1.1.2.3", true},
        {"user2001", 0x00E0, "1.2.643.2.2.9", true},      {"signonly", 0x0080, "1.2.643.7.1.1.2.2", true},
        {"keyperiod", 0x00C0, "1.2.643.7.1.1.2.2", true}, {"decipher", 0x80C8, "1.2.643.7.1.1.2.2", true},
        {"nousage", 0xFFFF, "1.2.643.7.1.1.2.2", false},  {"root", 0x0006, "1.2.643.7.1.1.2.2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto certificate = cert(c.name);
        EXPECT_EQ(certificate->keyUsage(), c.keyUsage);
        EXPECT_STREQ(certificate->hashAlgorithmOid(), c.hashOid);
        EXPECT_EQ(certificate->subjectKeyIdentifierView().has_value(), c.hasKeyId);
    }
    auto user = cert("user256");
    auto id = user->subjectKeyIdentifierView();
    auto shown = runShell("openssl x509 -noout -ext subjectKeyIdentifier -in " + pkiPath("user256.pem"));
    std::string hex = toHex(std::vector<char>(id->begin(), id->end()));
    std::string colons;
    // Rebuilds the form openssl prints, pairs of upper-case digits joined by colons: a1b2 becomes
    // A1:B2.
    for (std::size_t i = 0; i < hex.size(); i += 2) colons += (i ? ":" : "") + hex.substr(i, 2);
    for (auto& ch : colons) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_NE(shown.out.find(colons), std::string::npos) << shown.out;
}

// The key-usage BIT STRING of user256 with its unused-bit count replaced:
// more than 7 unused bits, or unused bits without a byte, are malformed.
TEST(CapiCert, KeyUsageWithImpossibleUnusedBitsIsMalformed) {
    const auto der = pkiFile("user256.cer");
    // extnID keyUsage, critical, OCTET STRING { BIT STRING }
    const std::string marker("\x06\x03\x55\x1d\x0f\x01\x01\xff\x04\x04\x03\x02", 12);
    const auto at = std::search(der.begin(), der.end(), marker.begin(), marker.end());
    ASSERT_NE(at, der.end());
    // The marker ends with the BIT STRING header 03 02, so the next byte is the unused-bit count.
    // Overwriting it in place leaves every length in the certificate correct.
    const auto unused = static_cast<std::size_t>(at - der.begin()) + marker.size();
    for (unsigned char count : {0x08, 0x20, 0xFF}) {
        auto patched = der;
        patched[unused] = static_cast<char>(count);
        // The expected code is not the one for a broken certificate: the patched bytes still load,
        // and the fault surfaces when the usage is read.
        EXPECT_THAT([&] { createCapiCert(patched)->keyUsage(); },
                    ThrowsError(errorCategory(), Error::UnrecognizedData))
            << int(count);
    }
    auto empty = der;
    // Shortens the bit string from two bytes to one, leaving a count of 1 with no data byte to
    // which it could apply.
    empty[unused - 1] = 0x01;  // a BIT STRING of the count alone
    empty[unused] = 0x01;
    EXPECT_THAT([&] { createCapiCert(empty)->keyUsage(); },
                ThrowsError(errorCategory(), Error::UnrecognizedData));
}

TEST(CapiCert, PrivateKeyUsagePeriodIsReadable) {
    auto c = cert("keyperiod");
    const auto* ext = c->context()->findExtension("2.5.29.16");
    ASSERT_NE(ext, nullptr);
    // The parsed tree points into the extension's bytes, which belong to the certificate's
    // context, so c must outlive it.
    auto period = parseDer(ext->value.data(), ext->value.size());
    ASSERT_TRUE(period);
    ASSERT_EQ(period->childCount(), 2u);
    // The two times carry the context tags 0x80 and 0x81 in place of a time tag, so the contents
    // are passed straight to the GeneralizedTime parser.
    EXPECT_EQ(period->children[0].tag, 0x80);
    const Tlv& notAfter = period->children[1];
    EXPECT_EQ(parseGeneralizedTime(period->children[0].contents, period->children[0].contentsLength),
              boost::posix_time::time_from_string("2024-01-01 00:00:00"));
    EXPECT_EQ(parseGeneralizedTime(notAfter.contents, notAfter.contentsLength),
              boost::posix_time::time_from_string("2025-01-01 00:00:00"));
}

TEST(CapiCert, EssIssuerSerial) {
    auto user = cert("user256");
    auto issuerSerial = fromBase64(user->getEssIssuerSerialBase64());
    // A round trip: the certificate must recognise the value it produced itself. Issuer and serial
    // both have to agree, so user512 fails although its CA is the same.
    EXPECT_TRUE(user->checkEssIssuerSerial(issuerSerial.data(), issuerSerial.size()));
    EXPECT_FALSE(cert("user512")->checkEssIssuerSerial(issuerSerial.data(), issuerSerial.size()));  // same CA
    EXPECT_FALSE(cert("stranger")->checkEssIssuerSerial(issuerSerial.data(), issuerSerial.size()));
    // The serial INTEGER keeps its sign byte: 00 A1 B2 C3 D4 E5.
    EXPECT_NE(toHex(issuerSerial).find("020600a1b2c3d4e5"), std::string::npos);

    // Each entry departs in one way from a sound shape such as 300e 3009a4073005310330010a 020101:
    // a SEQUENCE of the issuer's general names followed by the serial.
    const char* malformed[] = {
        "0201ff",                                          // not a SEQUENCE
        "3003020101",                                      // one child
        "300e3009a0073005310330010a020101",                // [0] where [4] belongs
        "30113009a4073005310330010a020101020101",          // three children
        "30153010a40e3005310330010a3005310330010a020101",  // two names in [4]
        "300e3009a4073005310330010a040101",                // no INTEGER
    };
    for (const char* hex : malformed) {
        auto der = fromHex(hex);
        // Malformed input throws; false is reserved for a readable value that belongs to another
        // certificate.
        EXPECT_THAT([&] { user->checkEssIssuerSerial(der.data(), der.size()); },
                    ThrowsError(errorCategory(), Error::UnrecognizedData))
            << hex;
    }
}

}  // namespace
}  // namespace nuvex::orvo::crypto::certificate_test

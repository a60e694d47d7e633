/*
 * Checks certificate contexts and the decoding of names against the generated test PKI and short
 * hand-made encodings. load turns a .cer file of the PKI into a context, whose fields, errors and
 * strings are then compared with fixed values, with the file's own bytes or with what the openssl
 * command prints. Each test loads what it needs, so the order in which they run does not matter.
 */
#include "softcsp/certificate.h"

#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::softcsp {
namespace {

using orvo::testing::ThrowsError;
using testing::fromHex;
using testing::pkiFile;
using testing::toHex;

CertContextHandle load(const char* name) {
    auto der = pkiFile(std::string(name) + ".cer");
    return CertContext::create(der.data(), der.size());
}

TEST(CertContext, FieldsKeepTheEncodingsBytes) {
    auto cert = load("user256");
    const CertInfo& info = cert->info();
    // X.509 counts versions from zero, so 2 stands for version 3.
    EXPECT_EQ(info.version, 2);
    // The serial A1B2C3D4E5 is encoded with a leading zero byte, which the
    // little-endian form keeps at its end.
    EXPECT_EQ(toHex(info.serialNumber), "e5d4c3b2a100");
    // This is the algorithm of the certificate's own 256-bit key, while the signature below
    // follows the issuer's key; mixing up the two would show here.
    EXPECT_EQ(info.publicKeyAlgorithm, "1.2.643.7.1.1.1.1");
    EXPECT_EQ(info.signatureAlgorithm, "1.2.643.7.1.1.3.3");  // issued by the 512-bit CA
    // The context has to keep the file's bytes unchanged, since hashes, signatures and the stores'
    // duplicate checks work on the exact encoding.
    EXPECT_EQ(cert->encoded(), pkiFile("user256.cer"));
    EXPECT_LT(info.notBefore.ticks, info.notAfter.ticks);
    // The issuer is the CA's subject, byte for byte.
    EXPECT_EQ(info.issuer, load("ca")->info().subject);
    // A missing extension is reported as null, so this assertion has to stop the test before the
    // pointer is followed.
    ASSERT_NE(cert->findExtension("2.5.29.15"), nullptr);
    EXPECT_TRUE(cert->findExtension("2.5.29.15")->critical);
    EXPECT_EQ(cert->findExtension("2.5.29.16"), nullptr);

    auto keyPeriod = load("keyperiod");
    auto period = keyPeriod->findExtension("2.5.29.16");
    ASSERT_NE(period, nullptr);
    // The value is the DER found inside the extension, not decoded any further;
    // subjectKeyIdentifier relies on the same form when it unwraps its OCTET STRING.
    EXPECT_EQ(toHex(period->value),
              "3022800f32303234303130313030303030305a810f32303235303130313030303030305a");

    // 2020-01-01T00:00:00Z in ticks since 1601.
    EXPECT_EQ(load("expired")->info().notBefore.ticks, 132223104000000000ull);
}

// Uses openssl as an independent reader of the same certificates, which it gets as .pem files
// while load takes the .cer files.
TEST(CertContext, SerialAgreesWithTheOpensslCommand) {
    for (const char* name : {"user256", "user512", "root"}) {
        SCOPED_TRACE(name);
        auto out = orvo::testing::runShell("openssl x509 -noout -serial -in " +
                                           testing::pkiPath(std::string(name) + ".pem"));
        ASSERT_EQ(out.exitCode, 0) << out.out;
        // openssl prints the big-endian value without the sign byte.
        auto serial = load(name)->info().serialNumber;
        // The context keeps the serial little-endian, so reversing it gives the order in which
        // openssl prints.
        std::vector<char> bigEndian(serial.rbegin(), serial.rend());
        // DER puts a zero byte before a value whose top bit is set: A1 B2 C3 D4 E5 is stored as 00
        // A1 B2 C3 D4 E5. The size test keeps a serial of zero from becoming empty.
        if (bigEndian.size() > 1 && bigEndian[0] == 0) bigEndian.erase(bigEndian.begin());
        std::string hex = toHex(bigEndian);
        // toHex writes lower-case digits and openssl upper-case ones.
        for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(out.out, "serial=" + hex + "\n");
    }
}

// The bytes must be one certificate and nothing else. Only empty input has an error code of its
// own; the other cases share kAsn1BadTag, even the CRL, which is well-formed DER of the wrong
// kind.
TEST(CertContext, RejectsWhatIsNoSingleCertificate) {
    auto der = pkiFile("user256.cer");
    // One byte too many and, below, one too few: in both the length in the outer header no longer
    // fits the buffer, and neither may be accepted as a shorter or padded certificate.
    auto trailing = der;
    trailing.push_back(0);
    std::vector<char> cut(der.begin(), der.end() - 1);
    struct Case {
        const char* what;
        std::vector<char> bytes;
        int code;
    } cases[] = {
        {"empty", {}, crypto_codes::kAsn1Eod},
        {"garbage", {'a', 'b', 'c'}, crypto_codes::kAsn1BadTag},
        {"trailing byte", trailing, crypto_codes::kAsn1BadTag},
        {"cut short", cut, crypto_codes::kAsn1BadTag},
        {"a CRL", pkiFile("ca.crl"), crypto_codes::kAsn1BadTag},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT([&] { CertContext::create(c.bytes.data(), c.bytes.size()); },
                    ThrowsError(cryptoCategory(), c.code));
    }
}

TEST(CertContext, KeyProvInfoIsSharedByDuplicates) {
    auto cert = load("user256");
    // Copies the handle and not the context, so both names refer to one object.
    CertContextHandle duplicate = cert;
    // The encoding carries no key information, so a freshly loaded context has none until it is
    // set.
    EXPECT_FALSE(cert->keyProvInfo());
    cert->setKeyProvInfo({"container", "provider", 80, 0, 1});
    ASSERT_TRUE(duplicate->keyProvInfo());
    EXPECT_EQ(duplicate->keyProvInfo()->containerName, "container");
    EXPECT_EQ(duplicate->keyProvInfo()->keySpec, 1u);
}

TEST(NameDecoding, AttributesInOrderWithTheirTypes) {
    auto cert = load("user256");
    auto rdns = decodeName(cert->info().subject.data(), cert->info().subject.size());
    // Stops the test on a wrong count, since the lines below index up to 10. Each entry is an RDN,
    // itself a list of attributes, hence the second index.
    ASSERT_EQ(rdns.size(), 13u);
    EXPECT_EQ(rdns[0][0].oid, "2.5.4.6");
    EXPECT_EQ(rdns[0][0].tag, 0x13);  // PrintableString
    EXPECT_EQ(std::string(rdns[0][0].value.begin(), rdns[0][0].value.end()), "RU");
    EXPECT_EQ(rdns[10][0].oid, "1.2.643.100.3");
    EXPECT_EQ(rdns[10][0].tag, 0x12);  // NumericString
    // encoded keeps the tag and length in front of the value, here 0x12 and 0x0b for eleven
    // digits, whereas value holds the contents alone.
    EXPECT_EQ(toHex(rdns[10][0].encoded), "120b3132333435363738393031");
    auto cn = rdns[9][0];
    EXPECT_EQ(cn.oid, "2.5.4.3");
    EXPECT_EQ(std::string(cn.value.begin(), cn.value.end()), "Иванов Иван Иванович");

    // The outer lengths agree with each other, but the innermost SEQUENCE holds a single byte
    // where an attribute type and value belong, so the error has to come from the attribute level.
    auto bad = fromHex("3005310330010a");
    EXPECT_THAT([&] { decodeName(bad.data(), bad.size()); },
                ThrowsError(cryptoCategory(), crypto_codes::kAsn1Corrupt));
}

TEST(NameDecoding, OidStringQuotesSpecialValues) {
    auto cert = load("user256");
    // The street is quoted for its comma and the organisation for its quotation marks, which are
    // doubled inside. Spaces within a value do not call for quotes, as the region shows.
    EXPECT_EQ(
        nameToOidString(cert->info().subject.data(), cert->info().subject.size()),
        "2.5.4.6=RU, 2.5.4.8=77 г. Москва, 2.5.4.7=Москва, 2.5.4.9=\"ул. Тестовая, д. 1\", "
        "2.5.4.10=\"ООО \"\"Ромашка\"\"\", 2.5.4.12=Директор, 2.5.4.4=Иванов, 2.5.4.42=Иван Иванович, "
        "1.2.840.113549.1.9.1=ivanov@example.ru, 2.5.4.3=Иванов Иван Иванович, 1.2.643.100.3=12345678901, "
        "1.2.643.3.131.1.1=123456789012, 1.2.643.100.1=1027700132195");
    // A multi-valued RDN, a BMPString, a value with a leading space and an
    // OCTET STRING value (shown as "#" and its encoding).
    auto name = fromHex(
        "303f311a300906035504030c024142300d060355040a1e06041f04400438310b3009060355040b0c022041"
        "3114301206092a864886f70d01090104050403616263");
    // Attributes of one RDN are joined by a plus sign and the RDNs by commas. The BMPString comes
    // out as UTF-8, and the leading space makes quotes necessary because it would otherwise be
    // lost between the separators.
    EXPECT_EQ(nameToOidString(name.data(), name.size()),
              "2.5.4.3=AB + 2.5.4.10=При, 2.5.4.11=\" A\", 1.2.840.113549.1.9.1=#04050403616263");
}

TEST(NameDecoding, X500StringNamesTheKnownAttributes) {
    auto cert = load("user256");
    EXPECT_EQ(nameToX500String(cert->info().subject.data(), cert->info().subject.size()),
              "C=RU, S=77 г. Москва, L=Москва, STREET=\"ул. Тестовая, д. 1\", O=\"ООО \"\"Ромашка\"\"\", "
              "T=Директор, SN=Иванов, G=Иван Иванович, E=ivanov@example.ru, CN=Иванов Иван Иванович, "
              "SNILS=12345678901, INN=123456789012, OGRN=1027700132195");
    // An attribute without a name keeps its number, marked as one.
    auto name = fromHex(
        "3016311430120603550461"
        "0c0b3132333435363738393031");
    EXPECT_EQ(nameToX500String(name.data(), name.size()), "OID.2.5.4.97=12345678901");
}

}  // namespace
}  // namespace nuvex::orvo::softcsp

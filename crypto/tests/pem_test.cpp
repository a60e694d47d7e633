/*
 * Checks finding and decoding PEM text. pemDecode looks for the armour of the requested kind and
 * otherwise treats the whole input as Base64, giving an empty optional on failure. readPemBlock
 * accepts any label and returns the undecoded text between the markers. Real certificates and CRLs
 * are compared with their DER files.
 */
#include "pem.h"

#include "softcsp/testing/test_pki.h"
#include "utils/base64.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::crypto {
namespace {

using softcsp::testing::pkiFile;

std::optional<std::vector<char>> decode(const std::string& text, PemKind kind) {
    return pemDecode(text.data(), text.size(), kind);
}

TEST(Pem, ArmourTable) {
    const std::pair<PemKind, const char*> labels[] = {
        {PemKind::Certificate, "CERTIFICATE"},
        {PemKind::Crl, "X509 CRL"},
        {PemKind::CertificateRequest, "CERTIFICATE REQUEST"},
        {PemKind::NewCertificateRequest, "NEW CERTIFICATE REQUEST"},
        {PemKind::Cms, "CMS"},
        {PemKind::PrivateKey, "PRIVATE KEY"},
    };
    // The count guards the table above: a label added to the library fails here until it gets a
    // row.
    EXPECT_EQ(pemLabels().size(), 6u);
    for (const auto& [kind, label] : labels) {
        EXPECT_EQ(makePemArmour(kind).begin, std::string("-----BEGIN ") + label + "-----");
        EXPECT_EQ(makePemArmour(kind).end, std::string("-----END ") + label + "-----");
    }
}

TEST(Pem, DecodeArmouredAndPlainBodies) {
    auto pem = pkiFile("user256.pem");
    std::string text(pem.begin(), pem.end());
    // An empty optional never equals a vector, so this checks success and content at once.
    EXPECT_EQ(decode(text, PemKind::Certificate), pkiFile("user256.cer"));
    auto crl = pkiFile("ca.crl.pem");
    EXPECT_EQ(decode(std::string(crl.begin(), crl.end()), PemKind::Crl), pkiFile("ca.crl"));

    // With no armour the whole text is the body, whatever the kind, and line breaks between quads
    // are skipped.
    EXPECT_EQ(decode("YWJj\r\nZGVm", PemKind::Crl), (std::vector<char>{'a', 'b', 'c', 'd', 'e', 'f'}));
    // One = leaves two bytes of the last quad, and two leave one byte.
    EXPECT_EQ(decode("YWI=", PemKind::Cms), (std::vector<char>{'a', 'b'}));
    EXPECT_EQ(decode("YQ==", PemKind::Cms), (std::vector<char>{'a'}));

    const char* failing[] = {
        "-----BEGIN CERTIFICATE-----\nYWJj\n",  // no END line
        "YWJ",                                  // not whole quads
        "YW=j",                                 // padding inside
        "YWJj!A==",                             // a letter outside the alphabet
        "",                                     // no quad at all
    };
    for (const char* bad : failing) EXPECT_FALSE(decode(bad, PemKind::Certificate)) << bad;
    // The armour of another kind is no armour: the whole text is no Base64.
    EXPECT_FALSE(decode(text, PemKind::Crl));
}

TEST(Pem, LargeBodiesDecodeInLinearTime) {
    // 8 MiB becomes about 11 million Base64 characters. No time is asserted, but work growing with
    // the square of the size would make the test run very long.
    std::vector<char> big(8 << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131);
    std::string text =
        "-----BEGIN X509 CRL-----\n" + toBase64Lines(big.data(), big.size()) + "\n-----END X509 CRL-----\n";
    EXPECT_EQ(decode(text, PemKind::Crl), big);
}

TEST(Pem, ReadPemBlockOfAnyLabel) {
    std::string text = "junk\n-----BEGIN TRUSTED THING-----\nYWJj\nZGVm\n-----END TRUSTED THING-----\n";
    // The line breaks next to the markers and inside the body are kept, and the text before BEGIN
    // is dropped.
    EXPECT_EQ(readPemBlock(text.data(), text.size()), std::optional<std::string>("\nYWJj\nZGVm\n"));
    std::string noEnd = "-----BEGIN CERTIFICATE-----\nYWJj\n";
    EXPECT_FALSE(readPemBlock(noEnd.data(), noEnd.size()));
    // Binary DER has no markers, so a caller can tell the two formats apart by the empty result.
    auto der = pkiFile("user256.cer");
    EXPECT_FALSE(readPemBlock(der.data(), der.size()));
    auto pem = pkiFile("user256.pem");
    auto body = readPemBlock(pem.data(), pem.size());
    ASSERT_TRUE(body);
    // fromBase64 has to accept the line breaks that readPemBlock leaves in.
    EXPECT_EQ(fromBase64(*body), pkiFile("user256.cer"));
}

}  // namespace
}  // namespace nuvex::orvo::crypto

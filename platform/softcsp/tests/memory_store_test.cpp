/*
 * Checks CRL decoding and the in-memory store of certificates and CRLs against fixture files. The
 * helpers build a fresh context from a named DER fixture each time, so a test can hold two
 * contexts with equal bytes and see that the store compares content, not pointers. One test fills
 * the store item by item, the other from a message that the openssl command builds while the test
 * runs, so that command must be installed.
 */
#include "softcsp/memory_store.h"

#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::softcsp::memory_store_test {
namespace {

using orvo::testing::runShell;
using orvo::testing::ThrowsError;
using testing::pkiFile;
using testing::pkiPath;

CertContextHandle cert(const char* name) {
    auto der = pkiFile(std::string(name) + ".cer");
    return CertContext::create(der.data(), der.size());
}

CrlContextHandle crl(const char* name) {
    auto der = pkiFile(std::string(name) + ".crl");
    return CrlContext::create(der.data(), der.size());
}

TEST(CrlContext, DecodesDerOnly) {
    auto ca = crl("ca");
    EXPECT_EQ(ca->encoded(), pkiFile("ca.crl"));
    EXPECT_EQ(ca->issuer(), cert("ca")->info().subject);
    EXPECT_GT(ca->nextUpdate().ticks, ca->thisUpdate().ticks);
    auto pem = pkiFile("ca.crl.pem");
    // PEM text starts with a dash, which is not the SEQUENCE tag a CRL must open with.
    EXPECT_THAT([&] { CrlContext::create(pem.data(), pem.size()); },
                ThrowsError(cryptoCategory(), crypto_codes::kAsn1BadTag));
    EXPECT_THAT([&] { CrlContext::create(nullptr, 0); },
                ThrowsError(cryptoCategory(), crypto_codes::kAsn1Eod));
    // One byte after a complete CRL is enough for a refusal: the encoding must fill the buffer
    // exactly.
    auto der = pkiFile("ca.crl");
    der.push_back(0);
    EXPECT_THAT([&] { CrlContext::create(der.data(), der.size()); },
                ThrowsError(cryptoCategory(), crypto_codes::kAsn1BadTag));
}

TEST(MemoryStore, KeepsExistingItemsInInsertionOrderAndFinds) {
    MemoryStore store;
    auto user = cert("user256");
    EXPECT_EQ(store.addCertificate(user), user);
    auto again = cert("user256");  // another context with the same DER
    EXPECT_EQ(store.addCertificate(again), user);
    store.addCertificate(cert("ca"));
    store.addCrl(crl("ca"));
    EXPECT_EQ(store.addCrl(crl("ca"))->encoded(), pkiFile("ca.crl"));
    auto certificates = store.certificates();
    ASSERT_EQ(certificates.size(), 2u);
    EXPECT_EQ(certificates[0], user);
    EXPECT_EQ(certificates[1]->encoded(), pkiFile("ca.cer"));
    EXPECT_EQ(store.crls().size(), 1u);

    // The serial is held with its low-order byte first. Appending a zero byte therefore adds a
    // leading zero to the number, while substr(1) drops the lowest byte and gives another number.
    const CertInfo& info = user->info();
    std::string issuer(info.issuer.begin(), info.issuer.end());
    std::string serial(info.serialNumber.begin(), info.serialNumber.end());
    EXPECT_EQ(store.findByIssuerSerial(issuer, serial), user);
    // A high-order zero byte does not change the number.
    EXPECT_EQ(store.findByIssuerSerial(issuer, serial + std::string(1, '\0')), user);
    EXPECT_EQ(store.findByIssuerSerial(issuer, serial.substr(1)), nullptr);
    EXPECT_EQ(store.findByIssuerSerial(issuer.substr(1), serial), nullptr);
    EXPECT_EQ(store.findByKeyId(subjectKeyIdentifier(*user)), user);
    // A certificate without the identifier yields an empty string, as nousage does below, so an
    // empty query must match nothing.
    EXPECT_EQ(store.findByKeyId(""), nullptr);
    EXPECT_TRUE(subjectKeyIdentifier(*cert("nousage")).empty());
}

TEST(MemoryStore, FromMessageTakesCertificatesAndCrls) {
    orvo::testing::TempDir dir;
    auto message = dir.path() / "m.p7s";
    // A certificate bundle of the PKCS #7 kind: SignedData without signers.
    auto result =
        runShell("openssl crl2pkcs7 -in " + pkiPath("ca.crl.pem") + " -certfile " + pkiPath("user256.pem") +
                 " -certfile " + pkiPath("ca.pem") + " -outform DER -out " + message.string());
    ASSERT_EQ(result.exitCode, 0) << result.out;
    auto bytes = testing::readBinary(message);
    auto store = MemoryStore::fromMessage(bytes.data(), bytes.size());
    ASSERT_EQ(store->certificates().size(), 2u);
    // Items keep the order of the -certfile arguments: user256 first, then ca.
    EXPECT_EQ(store->certificates()[0]->encoded(), pkiFile("user256.cer"));
    ASSERT_EQ(store->crls().size(), 1u);
    EXPECT_EQ(store->crls()[0]->encoded(), pkiFile("ca.crl"));

    // A bare certificate is a SEQUENCE too, but inside it stands another SEQUENCE where a PKCS #7
    // message has its content type OID.
    auto certificate = pkiFile("user256.cer");
    EXPECT_THAT([&] { MemoryStore::fromMessage(certificate.data(), certificate.size()); },
                ThrowsError(cryptoCategory(), crypto_codes::kAsn1BadTag));
}

}  // namespace
}  // namespace nuvex::orvo::softcsp::memory_store_test

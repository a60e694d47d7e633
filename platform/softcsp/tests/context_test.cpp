/*
 * Exercises hashing, HMAC, random numbers, signing and public key import through a provider
 * context. Two kinds of context are used: one without a container, for work that needs no private
 * key, and one opened on an imported container with a PIN. Results are held against fixed vectors
 * and against the openssl command with its gost engine, in both directions for signatures. All
 * calls need a ScopedRoot in place first, because acquiring a context reads the provider table.
 */
#include "softcsp/context.h"

#include "softcsp/containers.h"
#include "softcsp/providers.h"
#include "softcsp/random.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::softcsp {
namespace {

using orvo::testing::runShell;
using orvo::testing::shellQuote;
using orvo::testing::ThrowsError;
using testing::fromHex;
using testing::pkiFile;
using testing::pkiPath;
using testing::toHex;
namespace codes = crypto_codes;

// The container name has to be empty: kVerifyContext together with a name is refused with
// kBadFlags. Signing from such a context fails with kNoKey.
ContextHandle verifyContext() {
    return acquireContext("", "", kProvTypeDefault, kVerifyContext);
}

// The context is a temporary that is gone after the first statement, so the hash has to work
// without the caller holding its context.
std::vector<char> hashOf(AlgId alg, const std::string& data) {
    auto hash = verifyContext()->createHash(alg);
    hash->update(data.data(), data.size());
    return hash->value();
}

TEST(Hash, StandardVectors) {
    testing::ScopedRoot root;  // the default provider table
    // RFC 6986 M1; values in the order OpenSSL prints them.
    const std::string m1 = "012345678901234567890123456789012345678901234567890123456789012";
    EXPECT_EQ(toHex(hashOf(AlgId::Gr3411_2012_256, m1)),
              "9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500");
    EXPECT_EQ(toHex(hashOf(AlgId::Gr3411_2012_512, m1)),
              "1b54d01a4af5b9d5cc3d86d68d285462b19abc2475222f35c085122be4ba1ffa"
              "00ad30f8767b3a82384c6574f024c311e2a481332b08ef7f41797891c1646f48");
    // GOST R 34.11-94 with the CryptoPro parameters.
    EXPECT_EQ(toHex(hashOf(AlgId::Gr3411, "abc")),
              "b285056dbf18d7392d7677369524dd14747459ed8143997e163b2986f92fd42c");
    // Here update gets zero bytes, which is legal and must still give the digest of the empty
    // message.
    EXPECT_EQ(toHex(hashOf(AlgId::Gr3411_2012_256, "")),
              "3f539a213e97c802cc229d474c6aa32a825a360b2a933a949fd925208d9ce1bb");
    EXPECT_EQ(toHex(hashOf(AlgId::Sha256, "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Hash, AgreesWithOpensslDgstInPieces) {
    testing::ScopedRoot root;
    std::string data;
    // i * 7 alone would repeat every 256 bytes. Adding i / 256 shifts each round by one: byte 0 is
    // 0 and byte 256 is 1792 + 1, which is 1 after truncation.
    for (int i = 0; i < 10000; ++i) data += static_cast<char>(i * 7 + i / 256);
    auto file = root.path() / "data.bin";
    testing::writeBinary(file, {data.begin(), data.end()});
    struct Case {
        AlgId alg;
        const char* digest;
    } cases[] = {{AlgId::Gr3411, "md_gost94"},
                 {AlgId::Gr3411_2012_256, "md_gost12_256"},
                 {AlgId::Gr3411_2012_512, "md_gost12_512"},
                 {AlgId::Sha1, "sha1"},
                 {AlgId::Sha256, "sha256"},
                 {AlgId::Md5, "md5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest);
        auto hash = verifyContext()->createHash(c.alg);
        // 777 is no multiple of a hash block, so pieces end in the middle of blocks. 10000 bytes
        // make twelve full pieces and a last one of 676, which std::min cuts to size.
        for (std::size_t at = 0; at < data.size(); at += 777)
            hash->update(data.data() + at, std::min<std::size_t>(777, data.size() - at));
        auto out = runShell(std::string("openssl dgst -engine gost -r -") + c.digest + " " +
                            shellQuote(file.string()));
        ASSERT_EQ(out.exitCode, 0) << out.out;
        // "-r" prints "<hex> *<file>"; the engine adds a line of its own first.
        EXPECT_NE(out.out.find(toHex(hash->value()) + " *"), std::string::npos) << out.out;
        EXPECT_EQ(hash->size(), hash->value().size());
    }
}

TEST(Hash, GostHmacVector) {
    testing::ScopedRoot root;  // the default provider table
    // R 50.1.113-2016, HMAC_GOSTR3411_2012_256.
    auto context = verifyContext();
    auto key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    auto secret = context->importSecretKey(key.data(), key.size());
    auto hmac = context->createHmac(*secret, AlgId::Gr3411_2012_256);
    auto data = fromHex("0126bdb87800af214341456563780100");
    hmac->update(data.data(), data.size());
    EXPECT_EQ(toHex(hmac->value()), "a1aa5f7de402d7b3d323f2991c8d4534013137010a83754fd0af6d7cd4922ed9");
    // An empty secret is refused at import, before any HMAC can be made from it.
    EXPECT_THAT([&] { context->importSecretKey(nullptr, 0); },
                ThrowsError(cryptoCategory(), codes::kBadData));
}

TEST(Hash, StateAndArgumentErrors) {
    testing::ScopedRoot root;  // the default provider table
    auto context = verifyContext();
    // A signature algorithm is a known identifier but not a hash, so createHash refuses it.
    EXPECT_THAT([&] { context->createHash(AlgId::Gr3410_2012_256); },
                ThrowsError(cryptoCategory(), codes::kBadAlgorithm));
    auto hash = context->createHash(AlgId::Gr3411_2012_256);
    // A value set from outside must have the full digest length, 32 bytes here. The refusal leaves
    // the hash usable for the next steps.
    EXPECT_THAT([&] { hash->setValue("short", 5); }, ThrowsError(cryptoCategory(), codes::kBadLength));
    // Reading the value finishes the hash, which is why the update after it is refused.
    hash->value();
    EXPECT_THAT([&] { hash->update("x", 1); }, ThrowsError(cryptoCategory(), codes::kBadHashState));
    // Signing a finished hash is allowed, so the error comes from the missing container and not
    // from the hash state.
    EXPECT_THAT([&] { hash->sign(kAtKeyExchange); }, ThrowsError(cryptoCategory(), codes::kNoKey));
}

TEST(Random, FillsAndReportsAFailingGenerator) {
    testing::ScopedRoot root;  // the default provider table
    auto context = verifyContext();
    std::vector<unsigned char> a(64), b(64);
    context->random(a.data(), a.size());
    context->random(b.data(), b.size());
    // Two equal blocks of 64 random bytes are too unlikely to ever fail this by chance.
    EXPECT_NE(a, b);
    // The source is shared by the whole process and reports failure by returning 0, as RAND_bytes
    // in OpenSSL does. The old one must be put back for later tests, so the check in between is an
    // EXPECT: a failing ASSERT would return before the restore.
    auto previous = setRandomSourceForTesting([](unsigned char*, int) { return 0; });
    EXPECT_THAT([&] { context->random(a.data(), a.size()); }, ThrowsError(cryptoCategory(), codes::kFail));
    setRandomSourceForTesting(previous);
}

// Containers of the three GOST key kinds, PIN "1234".
class Signing : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* user : {"user256", "user512", "user2001"}) {
            ContainerImport request;
            request.name = user;
            request.certificate = pkiFile(std::string(user) + ".pem");
            request.privateKey = pkiFile(std::string(user) + ".key");
            request.pin = "1234";
            importContainer(request);
        }
    }

    // setPin does not check the PIN. A wrong one is noticed only when userKey first needs the
    // private key, so open() succeeds even with a bad PIN.
    ContextHandle open(const std::string& container, const std::string& pin = "1234") {
        auto context = acquireContext(container, "", kProvTypeDefault, 0);
        context->setPin(PinKind::Signature, pin);
        return context;
    }

    // The key is taken from the certificate in its DER form and imported through a context without
    // a container, as a party that only verifies would do it. The returned handle outlives both.
    KeyHandle publicKeyOf(const std::string& user) {
        auto der = pkiFile(user + ".cer");
        auto cert = CertContext::create(der.data(), der.size());
        const auto& spki = cert->info().subjectPublicKeyInfo;
        return verifyContext()->importPublicKeyInfo(spki.data(), spki.size());
    }

    testing::ScopedRoot root_;
};

// user names the container as well as the test key files. hash and digest must mean the same
// algorithm, one for our side and one for openssl.
struct KeyCase {
    const char* user;
    AlgId hash;
    const char* digest;
    std::size_t signatureSize;
};
// A signature is two numbers of the key's size: 2 * 32 = 64 bytes for the 256-bit keys and 2 * 64
// = 128 for the 512-bit one.
const KeyCase kKeys[] = {{"user256", AlgId::Gr3411_2012_256, "md_gost12_256", 64},
                         {"user512", AlgId::Gr3411_2012_512, "md_gost12_512", 128},
                         {"user2001", AlgId::Gr3411, "md_gost94", 64}};

TEST_F(Signing, OurSignaturesVerifyWithOpensslAndTheirsWithUs) {
    const std::string data = "Подписываемый документ";
    auto dataFile = root_.path() / "data.txt";
    testing::writeBinary(dataFile, {data.begin(), data.end()});
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.user);
        auto context = open(k.user);
        auto hash = context->createHash(k.hash);
        hash->update(data.data(), data.size());
        // The digest is read before signing because openssl pkeyutl checks a signature against a
        // digest, not against the document. sign() still works on the finished hash.
        auto digest = hash->value();
        auto signature = hash->sign(kAtKeyExchange);
        ASSERT_EQ(signature.size(), k.signatureSize);

        // openssl takes s || r, the reverse of our order.
        auto hashFile = root_.path() / "hash.bin", sigFile = root_.path() / "sig.bin";
        testing::writeBinary(hashFile, digest);
        testing::writeBinary(sigFile, {signature.rbegin(), signature.rend()});
        auto verified = runShell("openssl pkeyutl -verify -engine gost -certin -inkey " +
                                 shellQuote(pkiPath(std::string(k.user) + ".pem")) + " -in " +
                                 shellQuote(hashFile.string()) + " -sigfile " + shellQuote(sigFile.string()));
        EXPECT_EQ(verified.exitCode, 0) << verified.out;

        auto theirs = root_.path() / "theirs.bin";
        // openssl computes its own digest from the document here, so this direction depends on
        // nothing we calculated. The file with our digest is overwritten, which is fine as it has
        // been used by now.
        auto signedThere = runShell("openssl dgst -engine gost -binary -" + std::string(k.digest) + " " +
                                    shellQuote(dataFile.string()) + " > " + shellQuote(hashFile.string()) +
                                    " && openssl pkeyutl -sign -engine gost -inkey " +
                                    shellQuote(pkiPath(std::string(k.user) + ".key")) + " -in " +
                                    shellQuote(hashFile.string()) + " -out " + shellQuote(theirs.string()));
        ASSERT_EQ(signedThere.exitCode, 0) << signedThere.out;
        auto sig = testing::readBinary(theirs);
        // Reversing all the bytes swaps the two halves and the byte order within each, which turns
        // the openssl form into ours.
        std::vector<char> ours(sig.rbegin(), sig.rend());
        // A new hash, as the one used for signing is finished and takes no more data.
        auto check = verifyContext()->createHash(k.hash);
        check->update(data.data(), data.size());
        auto key = publicKeyOf(k.user);
        EXPECT_TRUE(check->verify(ours.data(), ours.size(), *key));
        // One flipped bit must be enough. A signature that does not match, or is one byte short,
        // gives false and no exception, and the same hash can be verified against repeatedly.
        ours[5] ^= 1;
        EXPECT_FALSE(check->verify(ours.data(), ours.size(), *key));
        EXPECT_FALSE(check->verify(ours.data(), ours.size() - 1, *key));
    }
}

TEST_F(Signing, HashMustGoWithTheKey) {
    auto context = open("user256");
    auto hash = context->createHash(AlgId::Gr3411_2012_512);
    hash->update("x", 1);
    EXPECT_THAT([&] { hash->sign(kAtKeyExchange); }, ThrowsError(cryptoCategory(), codes::kBadAlgorithm));
    auto key = publicKeyOf("user256");
    // The signature is empty as well, but the mismatch of hash and key is reported first. With a
    // matching hash, a wrong length would only give false.
    EXPECT_THAT([&] { hash->verify("", 0, *key); }, ThrowsError(cryptoCategory(), codes::kBadAlgorithm));
}

TEST_F(Signing, ContainerAndPinFailures) {
    EXPECT_THAT([&] { acquireContext("nobody", "", kProvTypeDefault, 0); },
                ThrowsError(cryptoCategory(), codes::kKeysetNotDefined));
    EXPECT_THAT([&] { acquireContext("user256", "", kProvTypeDefault, kVerifyContext); },
                ThrowsError(cryptoCategory(), codes::kBadFlags));
    EXPECT_THAT([&] { open("user256", "4321")->userKey(kAtKeyExchange); },
                ThrowsError(cryptoCategory(), codes::kInvalidPassword));
    // The PIN is right, but the import put the key in the exchange slot by default, so the
    // signature slot is empty.
    EXPECT_THAT([&] { open("user256")->userKey(kAtSignature); },
                ThrowsError(cryptoCategory(), codes::kNoKey));
    // A wrong PIN can be corrected on the same context.
    auto context = open("user256", "0000");
    EXPECT_THAT([&] { context->userKey(kAtKeyExchange); },
                ThrowsError(cryptoCategory(), codes::kInvalidPassword));
    // open() set the wrong PIN as Signature and this sets the right one as KeyExchange. Either
    // kind can unlock the exchange key.
    context->setPin(PinKind::KeyExchange, "1234");
    EXPECT_EQ(context->userKey(kAtKeyExchange)->algorithm(), AlgId::Gr3410_2012_256);
}

TEST_F(Signing, CertificatePrivateKeyFollowsTheKeyProvProperty) {
    auto der = pkiFile("user512.cer");
    auto cert = CertContext::create(der.data(), der.size());
    // Without the property nothing links the certificate to a container, even though a container
    // with its key exists.
    EXPECT_THAT([&] { acquireCertificatePrivateKey(*cert, 0); },
                ThrowsError(cryptoCategory(), codes::kNoKeyProperty));
    // The container was imported without a provider type, yet it opens under type 75 as named
    // here: the property decides, not the import.
    cert->setKeyProvInfo(
        {"user512", "Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider", 75, 0, 1});
    auto opened = acquireCertificatePrivateKey(*cert, kAcquireSilent);
    EXPECT_EQ(opened.keySpec, 1u);
    EXPECT_EQ(opened.context->containerName(), "user512");
    EXPECT_EQ(opened.context->providerType(), 75u);
    // Acquiring the key needs no PIN, so it can be set afterwards on the returned context, before
    // the first userKey.
    opened.context->setPin(PinKind::Signature, "1234");
    auto key = opened.context->userKey(opened.keySpec);
    auto duplicate = key->duplicate();
    // Releasing the original first shows that the duplicate holds the key on its own and keeps its
    // algorithm and specification.
    key.reset();
    EXPECT_EQ(duplicate->algorithm(), AlgId::Gr3410_2012_512);
    EXPECT_EQ(duplicate->keySpec(), 1u);
}

TEST(PublicKeys, ImportFailures) {
    testing::ScopedRoot root;  // the default provider table
    auto context = verifyContext();
    // A well-formed sequence that holds only an integer, so the failure is an unexpected tag and
    // not damaged encoding.
    auto garbage = fromHex("3003020100");
    EXPECT_THAT([&] { context->importPublicKeyInfo(garbage.data(), garbage.size()); },
                ThrowsError(cryptoCategory(), codes::kAsn1BadTag));
    // The binary key travels through the text output as hex; tr strips the blanks and line ends
    // that od adds, so fromHex sees digits only. An RSA key parses correctly and is refused for
    // its algorithm.
    auto rsa = runShell(
        "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 2>/dev/null | "
        "openssl pkey -pubout -outform DER | od -An -v -tx1 | tr -d ' \\n'");
    ASSERT_EQ(rsa.exitCode, 0) << rsa.out;
    auto spki = fromHex(rsa.out);
    EXPECT_THAT([&] { context->importPublicKeyInfo(spki.data(), spki.size()); },
                ThrowsError(cryptoCategory(), codes::kBadAlgorithm));
}

}  // namespace
}  // namespace nuvex::orvo::softcsp

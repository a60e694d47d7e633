/*
 * Checks opening private keys by certificate and PIN, signing hashes with them and verifying the
 * results. Each test starts with three imported containers; a certificate is bound to a container
 * name, and the provider follows that binding to open the key. Opening also proves that key and
 * certificate belong together, so a mismatch shows up before any real signature. One signature is
 * also checked by the openssl command, independently of the provider.
 */
#include "crypto/private_key.h"

#include "crypto/certificate.h"
#include "crypto/data_source.h"
#include "crypto/hash.h"
#include "crypto/provider.h"
#include "softcsp/containers.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "utils/exception.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nuvex::orvo::crypto {
namespace {

using orvo::testing::runShell;
using orvo::testing::shellQuote;
using orvo::testing::ThrowsError;
using softcsp::testing::pkiFile;
using softcsp::testing::pkiPath;
namespace codes = crypto_codes;

const char* const kProviderName = "Tarvik Cryptographic Service Provider";

// Key containers of the three GOST key kinds with PIN "1234", opened the way
// the service opens them: the certificate names its container first.
class PrivateKeys : public ::testing::Test {
protected:
    // Containers are imported before the provider is created. Their names follow the pattern
    // container-<user>, which open() relies on.
    void SetUp() override {
        for (const char* user : {"user256", "user512", "user2001"}) {
            softcsp::ContainerImport request;
            request.name = std::string("container-") + user;
            request.certificate = pkiFile(std::string(user) + ".pem");
            request.privateKey = pkiFile(std::string(user) + ".key");
            request.pin = "1234";
            softcsp::importContainer(request);
        }
        provider_ = CapiProvider::create();
    }

    // User and container are separate so that a test can bind a certificate to another user's key
    // or to a container that does not exist. The binding is set on a certificate freshly created
    // by each call.
    CertPtr bound(const std::string& user, const std::string& container) {
        auto cert = createCapiCert(pkiFile(user + ".cer"));
        cert->setPrivateKeyInfo(container, kProviderName, 2, 1);
        return cert;
    }

    // Goes through bound() each time, so two calls share no certificate object. A failure to open
    // comes out as an exception.
    PrivateKeyPtr open(const std::string& user, const std::string& pin = "1234") {
        return provider_->getPrivateKey(bound(user, "container-" + user), pin.data(), pin.size());
    }

    // Declared before provider_, so it is destroyed after it, and the containers remain in place
    // while the provider lives.
    softcsp::testing::ScopedRoot root_;
    ProviderPtr provider_;
};

TEST_F(PrivateKeys, SignAndVerifyWithEachKeyKind) {
    struct Case {
        const char* user;
        std::size_t hashSize;
        // A signature is twice the key size: 64 bytes for a 256-bit key and 128 for a 512-bit one.
        std::size_t signatureSize;
    } cases[] = {{"user256", 32, 64}, {"user512", 64, 128}, {"user2001", 32, 64}};
    const std::vector<char> document{'d', 'o', 'c'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        auto key = open(c.user);
        // The hash algorithm comes from the certificate, since the 2001 and 2012 keys use
        // different ones even where the length is the same 32 bytes.
        auto hash = hashData(provider_, document, key->certificate()->hashAlgorithmOid());
        ASSERT_EQ(hash.size(), c.hashSize);
        auto signature = key->signHash(hash);
        EXPECT_EQ(signature.size(), c.signatureSize);
        EXPECT_TRUE(provider_->verifySignature(key->certificate(), signature, hash));
        // One flipped bit must give false, not an exception.
        signature[0] ^= 0x40;
        EXPECT_FALSE(provider_->verifySignature(key->certificate(), signature, hash));
        // A hash made through the key's own provider uses the key's algorithm.
        CapiHashBuilder own(key->provider());
        own.update(document.data(), document.size());
        EXPECT_EQ(own.value(), hash);
    }
}

TEST_F(PrivateKeys, SignatureVerifiesWithTheOpensslCommand) {
    auto key = open("user512");
    // Any 64 bytes will do, because the signature covers the given value and nothing is hashed
    // again.
    std::vector<char> hash(64, '\x5a');
    auto signature = key->signHash(hash);
    softcsp::testing::writeBinary(root_.path() / "hash", hash);
    // The provider's signature is in the reverse byte order of what openssl expects, so it is
    // written backwards. The hash is written as it is.
    softcsp::testing::writeBinary(root_.path() / "sig", {signature.rbegin(), signature.rend()});
    auto out =
        runShell("openssl pkeyutl -verify -engine gost -certin -inkey " + shellQuote(pkiPath("user512.pem")) +
                 " -in " + shellQuote((root_.path() / "hash").string()) + " -sigfile " +
                 shellQuote((root_.path() / "sig").string()));
    EXPECT_EQ(out.exitCode, 0) << out.out;
}

TEST_F(PrivateKeys, OpeningFailsEarly) {
    EXPECT_THAT([&] { open("user256", "4321"); }, ThrowsError(cryptoCategory(), codes::kInvalidPassword));
    EXPECT_THAT([&] { open("user256", ""); }, ThrowsError(cryptoCategory(), codes::kInvalidPassword));
    // This certificate never had setPrivateKeyInfo called, so opening stops for want of a
    // container name, before the PIN matters.
    auto unbound = createCapiCert(pkiFile("user256.cer"));
    EXPECT_THAT([&] { provider_->getPrivateKey(unbound, "1234", 4); },
                ThrowsError(cryptoCategory(), codes::kNoKeyProperty));
    EXPECT_THAT([&] { provider_->getPrivateKey(bound("user256", "nobody"), "1234", 4); },
                ThrowsError(cryptoCategory(), codes::kKeysetNotDefined));
    // A container whose key is not the certificate's: the test signature is
    // checked, so the key does not open.
    EXPECT_THAT([&] { provider_->getPrivateKey(bound("signonly", "container-user256"), "1234", 4); },
                ThrowsError(cryptoCategory(), codes::kBadPublicKey));
    // A certificate of another key size cannot even sign the test hash.
    EXPECT_THAT([&] { provider_->getPrivateKey(bound("user512", "container-user256"), "1234", 4); },
                ThrowsError(cryptoCategory(), codes::kBadAlgorithm));
    try {
        open("user256", "0000");
    } catch (const Exception& e) {
        // The recorded throw site must name getPrivateKey, so a log points to the operation that
        // failed.
        EXPECT_NE(std::string(throwFunction(e)).find("getPrivateKey"), std::string::npos) << throwFunction(e);
    }
}

TEST_F(PrivateKeys, SinksAndBadHashValues) {
    auto key = open("user256");
    std::string text;
    DataSink textSink(text);
    key->signHash(std::vector<char>(32, '\x01'), textSink);
    EXPECT_EQ(text.size(), 64u);

    std::ostringstream stream;
    DataSink streamSink(stream);
    // Five bytes are no valid hash length for this key. The error must come before any output, so
    // the sink's stream stays empty.
    EXPECT_THAT([&] { key->signHash(std::vector<char>(5, 'd'), streamSink); },
                ThrowsError(cryptoCategory(), codes::kBadLength));
    EXPECT_TRUE(stream.str().empty());
    EXPECT_THAT(
        [&] { provider_->verifySignature(key->certificate(), std::vector<char>(64), std::vector<char>(31)); },
        ThrowsError(cryptoCategory(), codes::kBadLength));
}

TEST_F(PrivateKeys, ClonesAreIndependent) {
    auto key = open("user2001");
    auto first = key->clone();
    auto second = first->clone();
    EXPECT_EQ(first->certificate(), key->certificate());
    EXPECT_EQ(first->keySpec(), key->keySpec());
    // The original goes before its clone signs, and that clone goes before its own clone signs. A
    // copy that leaned on its source would fail here.
    key.reset();
    std::vector<char> hash(32, '\x07');
    auto a = first->signHash(hash);
    first.reset();
    auto b = second->signHash(hash);
    EXPECT_NE(a, b);  // GOST signatures are randomised
    EXPECT_TRUE(provider_->verifySignature(second->certificate(), a, hash));
    EXPECT_TRUE(provider_->verifySignature(second->certificate(), b, hash));
}

TEST_F(PrivateKeys, CertificateWhoseKeyCannotBeImported) {
    // Makes a self-signed P-256 certificate and discards its key, as only the public half is
    // needed.
    auto made = runShell(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=ec -days 1 "
        "-keyout /dev/null -outform DER -out " +
        shellQuote((root_.path() / "ec.cer").string()));
    ASSERT_EQ(made.exitCode, 0) << made.out;
    auto ec = createCapiCert(softcsp::testing::readBinary(root_.path() / "ec.cer"));
    // A key that is not GOST still gets a hash OID, so this call alone does not reveal an
    // unsupported certificate.
    EXPECT_STREQ(ec->hashAlgorithmOid(), "1.2.643.2.2.9");
    // The sizes 64 and 32 would suit a 256-bit key, so the failure comes from the key's algorithm
    // and not from a length.
    EXPECT_THAT([&] { provider_->verifySignature(ec, std::vector<char>(64), std::vector<char>(32)); },
                ThrowsError(cryptoCategory(), codes::kBadAlgorithm));
}

}  // namespace
}  // namespace nuvex::orvo::crypto

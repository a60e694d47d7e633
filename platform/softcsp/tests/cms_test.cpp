/*
 * Checks signed CMS messages in both directions against the openssl command with its gost engine,
 * then the error codes of the decoder. The fixture imports two key containers for each test.
 * sign() opens one of them and streams content parts through the encoder into a buffer, and
 * opensslVerify() passes such a buffer to openssl through files in a temporary directory. On the
 * reading side the order is fixed: the whole message goes into the decoder first, then the content
 * if the message is detached, and only then can a signature be verified.
 */
#include "softcsp/cms.h"

#include "softcsp/containers.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "utils/system_category.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::softcsp {
namespace {

using orvo::testing::runShell;
using orvo::testing::ThrowsError;
using testing::pkiFile;
using testing::pkiPath;

// Copies the whole range, zero bytes included, so it also serves for DER messages that are
// searched as strings.
std::string text(const std::vector<char>& bytes) {
    return {bytes.begin(), bytes.end()};
}

class Cms : public ::testing::Test {
protected:
    // No PIN is put in the request and sign() never calls setPin, so these keys have to open
    // without one.
    void SetUp() override {
        for (const char* user : {"user256", "user512"}) {
            ContainerImport request;
            request.name = user;
            request.certificate = pkiFile(std::string(user) + ".pem");
            request.privateKey = pkiFile(std::string(user) + ".key");
            importContainer(request);
        }
    }

    // The user name selects both the container with the private key and the .cer file, so the
    // certificate put in the message belongs to the signing key.
    std::vector<char> sign(const char* user, const CmsSignParameters& parameters,
                           const std::vector<std::string>& parts) {
        auto context = acquireContext(user, "", 2, 0);
        auto der = pkiFile(std::string(user) + ".cer");
        std::vector<char> out;
        // The encoder returns nothing itself: output arrives through this callback in pieces of
        // any number and is complete only after the final update.
        CmsEncoder encoder(
            context, kAtKeyExchange, CertContext::create(der.data(), der.size()), parameters,
            [&](const char* data, std::size_t size) { out.insert(out.end(), data, data + size); });
        // Only the last part carries the final flag: four parts give false, false, false, true. An
        // empty list would make no update call, and the message would never be finished.
        for (std::size_t i = 0; i < parts.size(); ++i)
            encoder.update(parts[i].data(), parts[i].size(), i + 1 == parts.size());
        return out;
    }

    // openssl cms -verify against the test root; empty content path for an
    // attached message.
    orvo::testing::PeerResult opensslVerify(const std::vector<char>& message,
                                            const std::string& content = {}) {
        auto file = dir_.path() / "message.p7s";
        testing::writeBinary(file, message);
        // PEM files can be joined end to end, so one -CAfile holds both the root and the
        // intermediate certificate.
        auto trusted = pkiFile("root.pem");
        auto ca = pkiFile("ca.pem");
        trusted.insert(trusted.end(), ca.begin(), ca.end());
        testing::writeBinary(dir_.path() / "trusted.pem", trusted);
        // -binary keeps openssl from converting line ends, and -purpose any lifts its demand for a
        // certificate meant for mail signing. The verified content lands in "out", where the
        // caller reads it back.
        std::string command = "openssl cms -engine gost -verify -binary -inform DER -in " + file.string() +
                              " -CAfile " + (dir_.path() / "trusted.pem").string() + " -purpose any -out " +
                              (dir_.path() / "out").string();
        if (!content.empty()) {
            testing::writeBinary(dir_.path() / "content", {content.begin(), content.end()});
            command += " -content " + (dir_.path() / "content").string();
        }
        return runShell(command);
    }

    testing::ScopedRoot root_;
    orvo::testing::TempDir dir_;
};

TEST_F(Cms, OurMessagesVerifyWithOpenssl) {
    struct Case {
        const char* user;
        bool detached;
        bool keyId;
        bool cades;
        bool attributes;
    } cases[] = {
        {"user256", false, false, false, false}, {"user256", true, false, false, false},
        {"user256", false, true, true, false},   {"user512", true, true, false, true},
        {"user512", false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.detached ? " detached" : " attached") +
                     (c.keyId ? " keyid" : "") + (c.cades ? " cades" : ""));
        CmsSignParameters parameters;
        parameters.detached = c.detached;
        parameters.signerByKeyId = c.keyId;
        parameters.cades = c.cades;
        // The value is a complete DER element: a tag, the length 0x0D and 13 characters, twelve
        // digits and the Z. A change to the text must keep the length byte in step.
        if (c.attributes)
            parameters.signedAttributes.push_back(
                {"1.2.840.113549.1.9.5",
                 {{0x17, 0x0D, '2', '4', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'}}});
        // The parts join to 11 + 70000 + 4 = 70015 bytes, a length that no longer fits in two
        // bytes. The empty third part comes with a false final flag, so it must neither end the
        // message nor add to it.
        auto message = sign(c.user, parameters, {"first part ", std::string(70000, 'x'), "", "last"});
        std::string content = "first part " + std::string(70000, 'x') + "last";
        auto result = opensslVerify(message, c.detached ? content : "");
        EXPECT_EQ(result.exitCode, 0) << result.out;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 70015-byte strings.
        EXPECT_TRUE(text(testing::readBinary(dir_.path() / "out")) == content);

        std::string received;
        CmsDecoder decoder([&](const char* data, std::size_t size) { received.append(data, size); });
        // Ten bytes end inside the content type at the very start of the message, so the decoder
        // has to carry a half-read header over to the next call.
        decoder.update(message.data(), 10, false);
        decoder.update(message.data() + 10, message.size() - 10, true);
        EXPECT_EQ(decoder.detached(), c.detached);
        ASSERT_EQ(decoder.signerCount(), 1u);
        auto signer = decoder.signer(0);
        // Either option alone brings in signed attributes; with neither, the signature is made
        // over the content digest directly.
        EXPECT_EQ(signer.hasSignedAttributes, c.cades || c.attributes);
        EXPECT_EQ(signer.id.keyId.empty(), !c.keyId);
        auto certificates = decoder.certificates();
        // A hard assert, because this embedded certificate supplies the public key for the check
        // at the end.
        ASSERT_EQ(certificates.size(), 1u);
        // Detached content is fed separately, also in two pieces, and must be finished before
        // verifySignature, which otherwise fails with kNotReady.
        if (c.detached) {
            decoder.updateContent(content.data(), 5, false);
            decoder.updateContent(content.data() + 5, content.size() - 5, true);
        } else {
            EXPECT_TRUE(received == content);
        }
        EXPECT_NO_THROW(decoder.verifySignature(0, *certificates[0]));
    }
}

TEST_F(Cms, OpensslMessagesDecodeAndVerify) {
    testing::writeBinary(dir_.path() / "data", {'a', 'b', 'c'});
    // openssl adds signed attributes unless given -noattr and leaves the content out unless given
    // -nodetach. So one case expects no attributes, and one needs no updateContent below.
    struct Case {
        const char* options;
        bool attributes;
    } cases[] = {{"", true}, {"-noattr", false}, {"-keyid -cades", true}, {"-nodetach", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        auto file = dir_.path() / "s.p7s";
        auto result =
            runShell("openssl cms -engine gost -sign -binary -md md_gost12_256 " + std::string(c.options) +
                     " -signer " + pkiPath("user256.pem") + " -inkey " + pkiPath("user256.key") + " -in " +
                     (dir_.path() / "data").string() + " -outform DER -out " + file.string());
        ASSERT_EQ(result.exitCode, 0) << result.out;
        auto message = testing::readBinary(file);
        // The untouched message has to go first, since the second pass patches the same buffer in
        // place.
        for (const char* signatureOid : {"", "3.2"}) {
            if (*signatureOid) {
                // The signature OID other GOST software writes, in place of the
                // key OID (both are 8 bytes).
                std::string bytes = text(message);
                const std::string keyOid("\x06\x08\x2A\x85\x03\x07\x01\x01\x01\x01", 10);
                // The same OID also stands in the certificate's public key. Signer infos follow
                // the certificates in the message, so the last match is the signature algorithm of
                // the signer.
                auto at = bytes.rfind(keyOid);
                ASSERT_NE(at, std::string::npos);
                // Offsets 8 and 9 are the last two OID bytes, so 1.2.643.7.1.1.1.1 becomes
                // 1.2.643.7.1.1.3.2. The signature does not cover this field and must still
                // verify.
                message[at + 8] = 3;
                message[at + 9] = 2;
            }
            CmsDecoder decoder;
            decoder.update(message.data(), message.size(), true);
            auto signer = decoder.signer(0);
            EXPECT_EQ(signer.hasSignedAttributes, c.attributes);
            EXPECT_EQ(signer.digestAlgorithm, "1.2.643.7.1.1.2.2");
            auto certificate = decoder.certificates().at(0);
            if (decoder.detached()) decoder.updateContent("abc", 3, true);
            EXPECT_NO_THROW(decoder.verifySignature(0, *certificate)) << signatureOid;
        }
    }
}

TEST_F(Cms, FailuresHaveTheirCodes) {
    CmsSignParameters parameters;
    parameters.detached = true;
    // With signed attributes the signature covers the attributes, which hold the content digest.
    // Wrong content therefore shows up as a digest mismatch, not as a bad signature.
    parameters.cades = true;
    auto message = sign("user256", parameters, {"content"});
    {
        CmsDecoder decoder;
        decoder.update(message.data(), message.size(), true);
        auto certificate = decoder.certificates().at(0);
        EXPECT_THAT([&] { decoder.verifySignature(0, *certificate); },
                    ThrowsError(cryptoCategory(), cms_codes::kNotReady));
        // One decoder serves all four checks, and this wrong content stays in place for those that
        // follow.
        decoder.updateContent("other", 5, true);
        EXPECT_THAT([&] { decoder.verifySignature(0, *certificate); },
                    ThrowsError(cryptoCategory(), cms_codes::kHashValue));
        EXPECT_THAT([&] { decoder.verifySignature(1, *certificate); },
                    ThrowsError(cryptoCategory(), cms_codes::kInvalidIndex));
        auto der = pkiFile("user512.cer");
        // The content is still wrong here, yet the result is kBadSignature: the signature is
        // checked against the key before the content digest is compared.
        EXPECT_THAT([&] { decoder.verifySignature(0, *CertContext::create(der.data(), der.size())); },
                    ThrowsError(cryptoCategory(), crypto_codes::kBadSignature));
    }
    // A decoder without input throws when asked for its signers instead of reporting zero.
    CmsDecoder notYet;
    EXPECT_THAT([&] { notYet.signerCount(); }, ThrowsError(cryptoCategory(), cms_codes::kNotReady));
    // A certificate is valid DER, but its outer sequence opens with another sequence where a CMS
    // message has its content type OID, hence the wrong tag.
    auto certificate = pkiFile("user256.cer");
    EXPECT_THAT([&] { notYet.update(certificate.data(), certificate.size(), true); },
                ThrowsError(cryptoCategory(), crypto_codes::kAsn1BadTag));
}

}  // namespace
}  // namespace nuvex::orvo::softcsp

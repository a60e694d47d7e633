/*
 * Parses and verifies CMS messages from three sources: the project's own CmsBuilder, the
 * provider's CmsEncoder with hand-made attributes, and the openssl command. The verify() helper
 * runs the usual path: feed the message, deliver or supply the content, then call verifySigner().
 * Tests that look at parsing alone use a CmsParser directly and read signers() before
 * verifySigner(), which empties that list. Damaged messages are made by patching single OID bytes,
 * or put together with der(), so that the surrounding lengths stay valid.
 */
#include "crypto/cms_parser.h"

#include "cms_test_support.h"

#include "crypto/cms_builder.h"
#include "crypto/data_source.h"
#include "crypto/hash.h"
#include "softcsp/cms.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "utils/base64.h"
#include "utils/system_category.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

namespace nuvex::orvo::crypto::cms_parser_test {
namespace {

using orvo::testing::runPeer;
using orvo::testing::runShell;
using orvo::testing::ThrowsError;
using softcsp::testing::pkiFile;
using softcsp::testing::pkiPath;
using softcsp::testing::readBinary;

// Encodes one DER element. Contents below 128 bytes get a single length byte; longer ones get 0x82
// and two bytes, high byte first, so 300 bytes become 82 01 2C. Two length bytes hold at most
// 65535.
std::string der(unsigned char tag, const std::string& contents) {
    std::string out(1, static_cast<char>(tag));
    if (contents.size() < 0x80) {
        out += static_cast<char>(contents.size());
    } else {
        out += '\x82';
        out += static_cast<char>(contents.size() >> 8);
        out += static_cast<char>(contents.size() & 0xFF);
    }
    return out + contents;
}

std::vector<char> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Replaces the last byte of the first (or every) DER OBJECT IDENTIFIER
// `oid` in the message, leaving its length.
void patchOid(std::vector<char>& message, const std::string& oid, char last, bool every = false) {
    // The search runs on a copy while the patch goes into the message itself. Offsets are the same
    // in both, and a patched byte cannot disturb the search for the next match.
    std::string bytes(message.begin(), message.end());
    bool found = false;
    for (auto at = bytes.find(oid); at != std::string::npos; at = bytes.find(oid, at + 1)) {
        message[at + oid.size() - 1] = last;
        found = true;
        if (!every) break;
    }
    // A missing OID would leave the message intact and make the caller test the wrong thing. The
    // fatal assertion needs a void function and leaves only this helper, not the calling test.
    ASSERT_TRUE(found);
}

// Tag, length and nine bytes of value make 11. Starting the search at the tag keeps it from
// matching the same bytes in the middle of another value.
const std::string kContentTypeOid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x09\x03", 11);
const std::string kMessageDigestOid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x09\x04", 11);

class CmsParsers : public testing::CmsFixture {
protected:
    std::vector<char> build(const std::string& user, bool detached, std::uint32_t idMode,
                            std::uint32_t format, const std::string& content, bool certificate = true) {
        std::vector<char> out;
        CmsBuilder builder(
            detached, certificate, idMode, format, key(user),
            [&](const char* data, std::size_t size) { out.insert(out.end(), data, data + size); });
        // The whole content goes in as one block, and true marks it as the last, which completes
        // the message.
        builder.update(content.data(), content.size(), true);
        return out;
    }

    // A detached message of the provider's encoder with the given extra
    // signed attributes.
    std::vector<char> withAttributes(std::vector<softcsp::CmsAttribute> attributes, bool cades = false) {
        // The key object stays in a variable declared before the encoder, so the context and
        // certificate taken from it outlive the encoder.
        auto k = key("user256");
        softcsp::CmsSignParameters parameters;
        parameters.detached = true;
        // Only extra attributes are listed here. The encoder adds contentType and messageDigest
        // itself, which is why a message with nothing but a signingTime passed in parses with
        // errorCode 0.
        parameters.signedAttributes = std::move(attributes);
        parameters.cades = cades;
        std::vector<char> out;
        softcsp::CmsEncoder encoder(
            k->context(), k->keySpec(), k->certificate()->context(), parameters,
            [&](const char* data, std::size_t size) { out.insert(out.end(), data, data + size); });
        encoder.update("abc", 3, true);
        return out;
    }

    // Signs "abc" with openssl, detached unless the options say -nodetach. The options come after
    // the default -md, so that they can override it.
    std::vector<char> openssl(const std::string& options) {
        auto data = write("data", bytesOf("abc"));
        auto out = dir_.path() / "openssl.p7s";
        auto result = runShell("openssl cms -engine gost -sign -binary -md md_gost12_256 " + options +
                               " -in " + data.string() + " -outform DER -out " + out.string());
        EXPECT_EQ(result.exitCode, 0) << result.out;
        return readBinary(out);
    }

    // The leading space lets results be joined: two calls in a row give openssl two signers for
    // one message.
    std::string signer(const char* user) {
        return " -signer " + pkiPath(std::string(user) + ".pem") + " -inkey " +
               pkiPath(std::string(user) + ".key");
    }

    // Handles attached and detached messages alike. Content found in the message arrives through
    // the callback and is compared with `content`; if none arrived, `content` is fed in as the
    // detached content. A test of wrong content therefore needs a detached message, or it would
    // fail on the comparison here.
    CmsVerification verify(const std::vector<char>& message, const std::string& content = "abc",
                           ProviderPtr provider = nullptr, std::vector<CertPtr> extra = {}) {
        CmsParser parser(provider ? provider : provider_);
        parser.setExtraCertificates(std::move(extra));
        std::string delivered;
        parser.setContent([&](const char* data, std::size_t size) { delivered.append(data, size); });
        // Cutting after three bytes splits the outer header: in 30 82 hh ll the last length byte
        // comes with the second call. The parser has to keep its state across such a cut.
        parser.update(message.data(), 3, false);
        parser.update(message.data() + 3, message.size() - 3, true);
        auto bytes = bytesOf(content);
        if (delivered.empty()) {
            parser.updateContent(DataSource(bytes));
        } else {
            EXPECT_TRUE(delivered == content);
        }
        return parser.verifySigner();
    }
};

TEST_F(CmsParsers, OurMessagesRoundTrip) {
    // The size is 3145733 bytes, five more than three MiB, so the last block is a short one.
    const std::string content(3 * 1024 * 1024 + 5, 'c');  // more than one block of updateContent
    struct Case {
        const char* user;
        bool detached;
        std::uint32_t idMode;
        std::uint32_t format;
        // The expected kind follows from the signed attributes: 0 without any, 1 with attributes
        // but no signingCertificateV2, 2 with signingCertificateV2.
        std::uint32_t kind;
    } cases[] = {
        {"user256", true, 0, CmsBuilder::kFormatPlain, 0},
        {"user256", false, 1, CmsBuilder::kFormatSigningTime, 1},
        {"user512", true, 1, CmsBuilder::kFormatCades, 2},
        {"user512", false, 0, CmsBuilder::kFormatCades, 2},
        {"nousage", true, 1, CmsBuilder::kFormatSigningTime, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " format " + std::to_string(c.format));
        // The encoded signing time has whole seconds. A finer clock could read 12:00:00.7 here and
        // then seem later than a signing time of 12:00:00.
        auto before = boost::posix_time::second_clock::universal_time();
        auto result = verify(build(c.user, c.detached, c.idMode, c.format, content), content);
        EXPECT_TRUE(result.ok) << result.error.value_or("");
        ASSERT_EQ(result.signers.size(), 1u);
        const SignatureInfo& info = result.signers[0];
        EXPECT_EQ(info.kind, c.kind);
        ASSERT_TRUE(info.certificate);
        // No extra certificates were passed to verify(), so this one was found in the message
        // itself.
        EXPECT_EQ(info.certificate->der(), pkiFile(std::string(c.user) + ".cer"));
        EXPECT_EQ(info.signingTime.has_value(), c.format == CmsBuilder::kFormatSigningTime);
        if (info.signingTime) {
            EXPECT_GE(*info.signingTime, before);
        }
        EXPECT_EQ(info.errorCode, 0);
        EXPECT_EQ(info.certificateCheck.status, 1u);
        // The chain status stays unknown although result.ok is true: ok speaks for the signature,
        // not for trust in the certificate's chain.
        EXPECT_EQ(info.certificateCheck.chainStatus, CertValidationResult::kChainStatusUnknown);
    }
}

TEST_F(CmsParsers, OpensslMessagesWithBothSignatureOids) {
    struct Case {
        const char* user;
        const char* options;
        std::uint32_t kind;
    } cases[] = {{"user256", "", 1},
                 {"user256", "-noattr", 0},
                 {"user256", "-keyid", 1},
                 {"user256", "-cades", 2},
                 {"user256", "-nodetach -cades -keyid", 2},
                 {"user512", "-md md_gost12_512 -cades", 2},
                 {"user512", "-md md_gost12_512 -noattr -nodetach", 0}};
    for (const auto& c : cases) {
        bool big = std::string(c.user) == "user512";
        // Each option set is signed and verified twice, once as openssl writes it and once with
        // the other algorithm identifier, and the outcome must be the same.
        for (bool signatureOid : {false, true}) {
            SCOPED_TRACE(std::string(c.user) + " " + c.options +
                         (signatureOid ? " with the signature OID" : " with the key OID"));
            // A later -md wins over the fixture's md_gost12_256.
            auto message = openssl(signer(c.user) + " " + c.options);
            // The key OIDs 1.2.643.7.1.1.1.1 and .1.2 and the signature OIDs
            // 1.2.643.7.1.1.3.2 and .3.3 are all 8 bytes.
            if (signatureOid) {
                std::string bytes(message.begin(), message.end());
                std::string keyOid("\x06\x08\x2A\x85\x03\x07\x01\x01\x01\x01", 10);
                if (big) keyOid.back() = 2;
                // Certificates in the message carry the key OID as well, in their public key. The
                // signer's signature algorithm comes after them, so the last match is the one to
                // change.
                auto at = bytes.rfind(keyOid);
                ASSERT_NE(at, std::string::npos);
                // Bytes 8 and 9 of the match are the last two arcs: 1.1 becomes 3.2 for the
                // 256-bit key, and 1.2 becomes 3.3 for the 512-bit key. The signature does not
                // cover this field, so it stays valid.
                message[at + 8] = 3;
                message[at + 9] = big ? 3 : 2;
            }
            auto result = verify(message);
            EXPECT_TRUE(result.ok) << result.error.value_or("");
            ASSERT_EQ(result.signers.size(), 1u);
            EXPECT_EQ(result.signers[0].kind, c.kind);
            EXPECT_TRUE(result.signers[0].certificate);
        }
    }
    // Without a provider a signingCertificateV2 without issuerSerial falls back
    // to the signer's issuer and serial.
    CmsParser bare(nullptr);
    auto message = openssl(signer("user256") + " -cades");
    // Parsing alone has to find the certificate; neither content nor verifySigner() is needed for
    // that.
    bare.parse(DataSource(message));
    ASSERT_EQ(bare.signers().size(), 1u);
    EXPECT_TRUE(bare.signers()[0].certificate);
}

TEST_F(CmsParsers, MessageWithoutSignersFails) {
    // Signed data over "abc" with a GOST digest algorithm and an empty set of
    // SignerInfos: nothing is signed, though every signer present verifies.
    const std::string gost256("\x06\x08\x2A\x85\x03\x07\x01\x01\x02\x02", 10);
    const std::string data("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 11);
    const std::string signedData("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11);
    // The inner content is OCTET STRING 04 03 "abc", wrapped in A0 05 and placed after the 11-byte
    // OID, which gives a SEQUENCE of 18 bytes.
    const std::string content = der(0x30, data + der(0xA0, der(0x04, "abc")));
    // In order: version 1, the set with one digest algorithm, the content, and the empty signer
    // set 31 00. The NULL parameter is built with an explicit size because its second byte is zero
    // and would end a plain string literal.
    const std::string body = der(0x02, "\x01") + der(0x31, der(0x30, gost256 + std::string("\x05\x00", 2))) +
                             content + der(0x31, "");
    const auto message = bytesOf(der(0x30, signedData + der(0xA0, der(0x30, body))));

    // openssl refuses it too.
    auto peer = runShell("openssl cms -verify -noverify -binary -inform DER -in " +
                         write("nosigners.p7s", message).string() + " -out /dev/null");
    EXPECT_NE(peer.exitCode, 0) << peer.out;
    EXPECT_NE(peer.out.find("no signers"), std::string::npos) << peer.out;

    // The embedded "abc" matches the default content of verify(), so the lack of signers is the
    // one reason left for failure.
    const auto result = verify(message);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Сообщение не содержит ни одной подписи");
    EXPECT_TRUE(result.signers.empty());
}

TEST_F(CmsParsers, SignerCertificatesAndWrongContent) {
    // The last argument keeps the certificate out of the message, so the parser can get it only
    // from the caller.
    auto message = build("user256", true, 0, CmsBuilder::kFormatCades, "abc", false);
    auto missing = verify(message);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "Сертификат подписанта не найден");
    // The signer is still reported when its certificate is not found, with an empty certificate
    // pointer.
    ASSERT_EQ(missing.signers.size(), 1u);
    EXPECT_FALSE(missing.signers[0].certificate);

    auto user = createCapiCert(pkiFile("user256.cer"));
    auto other = createCapiCert(pkiFile("user512.cer"));
    // The wrong certificate comes first, so taking the first entry without comparing would fail.
    auto found = verify(message, "abc", nullptr, {other, user});
    EXPECT_TRUE(found.ok) << found.error.value_or("");
    EXPECT_EQ(found.signers[0].certificate, user);  // the caller's own entry
    // Mode 1 names the signer by key identifier and mode 0 by issuer and serial number; both have
    // to find the certificate among the extra ones.
    auto keyId =
        verify(build("user256", true, 1, CmsBuilder::kFormatPlain, "abc", false), "abc", nullptr, {user});
    EXPECT_TRUE(keyId.ok);
    auto plain =
        verify(build("user256", true, 0, CmsBuilder::kFormatPlain, "abc", false), "abc", nullptr, {user});
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(CmsParser::getCert({other, user}, {user->info().issuer.data(), user->info().issuer.size()},
                                 {user->serialNumber().data(), user->serialNumber().size()}),
              user);
    // Without a match getCert() returns an empty pointer and does not throw.
    EXPECT_FALSE(CmsParser::getCert({other}, {user->info().issuer.data(), user->info().issuer.size()},
                                    {user->serialNumber().data(), user->serialNumber().size()}));

    // With signed attributes the wrong content clashes with the messageDigest attribute; in the
    // plain format below it spoils the signature itself. Both report the same error.
    auto wrong = verify(build("user256", true, 0, CmsBuilder::kFormatSigningTime, "abc"), "abd");
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.error, "Подпись математически не верна");
    auto wrongPlain = verify(build("user256", true, 0, CmsBuilder::kFormatPlain, "abc"), "abd");
    EXPECT_EQ(wrongPlain.error, "Подпись математически не верна");
}

TEST_F(CmsParsers, SignedAttributeDiagnostics) {
    auto user = createCapiCert(pkiFile("user256.cer"));
    // An algorithm identifier without parameters. It has to name the same digest as the hashData()
    // call below, or rightHash would not be right.
    std::string gost256 = der(0x30, der(0x06, std::string("\x2A\x85\x03\x07\x01\x01\x02\x02", 8)));
    auto issuerSerialBytes = fromBase64(user->getEssIssuerSerialBase64());
    std::string issuerSerial(issuerSerialBytes.begin(), issuerSerialBytes.end());
    // Three nested SEQUENCEs: the attribute value, its list of certificate identifiers, and one
    // identifier. `id` holds the fields of that identifier: digest algorithm, hash and,
    // optionally, issuer and serial.
    auto certificateV2 = [&](const std::string& id) { return bytesOf(der(0x30, der(0x30, der(0x30, id)))); };
    auto hash = hashData(provider_, user->der(), "1.2.643.7.1.1.2.2");
    std::string rightHash(hash.begin(), hash.end());

    auto contentTypeMissing = openssl(signer("user256"));
    // Only the last arc changes, from 3 to 7, so the attribute is still well formed but is no
    // longer contentType.
    patchOid(contentTypeMissing, kContentTypeOid, '\x07');
    // Copied after the first patch, so one more patch leaves both attributes missing.
    auto bothMissing = contentTypeMissing;
    patchOid(bothMissing, kMessageDigestOid, '\x08');
    auto digestMissing = openssl(signer("user256"));
    patchOid(digestMissing, kMessageDigestOid, '\x08');

    struct Case {
        const char* name;
        std::vector<char> message;
        std::uint32_t kind;
        // 0 means no error, 1 an attribute with a malformed value, 2 a mandatory attribute that is
        // missing. A malformed signingCertificateV2 still counts as kind 2, and its signer is
        // still found by issuer and serial. A well-formed one with a foreign hash yields no
        // certificate but is no error.
        int errorCode;
        const char* errorText;
        bool certificate;
    } cases[] = {
        {"signingTime as GeneralizedTime",
         withAttributes({{softcsp::kOidSigningTime, {bytesOf(der(0x18, "20240102030405Z"))}}}), 1, 0, "",
         true},
        {"signingTime as INTEGER", withAttributes({{softcsp::kOidSigningTime, {bytesOf(der(0x02, "\x01"))}}}),
         1, 1, "Атрибут signingTime имеет неверный формат", true},
        {"signingCertificateV2 as INTEGER",
         withAttributes({{softcsp::kOidSigningCertificateV2, {bytesOf(der(0x02, "\x01"))}}}), 2, 1,
         "Атрибут signingCertificateV2 имеет неверный формат", true},
        // The hash names no certificate of the message, though the signer's
        // issuer and serial do.
        {"certHash of no certificate",
         withAttributes({{softcsp::kOidSigningCertificateV2,
                          {certificateV2(gost256 + der(0x04, std::string(32, 'h')))}}}),
         2, 0, "", false},
        // The issuer and serial are right, the hash is not.
        {"issuerSerial with a wrong hash",
         withAttributes({{softcsp::kOidSigningCertificateV2,
                          {certificateV2(gost256 + der(0x04, std::string(32, 'h')) + issuerSerial)}}}),
         2, 0, "", false},
        {"issuerSerial with the right hash",
         withAttributes({{softcsp::kOidSigningCertificateV2,
                          {certificateV2(gost256 + der(0x04, rightHash) + issuerSerial)}}}),
         2, 0, "", true},
        {"ours with CAdES", withAttributes({}, true), 2, 0, "", true},
        {"contentType missing", contentTypeMissing, 1, 2, "Отсутствует обязательный атрибут contentType",
         true},
        {"messageDigest missing", digestMissing, 1, 2, "Отсутствует обязательный атрибут messageDigest",
         true},
        {"both missing", bothMissing, 1, 2, "Отсутствуют обязательные атрибуты contentType и messageDigest",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CmsParser parser(provider_);
        // The attributes are judged while parsing, so the fields of the signer can be checked
        // before any content is given.
        parser.parse(DataSource(c.message));
        ASSERT_EQ(parser.signers().size(), 1u);
        const SignatureInfo& info = parser.signers()[0];
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.errorCode, c.errorCode);
        EXPECT_EQ(info.errorText, c.errorText);
        EXPECT_EQ(static_cast<bool>(info.certificate), c.certificate);
        if (c.errorCode) {
            // The content is the one that was signed, so the failure comes from the damaged signer
            // information and not from a digest mismatch.
            parser.updateContent("abc", 3, true);
            auto result = parser.verifySigner();
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.error, "Информация о подписанте (SignerInfo) повреждена");
        }
    }
    CmsParser parser(provider_);
    parser.parse(DataSource(cases[0].message));
    // The text 20240102030405Z has to come out as that UTC time, though the builder itself would
    // write UTCTime for this year.
    EXPECT_EQ(parser.signers()[0].signingTime, boost::posix_time::time_from_string("2024-01-02 03:04:05"));
}

TEST_F(CmsParsers, FirstOfTwoSignersDamagedAndReuse) {
    auto message = openssl(signer("user256") + signer("keyperiod"));
    // Only the first match is changed, so the second signer keeps its contentType.
    patchOid(message, kContentTypeOid, '\x07');
    CmsParser parser(provider_);
    parser.parse(DataSource(message));
    ASSERT_EQ(parser.signers().size(), 2u);
    // The error state belongs to each signer, but one damaged signer is enough to fail the whole
    // verification below.
    EXPECT_EQ(parser.signers()[0].errorCode, 2);
    EXPECT_EQ(parser.signers()[1].errorCode, 0);
    parser.updateContent("abc", 3, true);
    auto result = parser.verifySigner();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Информация о подписанте (SignerInfo) повреждена");
    EXPECT_EQ(result.signers.size(), 2u);
    // verifySigner() hands the signers over in its result and leaves the parser's own list empty.
    EXPECT_TRUE(parser.signers().empty());

    // close() also drops the certificates and readies the parser for another message.
    parser.close();
    EXPECT_TRUE(parser.certificates().empty());
    auto good = openssl(signer("user256") + signer("keyperiod"));
    parser.parse(DataSource(good));
    EXPECT_EQ(parser.certificates().size(), 2u);
    std::vector<char> none;
    // An empty source still delivers a last chunk of zero bytes, so the digest is finished and the
    // signature is checked against empty content.
    parser.updateContent(DataSource(none));
    EXPECT_EQ(parser.verifySigner().error, "Подпись математически не верна");  // the content was "abc"

    CmsParser broken(provider_);
    auto certificate = pkiFile("user256.cer");
    // A certificate is valid DER and begins with a SEQUENCE like a CMS message, so the parser has
    // to reject it by what is inside.
    EXPECT_THROW(broken.parse(DataSource(certificate)), Exception);
}

// A certificate the provider layer cannot read in the message's certificate
// set (an extension id with an arc beyond 64 bits, which OpenSSL takes): the
// parse fails with the layer's error, and the set it had read is released.
TEST_F(CmsParsers, UnreadableCertificateInTheSetFailsTheParse) {
    // The long arc is about 1e23, while 64 bits end near 1.8e19. openssl creates the certificate
    // all the same, and DER:0500 gives the extension a NULL as its value.
    const auto odd = dir_.path() / "odd.pem";
    auto made = runPeer(
        {"openssl", "req", "-engine", "gost", "-new", "-x509", "-days", "1", "-subj", "/CN=odd", "-key",
         pkiPath("root.key"), "-addext", "1.2.3.99999999999999999999999=DER:0500", "-out", odd.string()},
        {.mergeStderr = true});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    // -certfile puts the odd certificate beside the signer's. It signs nothing here, yet it makes
    // the whole parse fail.
    auto message = openssl(signer("user256") + " -nodetach -certfile " + odd.string());
    CmsParser parser(provider_);
    EXPECT_THAT([&] { parser.parse(DataSource(message)); },
                ThrowsError(cryptoCategory(), crypto_codes::kAsn1Corrupt));
}

}  // namespace
}  // namespace nuvex::orvo::crypto::cms_parser_test

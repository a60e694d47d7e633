/*
 * Runs the GOST digest and signature handlers through the XML Security library's algorithm mapper
 * and compares the results with the openssl command or with crypto::hashData. Input enters as a
 * transform chain that starts with plain bytes; a hash transform at its end pulls the data through
 * when it is read. The later tests go below the handlers, to the hash transform, to hashAllBytes
 * with its completion hook, and to the key wrapper built from certificate text. The openssl
 * comparisons need a shell, the gost engine and the test PKI files.
 */
#include "gost_handler.h"

#include "test_support.h"

#include "crypto/certificate.h"
#include "crypto/hash.h"
#include "crypto/private_key.h"
#include "softcsp/oids.h"
#include "testing/peer.h"
#include "utils/base64.h"
#include "xmldsig/gost_algorithms.h"
#include "xmldsig/xml_key.h"

#include <gtest/gtest.h>
#include <xsec/framework/XSECAlgorithmMapper.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/transformers/TXFMChain.hpp>
#include <xsec/transformers/TXFMSB.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nuvex::orvo::xmldsig {
namespace {

using orvo::testing::runShell;
using orvo::testing::shellQuote;
using softcsp::testing::pkiPath;

// A chain that starts with the given bytes.
std::unique_ptr<TXFMChain> bytesChain(const std::string& bytes) {
    // The chain takes ownership of the raw pointer and deletes it, so it must not be freed here.
    // No DOM document is involved, hence nullptr.
    auto* source = new TXFMSB(nullptr);
    safeBuffer buffer;
    buffer.sbMemcpyIn(bytes.data(), bytes.size());
    source->setInput(buffer, static_cast<unsigned int>(bytes.size()));
    return std::make_unique<TXFMChain>(source);
}

const XSECAlgorithmHandler& handlerFor(const XMLCh* uri) {
    const auto* handler = XSECPlatformUtils::g_algorithmMapper->mapURIToHandler(uri);
    if (handler == nullptr) throw std::runtime_error("no handler");
    return *handler;
}

class GostHandler : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so registration is repeated within one process and has
    // to tolerate that.
    void SetUp() override { XmlSecAlgorithmHandler::registerGostHandlers(); }
    xmldsig::testing::TestKeys keys_;
};

TEST_F(GostHandler, DigestsMatchTheOpensslCommand) {
    struct Case {
        const XMLCh* uri;
        const char* opensslName;
    } cases[] = {{kGost3411Uri, "md_gost94"},
                 {kGost34112012_256Uri, "md_gost12_256"},
                 {kGost34112012_512Uri, "md_gost12_512"}};
    const std::string data(10000, 'x');
    softcsp::testing::writeBinary(keys_.folder() / "data", {data.begin(), data.end()});
    for (const auto& c : cases) {
        auto chain = bytesChain(data);
        // The hash goes to the end of the chain, so the last transform read below yields the
        // digest and not the data.
        ASSERT_TRUE(handlerFor(c.uri).appendHashTxfm(chain.get(), c.uri));
        std::vector<char> value;
        readAllBytes(*chain->getLastTxfm(),
                     [&](const char* p, std::size_t n) { value.insert(value.end(), p, p + n); });
        auto out = runShell("openssl dgst -engine gost -" + std::string(c.opensslName) + " -r " +
                            shellQuote((keys_.folder() / "data").string()));
        ASSERT_EQ(out.exitCode, 0) << out.out;
        // The engine announces itself on a line of its own before the digest.
        EXPECT_NE(out.out.find(softcsp::testing::toHex(value) + " *"), std::string::npos) << c.opensslName;
    }
}

TEST_F(GostHandler, SignedValueChecksWithTheHandlerAndTheOpensslCommand) {
    for (const char* user : {"user256", "user512", "user2001"}) {
        SCOPED_TRACE(user);
        auto key = keys_.open(user);
        auto cert = key->certificate();
        // The key algorithm in the certificate selects the signature URI; at() throws for an
        // algorithm missing from the map.
        const auto& uris = GostAlgorithmUris().at(cert->info().publicKeyAlgorithm);
        const XMLCh* signatureUri = uris.signatureMethod.c_str();
        // The key is moved away here, which is why the certificate was fetched from it earlier.
        XmlPrivateKey privateKey(std::move(key));
        safeBuffer result;
        auto chain = bytesChain("<SignedInfo/>");
        unsigned length =
            handlerFor(signatureUri).signToSafeBuffer(chain.get(), signatureUri, &privateKey, 0, result);
        std::string text(result.rawCharBuffer(), length);
        // The returned length must equal the distance to the terminating NUL, because verification
        // below takes the text as a C string.
        EXPECT_EQ(text.size(), std::strlen(result.rawCharBuffer()));

        XmlPublicKey publicKey(cert);
        auto check = [&](const std::string& signature, const std::string& data) {
            // Reading uses up a chain, so each check builds a new one.
            auto c = bytesChain(data);
            return handlerFor(signatureUri)
                .verifyBase64Signature(c.get(), signatureUri, signature.c_str(), 0, &publicKey);
        };
        EXPECT_TRUE(check(text, "<SignedInfo/>"));
        // One extra space changes the signed bytes. The mismatch has to come back as false, not as
        // an exception.
        EXPECT_FALSE(check(text, "<SignedInfo />"));
        // Line breaks inside the Base64 text do not matter.
        std::string wrapped = text.substr(0, 20) + "\r\n" + text.substr(20, 30) + "\n" + text.substr(50);
        EXPECT_TRUE(check(wrapped, "<SignedInfo/>"));

        // The value as it stands verifies with OpenSSL over the digest.
        auto bytes = fromBase64(text);
        softcsp::testing::writeBinary(keys_.folder() / "sig", bytes);
        std::string data = "<SignedInfo/>";
        // pkeyutl verifies a ready digest rather than the message, so the data is hashed first,
        // with the algorithm the certificate names.
        softcsp::testing::writeBinary(
            keys_.folder() / "hash",
            crypto::hashData(keys_.provider(), data.data(), data.size(), cert->hashAlgorithmOid()));
        auto out = runShell("openssl pkeyutl -verify -engine gost -certin -inkey " +
                            shellQuote(pkiPath(std::string(user) + ".pem")) + " -in " +
                            shellQuote((keys_.folder() / "hash").string()) + " -sigfile " +
                            shellQuote((keys_.folder() / "sig").string()) + " 2>&1");
        EXPECT_EQ(out.exitCode, 0) << out.out;
    }
}

TEST_F(GostHandler, OnlyTheSixUrisHaveHandlers) {
    for (const XMLCh* uri : {kGost3411Uri, kGost34102001Uri, kGost34112012_256Uri, kGost34102012_256Uri,
                             kGost34112012_512Uri, kGost34102012_512Uri}) {
        EXPECT_NE(XSECPlatformUtils::g_algorithmMapper->mapURIToHandler(uri), nullptr);
    }
    // The library refuses a URI it has no handler for.
    EXPECT_THROW(XSECPlatformUtils::g_algorithmMapper->mapURIToHandler(kGost3411UrnUri), XSECException);
    EXPECT_THROW(XSECPlatformUtils::g_algorithmMapper->mapURIToHandler(kGost34102001UrnUri), XSECException);
    // A second registration changes nothing.
    const auto* before = XSECPlatformUtils::g_algorithmMapper->mapURIToHandler(kGost3411Uri);
    XmlSecAlgorithmHandler::registerGostHandlers();
    // The same pointer means the handler already in place was kept, not replaced by a new copy.
    EXPECT_EQ(XSECPlatformUtils::g_algorithmMapper->mapURIToHandler(kGost3411Uri), before);
}

TEST_F(GostHandler, HashValueReadInSmallChunks) {
    auto chain = bytesChain("abc");
    auto* hasher = new TransformerSignature(nullptr, XmlSecAlgorithmHandler::processProvider(),
                                            softcsp::oids::kGostR3411_2012_512);
    // The chain owns the transform from here on; hasher stays usable only while chain lives.
    chain->appendTxfm(hasher);
    std::vector<char> pieces;
    XMLByte buffer[7];
    unsigned n;
    int reads = 0;
    while ((n = hasher->readBytes(buffer, sizeof buffer)) != 0) {
        pieces.insert(pieces.end(), buffer, buffer + n);
        ++reads;
    }
    // Nine reads give 63 bytes and the tenth gives the last one. The eleventh returns 0 and ends
    // the loop uncounted, so the digest must be handed out once and not start over.
    EXPECT_EQ(reads, 10);  // 64 bytes in chunks of 7
    EXPECT_EQ(pieces, crypto::hashData(keys_.provider(), "abc", 3, softcsp::oids::kGostR3411_2012_512));
}

// Bytes handed out in pieces of a fixed size, as a canonicaliser hands
// them; throws once `failAt` bytes are out.
class PieceSource : public TXFMBase {
public:
    PieceSource(const std::string& bytes, unsigned piece, std::size_t failAt)
        : TXFMBase(nullptr), bytes_(bytes), piece_(piece), failAt_(failAt) {}
    void setInput(TXFMBase*) override {}
    ioType getInputType() const override { return NONE; }
    ioType getOutputType() const override { return BYTE_STREAM; }
    nodeType getNodeType() const override { return DOM_NODE_NONE; }
    unsigned int readBytes(XMLByte* const toFill, const unsigned int maxToFill) override {
        // Tested before a piece is handed out, so the throw comes on the call after the limit is
        // reached. With pieces of 4096 and a limit of 30720, eight reads bring 32768 bytes and the
        // ninth throws.
        if (offset_ >= failAt_) throw XSECException(XSECException::TransformInputOutputFail, "cut off");
        const auto n =
            static_cast<unsigned int>(std::min<std::size_t>({piece_, maxToFill, bytes_.size() - offset_}));
        std::memcpy(toFill, bytes_.data() + offset_, n);
        offset_ += n;
        return n;
    }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* getDocument() const override { return nullptr; }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* getFragmentNode() const override { return nullptr; }
    const XMLCh* getFragmentId() const override { return nullptr; }

    std::size_t readSoFar() const { return offset_; }

private:
    // Held by reference: the string passed in must outlive the source, and a temporary would
    // dangle.
    const std::string& bytes_;
    unsigned piece_;
    std::size_t failAt_;
    std::size_t offset_ = 0;
};

TEST_F(GostHandler, LargeInputsHashTheSameOnAThreadOfTheirOwn) {
    // Around the 64 KiB chunks, the first of which is hashed on the reading thread,
    // and well past them, in pieces that do not divide the chunks.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    // The i / 7 term keeps chunks different. i * 131 alone repeats every 256 bytes, so all 64 KiB
    // chunks would be equal and a swapped pair would go unnoticed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    const std::size_t kib = 1024;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, 64 * kib, 64 * kib + 1, 128 * kib, 320 * kib - 1, bytes.size()}) {
        const std::string input = bytes.substr(0, size);
        // A 64 KiB chunk is exactly 16 pieces of 4096, but 65 pieces of 1000 and 536 bytes more,
        // so its end falls inside a piece.
        for (const unsigned piece : {4096u, 1000u}) {
            // npos is never reached, so this source does not fail.
            PieceSource source(input, piece, std::string::npos);
            crypto::CapiHashBuilder builder(XmlSecAlgorithmHandler::processProvider(),
                                            softcsp::oids::kGostR3411_2012_256);
            // The hook runs once, with everything read.
            int hooked = 0;
            hashAllBytes(source, builder, [&] {
                ++hooked;
                EXPECT_EQ(source.readSoFar(), input.size());
            });
            EXPECT_EQ(hooked, 1);
            // The expected value comes from hashing the whole input in one call, so the result
            // must not depend on how it was cut up.
            EXPECT_EQ(builder.value(), crypto::hashData(keys_.provider(), input.data(), input.size(),
                                                        softcsp::oids::kGostR3411_2012_256))
                << size << " bytes in pieces of " << piece;
        }
    }
}

TEST_F(GostHandler, AReadFailingWhileTheHashRunsAsideIsThrownAndRunsNoHook) {
    const std::string bytes(2 * 1024 * 1024, 'x');
    // 30 KiB lies within the first 64 KiB chunk, 100 KiB in the second, and 1 MiB comes after
    // sixteen full chunks.
    for (const std::size_t failAt :
         {std::size_t{30 * 1024}, std::size_t{100 * 1024}, std::size_t{1024 * 1024}}) {
        PieceSource source(bytes, 4096, failAt);
        crypto::CapiHashBuilder builder(XmlSecAlgorithmHandler::processProvider(),
                                        softcsp::oids::kGostR3411_2012_256);
        bool hooked = false;
        // The reader's own exception type has to reach the caller. The hook stands for complete
        // input, so it must stay silent after a partial read.
        EXPECT_THROW(hashAllBytes(source, builder, [&hooked] { hooked = true; }), XSECException) << failAt;
        EXPECT_FALSE(hooked);
    }
}

TEST(XmlKeys, CloneIsRefusedAndCertificateTextMayBeWrapped) {
    xmldsig::testing::TestKeys keys;
    auto cert = keys.certificate("user256");
    // The text is broken into lines, and decoding it must still give back the same DER bytes.
    std::string base64 = toBase64Lines(cert->der().data(), cert->der().size());
    XmlPublicKey key(xmldsig::testing::w(base64));
    EXPECT_EQ(key.certificate()->der(), cert->der());
    EXPECT_THROW(key.clone(), std::logic_error);
    EXPECT_THROW(XmlPublicKey(u"not base64!"), std::system_error);
    // "AAAA" is valid Base64 for three zero bytes, so this one fails at parsing the certificate,
    // while the previous text fails at decoding. Both surface as std::system_error.
    EXPECT_THROW(XmlPublicKey(u"AAAA"), std::system_error);
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig

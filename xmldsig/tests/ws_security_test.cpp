/*
 * Tests signatures carried in a WS-Security header block, where the signer's certificate is a
 * separate token that ds:KeyInfo points to by Id. The fixture signs the SOAP body, puts the
 * returned block into the header and checks the signatures of a document one after another. Most
 * tests send the document through text between signing and checking, so that the check depends on
 * what was written and not on DOM nodes left by the signer. The cases cover the actor attribute,
 * token Ids, several signers and tokens that cannot be found.
 */
#include "test_support.h"

#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "testing/error_matchers.h"
#include "utils/exception.h"
#include "xmldsig/constants.h"
#include "xmldsig/error.h"
#include "xmldsig/xml_signature.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

using orvo::testing::ThrowsError;
using xmldsig::testing::parse;
using xmldsig::testing::serialize;

const char kWsu[] = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

// There is no white space between the tags on purpose: signInto takes the root's first child as
// the header, and an indent would make that child a text node. The body's wsu:Id "body" is what
// the "#body" reference of bodyParams resolves to.
std::string envelope(const std::string& soapNamespace) {
    return "<e:Envelope xmlns:e=\"" + soapNamespace + "\" xmlns:wsu=\"" + kWsu +
           "\"><e:Header/><e:Body wsu:Id=\"body\"><m:Call xmlns:m=\"urn:m\">x</m:Call></e:Body></e:Envelope>";
}

XmlSignatureParams bodyParams(const std::u16string& uri = u"#body") {
    XmlSignatureParams params;
    params.canonicalizationMethod = kExclusiveC14nUriW;
    XmlSignatureReference reference;
    reference.uri = uri;
    reference.transforms = {kExclusiveC14nUriW};
    params.references.push_back(reference);
    return params;
}

class WsSecurity : public ::testing::Test {
protected:
    // Signs the body into the header and returns the header block's text.
    std::string signInto(DOMDocument* document, const std::string& user, const std::string& actor,
                         const std::string& tokenId) {
        WsSecuritySignature signature(document);
        DOMElement* security = signature.sign(keys_.open(user), bodyParams(), actor, tokenId);
        // sign returns a finished block that still has to be placed. Adding it to the header
        // leaves the digest intact, because the reference covers the body alone.
        document->getDocumentElement()->getFirstChild()->appendChild(security);
        return serialize(security);
    }

    // The results stand in document order, which lets a test match index 0 to the block that was
    // added first. An exception from verify ends the loop and reaches the caller, and
    // MissingTokens relies on that.
    std::vector<XmlSignatureVerification> verifyAll(DOMDocument* document) {
        std::vector<XmlSignatureVerification> results;
        WsSecuritySignature signature(document);
        DOMNodeList* list = document->getElementsByTagNameNS(kDsigNamespace, u"Signature");
        for (XMLSize_t i = 0; i < list->getLength(); ++i)
            results.push_back(signature.verify(keys_.provider(), static_cast<DOMElement*>(list->item(i))));
        return results;
    }

    xmldsig::testing::TestKeys keys_;
};

TEST_F(WsSecurity, HeaderBlockAndActorBySoapVersion) {
    struct Case {
        const char* soap;
        const char* attribute;
    } cases[] = {{"http://schemas.xmlsoap.org/soap/envelope/", "soapenv:actor"},
                 {"http://www.w3.org/2003/05/soap-envelope", "soapenv:role"}};
    for (const auto& c : cases) {
        auto document = parse(envelope(c.soap));
        std::string text =
            signInto(document.get(), "user256", "http://smev.gosuslugi.ru/actors/smev", "token-1");
        // rfind with position 0 can match at index 0 only, so this is a test for a prefix: the
        // block must begin with exactly these declarations, the actor attribute and the token.
        EXPECT_EQ(text.rfind("<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
                             "oasis-200401-wss-wssecurity-secext-1.0.xsd\" xmlns:soapenv=\"" +
                                 std::string(c.soap) + "\" " + c.attribute +
                                 "=\"http://smev.gosuslugi.ru/actors/smev\"><wsse:BinarySecurityToken",
                             0),
                  0u)
            << text;
        // The caller's token Id is used unchanged, also in the reference.
        EXPECT_NE(text.find("wsu:Id=\"token-1\""), std::string::npos);
        EXPECT_NE(text.find("</wsse:BinarySecurityToken><ds:Signature"), std::string::npos);
        EXPECT_NE(text.find("<ds:KeyInfo><wsse:SecurityTokenReference><wsse:Reference URI=\"#token-1\" "
                            "ValueType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-"
                            "profile-1.0#X509v3\"/></wsse:SecurityTokenReference></ds:KeyInfo></ds:Signature>"
                            "</wsse:Security>"),
                  std::string::npos)
            << text;
        // Parsed anew from text, so the wsu:Id has to be found without any Id registration the
        // signing side may have left on its own nodes.
        auto again = parse(serialize(document.get()));
        auto results = verifyAll(again.get());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].valid);
        EXPECT_TRUE(results[0].references.at(0).valid);
    }
}

TEST_F(WsSecurity, ActorNeedsSoapAndGeneratedTokenIds) {
    auto plain = parse("<d:doc xmlns:d=\"urn:d\" xmlns:wsu=\"" + std::string(kWsu) + "\" wsu:Id=\"body\"/>");
    // No actor: no SOAP version check, any document can be signed.
    std::string text;
    {
        // The block is turned into text and not added to the document, so the second signature
        // below starts from a root without a header block.
        WsSecuritySignature signature(plain.get());
        DOMElement* security = signature.sign(keys_.open("user512"), bodyParams(), "", "");
        text = serialize(security);
    }
    EXPECT_EQ(text.find("actor"), std::string::npos);
    EXPECT_NE(text.find("wsu:Id=\"CertId-"), std::string::npos);
    WsSecuritySignature signature(plain.get());
    try {
        // With an actor given, the root's namespace decides between the actor and role attributes.
        // "urn:d" is neither SOAP version, so sign has to throw, and the message repeats that
        // namespace.
        signature.sign(keys_.open("user512"), bodyParams(), "someone", "");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), make_error_code(Error::SigningFailed));
        ASSERT_NE(specificErrorMessage(e), nullptr);
        EXPECT_EQ(*specificErrorMessage(e), "Ws Security error: SOAP version not supported urn:d");
    }
}

// Two signers share one header, each with its own token. If the check took the first token it met,
// results[1] would carry the certificate of user256 and not that of user2001.
TEST_F(WsSecurity, EachSignatureUsesTheTokenItNames) {
    auto document = parse(envelope("http://schemas.xmlsoap.org/soap/envelope/"));
    signInto(document.get(), "user256", "", "first");
    signInto(document.get(), "user2001", "http://example/actor", "second");
    auto again = parse(serialize(document.get()));
    auto results = verifyAll(again.get());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].valid);
    EXPECT_TRUE(results[1].valid);
    EXPECT_EQ(results[0].certificate->der(), keys_.certificate("user256")->der());
    EXPECT_EQ(results[1].certificate->der(), keys_.certificate("user2001")->der());
    // signerCertificates collects the certificates without a provider and in the same document
    // order as the signatures.
    WsSecuritySignature reader(again.get());
    auto certificates = reader.signerCertificates();
    ASSERT_EQ(certificates.size(), 2u);
    EXPECT_EQ(certificates[1]->der(), keys_.certificate("user2001")->der());
}

TEST_F(WsSecurity, MissingTokens) {
    auto document = parse(envelope("http://schemas.xmlsoap.org/soap/envelope/"));
    signInto(document.get(), "user256", "", "tok");
    const std::string text = serialize(document.get());
    // Each case is one replacement in the signed text. Renaming the token or emptying it needs a
    // further edit below, so that the text stays well-formed or loses the rest of the Base64.
    struct Case {
        const char* what;
        std::string from, to;
        const char* message;
    } cases[] = {
        {"token names another Id", "URI=\"#tok\"", "URI=\"#other\"", "failed to find BinarySecurityToken"},
        {"no token", "<wsse:BinarySecurityToken", "<wsse:BinarySecurityTokenX",
         "failed to find BinarySecurityToken"},
        {"empty token", "\">MII", "\"><!---->", "failed to find certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = text;
        auto at = changed.find(c.from);
        ASSERT_NE(at, std::string::npos);
        changed.replace(at, c.from.size(), c.to);
        // The replacement above renamed the start tag alone. The end tag must follow, or parse
        // would throw before the token is looked for.
        if (std::string(c.what) == "no token") {
            auto end = changed.find("</wsse:BinarySecurityToken>");
            changed.replace(end, std::string("</wsse:BinarySecurityToken>").size(),
                            "</wsse:BinarySecurityTokenX>");
        }
        if (std::string(c.what) == "empty token") {
            // The 7 is the length of "<!---->". Everything from behind that comment up to the end
            // tag is erased, which leaves a token element holding a comment and no text.
            auto begin = changed.find("<!---->") + 7;
            changed.erase(begin, changed.find("</wsse:BinarySecurityToken>") - begin);
        }
        auto bad = parse(changed);
        try {
            // A signer certificate that cannot be found is an exception and not a result with
            // valid set to false. FAIL below is reached when nothing was thrown.
            verifyAll(bad.get());
            FAIL();
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), make_error_code(Error::SignerCertificateNotFound));
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig

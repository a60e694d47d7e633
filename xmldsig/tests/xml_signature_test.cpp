/*
 * Tests signing and checking of whole XML messages with GOST keys, in the layouts that the Kind
 * values stand for. signed_ builds the parameters, signs, puts the signature where the layout
 * wants it and returns text; verifyText parses that text and checks it. Later tests edit the text
 * in between and expect either a failed result or an exception with a certain code. Two Python
 * scripts act as a second implementation, so that an error shared by signing and checking here
 * would still show.
 */
#include "xmldsig/xml_signature.h"

#include "canonical_bytes_form.h"
#include "smev_canonicalization.h"
#include "test_support.h"

#include "crypto/certificate.h"
#include "crypto/hash.h"
#include "crypto/private_key.h"
#include "softcsp/oids.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "testing/tree_paths.h"
#include "utils/base64.h"
#include "utils/exception.h"
#include "xml_document/document.h"
#include "xmldsig/constants.h"
#include "xmldsig/error.h"
#include "xmldsig/gost_algorithms.h"

#include <boost/exception/diagnostic_information.hpp>
#include <gtest/gtest.h>
#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <cstdlib>
#include <fstream>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

using orvo::testing::runShell;
using orvo::testing::shellQuote;
using orvo::testing::ThrowsError;
using softcsp::testing::pkiPath;
using xmldsig::testing::parse;
using xmldsig::testing::serialize;
using xmldsig::testing::u8;
using xmldsig::testing::w;

// The signed element holds line breaks, escaped characters and Cyrillic text, all of which have to
// come out of canonicalisation and a new parse unchanged. The empty
// CallerInformationSystemSignature stands beside the signed element, so filling it does not touch
// the signed data.
const char kSmev3Message[] =
    "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Header/><S:Body>"
    "<ns:SendRequest xmlns:ns=\"urn://x-artefacts-smev-gov-ru/services/message-exchange/types/1.1\">"
    "<ns:SenderProvidedRequestData Id=\"SIGNED_BY_CONSUMER\">\n"
    "  <ns:MessageID>db0486d0-3c08-11e5-95e2-d4c9eff07b77</ns:MessageID>\n"
    "  <x:Request xmlns:x=\"urn:test:request\" kind=\"a&amp;b\">Данные &lt;1&gt; запроса</x:Request>\n"
    "</ns:SenderProvidedRequestData><ns:CallerInformationSystemSignature/></ns:SendRequest></S:Body>"
    "</S:Envelope>";

// The header must stay the first child of the root, without white space before it, because signed_
// finds it through getFirstChild.
const char kSoap11Message[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
    "<soap:Header/><soap:Body wsu:Id=\"body\"><m:Request "
    "xmlns:m=\"urn:rev\"><m:Value>42</m:Value></m:Request>"
    "</soap:Body></soap:Envelope>";

const char kPlainDocument[] =
    "<doc xmlns=\"urn:plain\"><item n=\"1\">one</item><item n=\"2\">two</item></doc>";

enum class Kind { Smev3, Smev3Xades, Smev3XadesV2, Smev2, Enveloped };

// The parameters match the document that signed_ takes for the same kind: the URI of each case
// names an Id present there, and the empty URI stands for the whole document.
XmlSignatureParams paramsFor(Kind kind) {
    XmlSignatureParams params;
    params.canonicalizationMethod = kExclusiveC14nUriW;
    XmlSignatureReference reference;
    auto transforms = [](const std::vector<std::string>& list) {
        std::vector<std::u16string> out;
        for (const auto& t : list) out.push_back(w(t));
        return out;
    };
    switch (kind) {
        case Kind::Smev3:
        case Kind::Smev3Xades:
        case Kind::Smev3XadesV2:
            reference.uri = u"#SIGNED_BY_CONSUMER";
            reference.transforms = transforms(smevTransforms());
            // Mode 0 writes no XAdES block and mode 1 writes one. IdsAndTransformLists uses mode
            // 2, which yields a signature Id without a block.
            params.xadesMode = kind == Kind::Smev3 ? 0 : 1;
            params.signingCertificateV2 = kind == Kind::Smev3XadesV2;
            break;
        case Kind::Smev2:
            reference.uri = u"#body";
            reference.transforms = transforms(exclusiveC14nTransforms());
            break;
        case Kind::Enveloped:
            reference.uri = u"";
            reference.transforms = transforms(envelopedTransforms());
            break;
    }
    params.references.push_back(reference);
    return params;
}

class XmlSignatures : public ::testing::Test {
protected:
    // Signs a fresh document of the kind (or `text`, laid out as the kind's
    // own document) and returns its text.
    std::string signed_(Kind kind, const std::string& user, const std::string& text = {}) {
        // A text passed in has to keep the landmarks of its kind, such as the Id that is
        // referenced and the element that takes the signature, since the steps below look them up
        // without a check.
        auto document = parse(!text.empty()             ? text.c_str()
                              : kind == Kind::Smev2     ? kSoap11Message
                              : kind == Kind::Enveloped ? kPlainDocument
                                                        : kSmev3Message);
        auto params = paramsFor(kind);
        if (kind == Kind::Smev2) {
            WsSecuritySignature signature(document.get());
            DOMElement* header = signature.sign(keys_.open(user), params, "", "");
            document->getDocumentElement()->getFirstChild()->appendChild(header);
        } else {
            XmlSignature signature(document.get());
            DOMElement* element = signature.sign(keys_.open(user), params);
            if (kind == Kind::Enveloped) {
                // The signature ends up inside the very data it covers. This works because the
                // enveloped transform leaves the signature out when the digest is checked.
                document->getDocumentElement()->appendChild(element);
            } else {
                document
                    ->getElementsByTagNameNS(
                        u"urn://x-artefacts-smev-gov-ru/services/message-exchange/types/1.1",
                        u"CallerInformationSystemSignature")
                    ->item(0)
                    ->appendChild(element);
            }
        }
        return serialize(document.get());
    }

    // Signature is XmlSignature or WsSecuritySignature. The two differ in where they look for the
    // signer's certificate, so a header block has to be checked with the second.
    template <class Signature>
    std::vector<XmlSignatureVerification> verifyAll(DOMDocument* document) {
        std::vector<XmlSignatureVerification> results;
        Signature signature(document);
        DOMNodeList* list = document->getElementsByTagNameNS(kDsigNamespace, u"Signature");
        for (XMLSize_t i = 0; i < list->getLength(); ++i)
            results.push_back(signature.verify(keys_.provider(), static_cast<DOMElement*>(list->item(i))));
        return results;
    }

    // The kind matters here just for choosing the class that checks; any signature with its
    // certificate in ds:KeyInfo can be passed as Enveloped. The text must hold exactly one
    // signature.
    XmlSignatureVerification verifyText(const std::string& text, Kind kind) {
        auto document = parse(text);
        const std::string before = serialize(document.get());
        auto results = kind == Kind::Smev2 ? verifyAll<WsSecuritySignature>(document.get())
                                           : verifyAll<XmlSignature>(document.get());
        EXPECT_EQ(results.size(), 1u);
        // Checking leaves the document as it was.
        EXPECT_EQ(serialize(document.get()), before);
        // The document is released on return, so the element pointers within the references dangle
        // for the caller. A test that needs them calls verify itself and keeps the document, as
        // EachReferenceNamesTheElementItCovered does. at throws if there was no signature.
        return std::move(results.at(0));
    }

    void independentCheck(const std::string& text, const std::string& user) {
        auto file = keys_.folder() / "signed.xml";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the script opens it.
        std::ofstream(file, std::ios::binary) << text;
        const std::string script =
            nuvex::orvo::testing::sourcePath("xmldsig/tests/independent_check.py").string();
        // Error output is merged into the normal output so that a failure shows the script's own
        // message. Exit code 0 is the only sign of success.
        auto out = runShell("/usr/bin/python3 " + shellQuote(script) + " " + shellQuote(file.string()) + " " +
                            shellQuote(pkiPath(user + ".pem")) + " " + shellQuote(keys_.folder().string()) +
                            " 2>&1");
        EXPECT_EQ(out.exitCode, 0) << out.out << "\n" << text;
    }

    xmldsig::testing::TestKeys keys_;
};

// Fifteen runs, three keys by five layouts. The XAdES kinds have two references, one for the data
// and one for the signed properties, and they alone report a signing time.
TEST_F(XmlSignatures, RoundTripsOfEachKindAndKey) {
    struct Case {
        Kind kind;
        bool xades;
        std::size_t references;
    } cases[] = {{Kind::Smev3, false, 1},
                 {Kind::Smev3Xades, true, 2},
                 {Kind::Smev3XadesV2, true, 2},
                 {Kind::Smev2, false, 1},
                 {Kind::Enveloped, false, 1}};
    for (const char* user : {"user2001", "user256", "user512"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(user) + " kind " + std::to_string(static_cast<int>(c.kind)));
            const std::string text = signed_(c.kind, user);
            auto result = verifyText(text, c.kind);
            EXPECT_TRUE(result.valid) << result.errorText.value_or("") << "\n" << text;
            EXPECT_FALSE(result.errorText.has_value());
            ASSERT_EQ(result.references.size(), c.references);
            for (const auto& reference : result.references) EXPECT_TRUE(reference.valid) << *reference.uri;
            EXPECT_EQ(result.xades, c.xades);
            EXPECT_EQ(result.signingTime.has_value(), c.xades);
            ASSERT_TRUE(result.certificate);
            EXPECT_EQ(result.certificate->der(), keys_.certificate(user)->der());
            independentCheck(text, user);
        }
    }
}

// Digests of large inputs are hashed beside the canonicaliser that produces
// them: the values are those of the canonical bytes' SMEV form hashed at
// once, whether the element's own form stands for it or not. A comment
// before white space makes the two forms differ (the white space joins the
// text before it once the comment is gone), and so does a CDATA section.
TEST_F(XmlSignatures, LargeReferencesDigestTheirWholeForm) {
    struct Case {
        const char* name;
        const char* text;  // of every record
    } cases[] = {{"plain", " запись &amp; "},
                 {"comment before white space", " запись<!-- c --> "},
                 {"CDATA section", " <![CDATA[a < b]]> "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string records;
        // The size is tested before each record is added, so the loop ends at the first total of
        // 716,800 bytes or more and the last record may go past it.
        for (int i = 0; records.size() < 700 * 1024; ++i)
            records += "<r:Record xmlns:r=\"urn:records\" n=\"" + std::to_string(i) + "\"><r:Name>" +
                       std::to_string(i) + c.text + "</r:Name></r:Record>\n";
        std::string message = kSmev3Message;
        // Inserted before the end tag of the signed element, which makes the records part of the
        // digest.
        message.insert(message.find("</ns:SenderProvidedRequestData>"), records);
        const std::string text = signed_(Kind::Smev3, "user256", message);
        auto result = verifyText(text, Kind::Smev3);
        EXPECT_TRUE(result.valid) << result.errorText.value_or("");
        ASSERT_EQ(result.references.size(), 1u);
        EXPECT_TRUE(result.references[0].valid);

        // Exclusive canonicalisation, then the SMEV transform of its bytes.
        auto document = parse(message.c_str());
        auto* data = static_cast<DOMElement*>(
            document
                ->getElementsByTagNameNS(u"urn://x-artefacts-smev-gov-ru/services/message-exchange/types/1.1",
                                         u"SenderProvidedRequestData")
                ->item(0));
        // Computed from the unsigned message. The signature goes into a neighbouring element, so
        // the signed element has the same content in both documents.
        const std::string form = xmldsig::testing::smevFormOfCanonicalBytes(document.get(), data);
        ASSERT_GT(form.size(), 700u * 1024);
        // Only the plain records' own form is the form of their bytes.
        EXPECT_EQ(form == SmevCanonicalization(document.get(), data).readAll(),
                  std::string(c.name) == "plain");

        auto signedDocument = parse(text.c_str());
        // This kind has a single reference, so the first ds:DigestValue is the one of the data.
        const std::string digest =
            xml::toUtf8(signedDocument->getElementsByTagNameNS(kDsigNamespace, u"DigestValue")
                            ->item(0)
                            ->getTextContent());
        EXPECT_EQ(fromBase64(digest), crypto::hashData(keys_.provider(), form.data(), form.size(),
                                                       softcsp::oids::kGostR3411_2012_256));
    }
    {
        // Checked outside as well: the enveloped digest is recomputed there.
        std::string records;
        for (int i = 0; records.size() < 700 * 1024; ++i)
            records += "<item n=\"" + std::to_string(i) + "\">запись " + std::to_string(i) + "</item>\n";
        std::string plain = kPlainDocument;
        plain.insert(plain.find("</doc>"), records);
        const std::string text = signed_(Kind::Enveloped, "user256", plain);
        auto result = verifyText(text, Kind::Enveloped);
        EXPECT_TRUE(result.valid) << result.errorText.value_or("");
        independentCheck(text, "user256");
    }
}

// Content without a namespace under a namespaced or undeclared default, as
// SOAP bodies of the state exchanges carry it: signed here and checked
// outside, signed outside and checked here.
TEST_F(XmlSignatures, UnqualifiedContentChecksBothWays) {
    // Each document switches the default namespace off with xmlns="", at the root or further down.
    // Canonicalisation has to write that declaration exactly where an outer default was in force,
    // and two implementations that disagree on it get different digests.
    const char* const documents[] = {
        "<r xmlns=\"urn:x\"><a xmlns=\"\"><c/></a><b>t</b></r>",
        "<a xmlns=\"\"><c/><d xmlns=\"urn:d\"><e xmlns=\"\"/></d></a>",
        "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns=\"urn:outer\"><S:Body>"
        "<Request xmlns=\"\" kind=\"1\"><Value>42</Value><v:Value xmlns:v=\"urn:v\" xmlns=\"urn:outer\">"
        "<Inner xmlns=\"\"/></v:Value></Request></S:Body></S:Envelope>",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        auto document = parse(text);
        XmlSignature signer(document.get());
        DOMElement* element = signer.sign(keys_.open("user256"), paramsFor(Kind::Enveloped));
        document->getDocumentElement()->appendChild(element);
        const std::string signedText = serialize(document.get());
        auto result = verifyText(signedText, Kind::Enveloped);
        EXPECT_TRUE(result.valid) << signedText;
        independentCheck(signedText, "user256");

        // Now the other direction: the unsigned text goes to the script, which signs it with the
        // same user's certificate and key.
        const auto in = keys_.folder() / "unsigned.xml";
        const auto out = keys_.folder() / "outside.xml";
        std::ofstream(in, std::ios::binary) << text;
        const std::string script =
            nuvex::orvo::testing::sourcePath("xmldsig/tests/independent_sign.py").string();
        // The arguments are passed as a list and not as one shell command, so they need no quoting
        // here.
        auto signing =
            orvo::testing::runPeer({"/usr/bin/python3", script, in.string(), out.string(),
                                    pkiPath("user256.pem"), pkiPath("user256.key"), keys_.folder().string()},
                                   {.mergeStderr = true});
        ASSERT_EQ(signing.exitCode, 0) << signing.out;
        // Read in binary, so that the bytes the script wrote reach the parser without any
        // translation of line ends.
        std::ifstream file(out, std::ios::binary);
        const std::string outside((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        auto checked = verifyText(outside, Kind::Enveloped);
        EXPECT_TRUE(checked.valid) << checked.errorText.value_or("") << "\n" << outside;
        ASSERT_EQ(checked.references.size(), 1u);
        EXPECT_TRUE(checked.references[0].valid) << outside;
    }
}

TEST_F(XmlSignatures, SignedInfoNamesTheKeysAlgorithms) {
    const std::string text = signed_(Kind::Smev3Xades, "user256");
    // These are comparisons of exact text. Attribute order and prefixes count, so a change in how
    // the signature is written shows up here even if it still checks.
    EXPECT_NE(
        text.find("<ds:SignatureMethod Algorithm=\"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34102012-"
                  "gostr34112012-256\"/>"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            "<ds:DigestMethod Algorithm=\"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34112012-256\"/>"),
        std::string::npos);
    EXPECT_NE(text.find("<ds:Reference URI=\"#SIGNED_BY_CONSUMER\"><ds:Transforms><ds:Transform "
                        "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/><ds:Transform "
                        "Algorithm=\"urn://smev-gov-ru/xmldsig/transform\"/></ds:Transforms>"),
              std::string::npos)
        << text;
    // The XAdES reference comes last and carries the SMEV transform too.
    EXPECT_NE(text.find("Type=\"http://uri.etsi.org/01903#SignedProperties\" URI=\"#SignedPropertiesId-"),
              std::string::npos);
    EXPECT_NE(text.find("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"SignId-"),
              std::string::npos);
    auto order = [&](const char* a, const char* b) { return text.find(a) < text.find(b); };
    EXPECT_TRUE(order("<ds:SignatureValue>", "<ds:KeyInfo>"));
    EXPECT_TRUE(order("<ds:KeyInfo>", "<ds:Object>"));
}

TEST_F(XmlSignatures, TamperedDataSignatureAndCertificate) {
    const std::string text = signed_(Kind::Smev3Xades, "user512");
    // Changed data: that reference fails, the signature value still holds.
    {
        std::string changed = text;
        // The first occurrence lies inside the signed element. One letter is changed, and
        // ds:SignedInfo with its recorded digest stays as it was.
        changed.replace(changed.find("Данные"), std::string("Данные").size(), "Денные");
        auto result = verifyText(changed, Kind::Smev3Xades);
        // valid speaks of the value over ds:SignedInfo alone. A caller who wants to know whether
        // the data is intact has to look at valid of every reference as well.
        EXPECT_TRUE(result.valid);
        EXPECT_FALSE(result.references.at(0).valid);
        EXPECT_TRUE(result.references.at(1).valid);
    }
    // A changed signature value.
    {
        std::string changed = text;
        auto at = changed.find("<ds:SignatureValue>") + std::string("<ds:SignatureValue>").size();
        // Whatever the first character is, it becomes a different one that is still legal Base64,
        // so the failure comes from the value and not from decoding.
        changed[at] = changed[at] == 'A' ? 'B' : 'A';
        auto result = verifyText(changed, Kind::Smev3Xades);
        EXPECT_FALSE(result.valid);
        ASSERT_TRUE(result.errorText.has_value());
        EXPECT_NE(result.errorText->find("Validation of <SignedInfo> failed"), std::string::npos)
            << *result.errorText;
    }
    // Another certificate in ds:KeyInfo of a plain signature: the value does
    // not check with its key.
    {
        // The plain kind carries no XAdES block, hence no digest of the certificate that the swap
        // could contradict. What remains is a key that does not fit the value.
        std::string plain = signed_(Kind::Smev3, "user512");
        auto begin = plain.find("<ds:X509Certificate>") + std::string("<ds:X509Certificate>").size();
        auto end = plain.find("</ds:X509Certificate>");
        plain.replace(begin, end - begin, toBase64(keys_.certificate("user256")->der()));
        auto result = verifyText(plain, Kind::Smev3);
        EXPECT_FALSE(result.valid);
    }
    // Without ds:KeyInfo there is no signer certificate.
    {
        std::string plain = signed_(Kind::Smev3, "user256");
        auto begin = plain.find("<ds:KeyInfo>");
        auto end = plain.find("</ds:KeyInfo>") + std::string("</ds:KeyInfo>").size();
        // ds:KeyInfo is not covered by the signature, so cutting it out leaves the value intact.
        // The check ends in an exception because there is no key to begin with.
        plain.erase(begin, end - begin);
        auto document = parse(plain);
        EXPECT_THAT([&] { verifyAll<XmlSignature>(document.get()); },
                    ThrowsError(errorCategory(), Error::SignerCertificateNotFound));
    }
}

TEST_F(XmlSignatures, KeyOfAnUnknownAlgorithmSignsNothing) {
    auto document = parse(kPlainDocument);
    auto params = paramsFor(Kind::Enveloped);
    // The table has one entry, for the key algorithm 1.2.643.2.2.19, and the key of user256 has
    // another. The parameters hold a pointer to the table, so it must outlive the call of sign.
    AlgorithmTable only2001{{"1.2.643.2.2.19", GostAlgorithmUris().at("1.2.643.2.2.19")}};
    params.algorithms = &only2001;
    XmlSignature signature(document.get());
    EXPECT_THAT([&] { signature.sign(keys_.open("user256"), params); },
                ThrowsError(errorCategory(), Error::UnsupportedSignatureAlgorithm));
    // Starting over drops the pointer to the reduced table, so the transform is the sole reason
    // for the second refusal.
    params = paramsFor(Kind::Enveloped);
    params.references[0].transforms.push_back(u"http://www.w3.org/TR/1999/REC-xslt-19991116");
    XmlSignature other(document.get());
    EXPECT_THAT([&] { other.sign(keys_.open("user256"), params); },
                ThrowsError(errorCategory(), Error::UnsupportedTransform));
}

// Three references to the whole document share one signature: one with an Id, a type and a
// repeated transform, one with a filter that has no expressions, and one without transforms.
TEST_F(XmlSignatures, IdsAndTransformLists) {
    auto document = parse(kPlainDocument);
    XmlSignatureParams params = paramsFor(Kind::Enveloped);
    params.xadesMode = 2;
    params.references[0].id = u"ref-1";
    params.references[0].type = u"urn:type";
    // Applied exactly in the given order, duplicates included.
    params.references[0].transforms.push_back(kExclusiveC14nUriW);
    XmlSignatureReference second;
    second.uri = u"";
    second.transforms = {u"http://www.w3.org/2000/09/xmldsig#enveloped-signature",
                         u"http://www.w3.org/2002/06/xmldsig-filter2", kExclusiveC14nUriW};
    params.references.push_back(second);
    // An empty transform list must leave out the ds:Transforms element altogether; the text check
    // below expects ds:DigestMethod directly behind the reference's start tag.
    XmlSignatureReference bare;
    bare.uri = u"";
    params.references.push_back(bare);
    XmlSignature signature(document.get());
    document->getDocumentElement()->appendChild(signature.sign(keys_.open("user256"), params));
    const std::string text = serialize(document.get());
    EXPECT_NE(text.find("Id=\"SignId-"), std::string::npos);
    EXPECT_EQ(text.find("<ds:Object>"), std::string::npos);
    EXPECT_NE(text.find("<ds:Reference Id=\"ref-1\" Type=\"urn:type\" URI=\"\"><ds:Transforms><ds:Transform "
                        "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/><ds:Transform "
                        "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/><ds:Transform "
                        "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<ds:Transform Algorithm=\"http://www.w3.org/2002/06/xmldsig-filter2\"/>"),
              std::string::npos);
    EXPECT_NE(text.find("<ds:Reference URI=\"\"><ds:DigestMethod"), std::string::npos);
    auto result = verifyText(text, Kind::Enveloped);
    // The signature value holds even though one reference fails, since the digests recorded in
    // ds:SignedInfo are unchanged.
    EXPECT_TRUE(result.valid);
    ASSERT_EQ(result.references.size(), 3u);
    EXPECT_TRUE(result.references[0].valid);
    EXPECT_TRUE(result.references[1].valid);
    // Without transforms the signature itself is part of the data.
    EXPECT_FALSE(result.references[2].valid);
}

TEST_F(XmlSignatures, HostileSignaturesAreRefused) {
    const std::string text = signed_(Kind::Enveloped, "user256");
    // Every edit falls inside ds:SignedInfo and so spoils the signature value too. The test still
    // wants an exception with its own code, not a mere valid of false. The digest case ends its
    // search text with a quote and starts at "algorithms:gostr3411", so it hits ds:DigestMethod
    // and not the name in ds:SignatureMethod.
    struct Case {
        const char* what;
        std::string from, to;
        Error code;
    } cases[] = {
        {"file reference", "URI=\"\"", "URI=\"file:///etc/passwd\"", Error::VerificationFailed},
        {"http reference", "URI=\"\"", "URI=\"http://127.0.0.1:9/x\"", Error::VerificationFailed},
        {"XSLT transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature",
         "http://www.w3.org/TR/1999/REC-xslt-19991116", Error::UnsupportedTransform},
        {"XPath transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature",
         "http://www.w3.org/TR/1999/REC-xpath-19991116", Error::UnsupportedTransform},
        {"unknown digest", "urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34112012-256\"",
         "urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr3411\"", Error::VerificationFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = text;
        auto at = changed.find(c.from);
        ASSERT_NE(at, std::string::npos);
        changed.replace(at, c.from.size(), c.to);
        auto document = parse(changed);
        EXPECT_THAT([&] { verifyAll<XmlSignature>(document.get()); }, ThrowsError(errorCategory(), c.code));
        // True for the two cases that replaced the empty URI. They are run a second time to read
        // the message, because the matcher above compares the code alone.
        if (changed.find("URI=\"\"") == std::string::npos) {
            // Refused before anything is fetched.
            try {
                verifyAll<XmlSignature>(document.get());
            } catch (const Exception& e) {
                ASSERT_NE(specificErrorMessage(e), nullptr);
                EXPECT_NE(specificErrorMessage(e)->find("Only same-document references are followed"),
                          std::string::npos)
                    << *specificErrorMessage(e);
            }
        }
    }
}

TEST_F(XmlSignatures, SignerCertificatesOfEverySignature) {
    auto document = parse(signed_(Kind::Smev3, "user2001"));
    auto params = paramsFor(Kind::Smev3);
    XmlSignature second(document.get());
    // The second signature goes to the end of the root, behind the body that holds the first.
    // Document order therefore gives user2001 and then user512.
    document->getDocumentElement()->appendChild(second.sign(keys_.open("user512"), params));
    XmlSignature reader(document.get());
    auto certificates = reader.signerCertificates();
    ASSERT_EQ(certificates.size(), 2u);
    EXPECT_EQ(certificates[0]->der(), keys_.certificate("user2001")->der());
    EXPECT_EQ(certificates[1]->der(), keys_.certificate("user512")->der());
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig

namespace nuvex::orvo::xmldsig {
namespace {

TEST_F(XmlSignatures, Base64OfAnElementDigestsTheDecodedBytes) {
    // The Base64 is split by a line break and by a child element. The transform takes the text of
    // the whole subtree: "SGVs", "bG8g", "d29y" and "bGQ=" join up and decode to "Hello world".
    auto document = parse("<d xmlns=\"urn:d\"><bin Id=\"b\">SGVs\nbG8g<i>d29y</i>bGQ=</bin></d>");
    XmlSignatureParams params;
    params.canonicalizationMethod = kExclusiveC14nUriW;
    XmlSignatureReference reference;
    reference.uri = u"#b";
    reference.transforms = {u"http://www.w3.org/2000/09/xmldsig#base64"};
    params.references.push_back(reference);
    XmlSignature signature(document.get());
    document->getDocumentElement()->appendChild(signature.sign(keys_.open("user256"), params));
    const std::string text = serialize(document.get());
    const std::string hello = "Hello world";
    const std::string digest = toBase64(
        crypto::hashData(keys_.provider(), hello.data(), hello.size(), softcsp::oids::kGostR3411_2012_256));
    EXPECT_NE(text.find("<ds:DigestValue>" + digest + "</ds:DigestValue>"), std::string::npos) << text;
    // Enveloped picks XmlSignature here; the reference itself goes to "#b" and uses no enveloped
    // transform.
    auto result = verifyText(text, Kind::Enveloped);
    EXPECT_TRUE(result.valid);
    EXPECT_TRUE(result.references.at(0).valid);
    std::string changed = text;
    // One character in another case changes one decoded byte: "d29y" is "wor", while "d29Y" is
    // "woX". The content is still legal Base64, so the reference fails on its digest.
    changed.replace(changed.find("d29y"), 4, "d29Y");
    EXPECT_FALSE(verifyText(changed, Kind::Enveloped).references.at(0).valid);
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig

namespace nuvex::orvo::xmldsig {
namespace {

// Bytes that a Base64 transform hands to a canonicalisation are parsed with
// the document layer's bounds: a hostile document inside the Base64 fails
// the reference instead of expanding its entities.
TEST_F(XmlSignatures, Base64ThenCanonicalisationParsesWithinTheBounds) {
    const std::string inner = "<x xmlns=\"urn:x\" a=\"1\"><y/></x>";
    auto document = parse("<d xmlns=\"urn:d\"><bin Id=\"b\">" + toBase64(inner) + "</bin></d>");
    XmlSignatureParams params;
    params.canonicalizationMethod = kExclusiveC14nUriW;
    XmlSignatureReference reference;
    reference.uri = u"#b";
    reference.transforms = {u"http://www.w3.org/2000/09/xmldsig#base64", kExclusiveC14nUriW};
    params.references.push_back(reference);
    XmlSignature signature(document.get());
    document->getDocumentElement()->appendChild(signature.sign(keys_.open("user256"), params));
    const std::string text = serialize(document.get());
    // Canonical XML writes an empty element as a pair of tags, so <y/> becomes <y></y>. A digest
    // of the decoded bytes as they stand would be a different one.
    const std::string canonical = "<x xmlns=\"urn:x\" a=\"1\"><y></y></x>";
    const std::string digest = toBase64(crypto::hashData(keys_.provider(), canonical.data(), canonical.size(),
                                                         softcsp::oids::kGostR3411_2012_256));
    EXPECT_NE(text.find("<ds:DigestValue>" + digest + "</ds:DigestValue>"), std::string::npos) << text;
    EXPECT_TRUE(verifyText(text, Kind::Enveloped).valid);

    std::string refs;
    // Two thousand references to an entity of 20,000 characters would expand to 40,000,000
    // characters from a document of about 26,000.
    for (int i = 0; i < 2000; ++i) refs += "&e;";
    const std::string bomb =
        "<!DOCTYPE r [<!ENTITY e \"" + std::string(20000, 'x') + "\">]><r>" + refs + "</r>";
    std::string hostile = text;
    // Just the content of the signed element is exchanged. ds:SignedInfo and its value stay valid,
    // which is needed for the check to get as far as running the transforms.
    hostile.replace(hostile.find(toBase64(inner)), toBase64(inner).size(), toBase64(bomb));
    try {
        verifyText(hostile, Kind::Enveloped);
        // This failure does not end the test, so the case of depth below runs as well.
        ADD_FAILURE() << "checked";
    } catch (const Exception& e) {
        EXPECT_THAT(boost::diagnostic_information(e), ::testing::HasSubstr("entity references expand"));
    }

    // Without a document type the bytes are streamed, within the same
    // bound on depth.
    std::string deep;
    // The loop includes the limit itself and thus writes one level more than allowed: a limit of 3
    // would give four nested elements.
    for (std::size_t i = 0; i <= xml::maxElementDepth(); ++i) deep += "<a>";
    for (std::size_t i = 0; i <= xml::maxElementDepth(); ++i) deep += "</a>";
    hostile = text;
    // Starts again from the signed text, because the earlier replacement took away the Base64 that
    // is searched for.
    hostile.replace(hostile.find(toBase64(inner)), toBase64(inner).size(), toBase64(deep));
    try {
        verifyText(hostile, Kind::Enveloped);
        ADD_FAILURE() << "checked";
    } catch (const Exception& e) {
        EXPECT_THAT(boost::diagnostic_information(e), ::testing::HasSubstr("nested deeper than"));
    }
}

TEST_F(XmlSignatures, WrappedBase64TextsCheckTheSame) {
    std::string text = signed_(Kind::Smev3, "user512");
    auto wrap = [&](const std::string& open) {
        auto begin = text.find(open) + open.size();
        // The step is 66 because each insertion adds two characters: breaks go in at offsets 64,
        // 130, 196 and so on, leaving lines of 64. The end is searched for anew on each pass, as
        // the text grows, and a text that ends exactly at a break gets none.
        for (std::size_t at = begin + 64; at < text.find('<', begin); at += 66) text.insert(at, "\r\n");
    };
    // Neither element is covered by the signature, so wrapping them changes how the values are
    // read and not what was signed.
    wrap("<ds:X509Certificate>");
    wrap("<ds:SignatureValue>");
    ASSERT_NE(text.find("\r\n"), std::string::npos);
    auto result = verifyText(text, Kind::Smev3);
    EXPECT_TRUE(result.valid) << result.errorText.value_or("");
    EXPECT_EQ(result.certificate->der(), keys_.certificate("user512")->der());
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig

namespace nuvex::orvo::xmldsig {
namespace {

// The fixtures of the hostile signatures below are the fuzzing seeds of
// fuzz/seeds/xml; with ORVO_FUZZ_SEEDS naming a folder, a run writes them
// there afresh.
void keepAsSeed(const std::string& name, const std::string& text) {
    // Without the variable nothing is written. The folder has to exist, since the stream does not
    // create it and a failed open passes without a word.
    if (const char* folder = std::getenv("ORVO_FUZZ_SEEDS"))
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << text;
}

// Replaces the first occurrence alone. It throws when the text is not found, so that a test cannot
// go on with an unaltered fixture and blame the check for accepting it.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("fixture lacks " + from);
    return text.replace(at, from.size(), to);
}

// A second element with the signed Id, wherever it sits and however its
// attribute is spelled, is refused: the reference would cover one of them
// and the reader of the message might read the other.
TEST_F(XmlSignatures, DuplicateReferencedIdsAreRefused) {
    const std::string text = signed_(Kind::Smev3, "user256");
    const std::string body = "<S:Body>";
    // The cases vary the place of the second element and the spelling: Id, id, ID and wsu:Id. All
    // but the last leave the signed element untouched, so its digest would still match and the
    // repeated Id is what has to stop the check.
    struct Case {
        const char* name;
        std::string from, to;
    } cases[] = {
        {"twin before the signed element", body,
         body + "<ns:SenderProvidedRequestData xmlns:ns=\"urn:evil\" Id=\"SIGNED_BY_CONSUMER\">"
                "<ns:MessageID>evil</ns:MessageID></ns:SenderProvidedRequestData>"},
        {"twin in the header", "<S:Header/>", "<S:Header><x Id=\"SIGNED_BY_CONSUMER\"/></S:Header>"},
        {"twin spelled id", "<S:Header/>", "<S:Header><x id=\"SIGNED_BY_CONSUMER\"/></S:Header>"},
        {"twin as wsu:Id", "<S:Header/>",
         "<S:Header><x xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-wssecurity-utility-1.0.xsd\" wsu:Id=\"SIGNED_BY_CONSUMER\"/></S:Header>"},
        {"twin inside the signed element", "<ns:MessageID>", "<ns:MessageID ID=\"SIGNED_BY_CONSUMER\">"},
    };
    // The number becomes part of the seed's file name, so a case added in the middle renames the
    // seeds behind it.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string hostile = replaced(text, c.from, c.to);
        keepAsSeed("signature-duplicate-id-" + std::to_string(++n) + ".xml", hostile);
        auto document = parse(hostile);
        EXPECT_THAT([&] { verifyAll<XmlSignature>(document.get()); },
                    ThrowsError(errorCategory(), Error::DuplicateId));
    }
}

TEST_F(XmlSignatures, EachReferenceNamesTheElementItCovered) {
    auto document = parse(signed_(Kind::Smev3Xades, "user256"));
    XmlSignature signature(document.get());
    auto* element =
        static_cast<DOMElement*>(document->getElementsByTagNameNS(kDsigNamespace, u"Signature")->item(0));
    // Called directly and not through verifyText, because the element pointers belong to this
    // document and stay usable only as long as it lives.
    auto result = signature.verify(keys_.provider(), element);
    ASSERT_EQ(result.references.size(), 2u);
    ASSERT_NE(result.references[0].element, nullptr);
    EXPECT_EQ(u8(result.references[0].element->getLocalName()), "SenderProvidedRequestData");
    ASSERT_NE(result.references[1].element, nullptr);
    EXPECT_EQ(u8(result.references[1].element->getLocalName()), "SignedProperties");

    auto whole = parse(signed_(Kind::Enveloped, "user256"));
    XmlSignature enveloped(whole.get());
    auto checked = enveloped.verify(
        keys_.provider(),
        static_cast<DOMElement*>(whole->getElementsByTagNameNS(kDsigNamespace, u"Signature")->item(0)));
    ASSERT_EQ(checked.references.size(), 1u);
    // A reference with an empty URI covers the document, and the result names the root element for
    // it instead of null.
    EXPECT_EQ(checked.references[0].element, whole->getDocumentElement());
}

// Must match, to the character, how sign writes a filter transform without expressions;
// withFilters searches the signed text for it.
const char kFilterTransform[] = "<ds:Transform Algorithm=\"http://www.w3.org/2002/06/xmldsig-filter2\"/>";

// The expressions are pasted into XML as they are, so a ">" or "<" has to arrive escaped, as in
// "&gt;". The edit is made after signing and lies in ds:SignedInfo, so the signature value no
// longer holds for the returned text.
std::string withFilters(const std::string& text, const std::vector<std::string>& expressions) {
    std::string filters = "<ds:Transform Algorithm=\"http://www.w3.org/2002/06/xmldsig-filter2\">";
    for (const auto& expression : expressions)
        filters += "<f:XPath xmlns:f=\"http://www.w3.org/2002/06/xmldsig-filter2\" Filter=\"union\">" +
                   expression + "</f:XPath>";
    return replaced(text, kFilterTransform, filters + "</ds:Transform>");
}

// The value over ds:SignedInfo is checked before any reference runs: a
// forged signature never gets its filter evaluated, so an expression that
// the engine would reject is not even looked at.
TEST_F(XmlSignatures, NoTransformRunsBeforeTheSignatureValueHolds) {
    auto document = parse(kPlainDocument);
    XmlSignatureParams params = paramsFor(Kind::Enveloped);
    params.references[0].transforms = {u"http://www.w3.org/2000/09/xmldsig#enveloped-signature",
                                       u"http://www.w3.org/2002/06/xmldsig-filter2", kExclusiveC14nUriW};
    XmlSignature signer(document.get());
    document->getDocumentElement()->appendChild(signer.sign(keys_.open("user256"), params));
    const std::string text = serialize(document.get());
    // Not a node set: running the filter would fail the whole check.
    const std::string forged = withFilters(text, {"count(/)"});
    keepAsSeed("signature-forged-filter.xml", forged);
    auto result = verifyText(forged, Kind::Enveloped);
    // The check returns normally with an empty list of references. A reader of the result must
    // therefore test valid before using an index into references.
    EXPECT_FALSE(result.valid);
    EXPECT_TRUE(result.references.empty());
}

TEST_F(XmlSignatures, CostlyFilterExpressionsAreRefused) {
    auto document = parse(kPlainDocument);
    XmlSignatureParams params = paramsFor(Kind::Enveloped);
    params.references[0].transforms = {u"http://www.w3.org/2000/09/xmldsig#enveloped-signature",
                                       u"http://www.w3.org/2002/06/xmldsig-filter2", kExclusiveC14nUriW};
    XmlSignature signer(document.get());
    document->getDocumentElement()->appendChild(signer.sign(keys_.open("user256"), params));
    const std::string text = serialize(document.get());
    struct Case {
        const char* name;
        std::vector<std::string> expressions;
    } refused[] = {
        {"cubic", {"//*[count(//*[count(//*) &gt; 0]) &gt; 0]"}},
        {"quadratic through a predicate", {"//*[count(//*) &gt; 0]"}},
        {"axis inside a predicate", {"/*[descendant::*]"}},
        {"three descendant steps", {"//a//b//c"}},
        {"three axes", {"descendant::a/following::b/preceding::c"}},
        {"too long", {"/" + std::string(1100, 'a')}},
        {"too many expressions", std::vector<std::string>(17, "/")},
    };
    int n = 0;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string hostile = withFilters(text, c.expressions);
        keepAsSeed("signature-costly-filter-" + std::to_string(++n) + ".xml", hostile);
        auto hostileDocument = parse(hostile);
        // withFilters has already spoiled the signature value, yet an exception is expected. The
        // bounds are therefore applied to the expressions as written, whether or not the value
        // holds, while running them waits for the value.
        EXPECT_THAT([&] { verifyAll<XmlSignature>(hostileDocument.get()); },
                    ThrowsError(errorCategory(), Error::TransformTooComplex));
    }
    // Within the bounds the expressions run (the value no longer holds,
    // which is all that is left to say).
    for (const char* expression : {"//item//text()", "/", "//*[@n='//']", "id('x')/descendant::*"}) {
        SCOPED_TRACE(expression);
        // These lie near the bounds: two descendant steps pass where three do not, and a "//"
        // inside a quoted string does not count as a step. Since the value is spoiled, valid is
        // false, and the point is that nothing throws.
        auto within = parse(withFilters(text, {expression}));
        EXPECT_FALSE(verifyAll<XmlSignature>(within.get()).at(0).valid);
    }
}

// A stop and a new start of the XML libraries replace the library's
// algorithm table; the GOST handlers come back with the next signature.
TEST_F(XmlSignatures, GostHandlersSurviveASecondStartOfTheLibraries) {
    // Nothing but a truth value is kept from this first round, so no document of this test is
    // alive when the libraries stop.
    EXPECT_TRUE(verifyText(signed_(Kind::Enveloped, "user256"), Kind::Enveloped).valid);
    // The libraries are stopped in the reverse of the order in which they are started below,
    // because the signature library and Xalan both rest on Xerces. Xerces counts its starts and
    // stops, so it truly shuts down when the last start has been matched.
    XSECPlatformUtils::Terminate();
    xalanc::XalanTransformer::terminate();
    XMLPlatformUtils::Terminate();
    XMLPlatformUtils::Initialize();
    xalanc::XalanTransformer::initialize(xalanc::XalanMemMgrs::getDefaultXercesMemMgr());
    XSECPlatformUtils::Initialise();
    // Signing comes first after the restart and has to put the handlers back by itself; the test
    // makes no call for it. Another key than before is used.
    const std::string text = signed_(Kind::Enveloped, "user512");
    auto result = verifyText(text, Kind::Enveloped);
    EXPECT_TRUE(result.valid) << result.errorText.value_or("");
    ASSERT_EQ(result.references.size(), 1u);
    EXPECT_TRUE(result.references[0].valid);
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig

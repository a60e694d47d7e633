/*
 * Signs small documents with test keys and verifies the outcome, for plain XML signatures and for
 * WS-Security signatures in a SOAP header. A test parses a text, fills in options, calls
 * xmldsigSign or wssSign, then looks at where the signature landed and runs the verifier over the
 * same tree or over the printed bytes parsed again. Both signers write into the input document, so
 * the table cases parse a new one each time. The fixture supplies the keys, the base options and
 * the slot that receives the signed document.
 */
#include "xml_crypto/sign.h"

#include "test_support.h"

#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "testing/error_matchers.h"
#include "utils/base64.h"
#include "utils/exception.h"
#include "xml_crypto/error.h"
#include "xmldsig/constants.h"
#include "xmldsig/error.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::xml::crypto {
namespace {

using orvo::testing::ThrowsError;

// Each part serves a case: data carries the Id that is signed, place has text but no child
// elements, box has two children to order the signature against, and twin occurs twice, once under
// the root and once inside x, so that name is ambiguous.
const char kDocument[] =
    "<r:root xmlns:r=\"urn:r\"><r:data Id=\"body\">text</r:data><r:place>only text</r:place>"
    "<r:box><r:first/><r:second/></r:box><r:twin/><r:x><r:twin/></r:x></r:root>";

// The header already has a child, which shows where a new one is added. Tests below cut this text
// by exact substrings, so a change to it, spaces included, has to be made there too.
const char kSoap[] =
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
    "<soapenv:Header><h/></soapenv:Header><soapenv:Body wsu:Id=\"body-1\"><m:Call "
    "xmlns:m=\"urn:m\"/></soapenv:Body>"
    "</soapenv:Envelope>";

// GoogleTest makes a new fixture for each test, so result_ starts out null. Within one test the
// rounds of a loop share it, and it keeps the document stored last.
class Signing : public ::testing::Test {
protected:
    // The text has to end with a NUL, since strlen finds its length. Printed byte vectors do not,
    // so tests parse those with their size instead.
    std::shared_ptr<Document> parse(const char* text) {
        return std::make_shared<Document>(text, std::strlen(text));
    }

    // Signs the element whose Id is "body" without an enveloped transform, so the signature has to
    // be placed outside that element. No parent is chosen: used as they are, these options fail
    // with ParentNotFound. The output points at result_, so the options must not outlive the
    // fixture.
    XmlSignOptions options(const std::shared_ptr<Document>& document) {
        XmlSignOptions o;
        o.references.push_back({std::string("body"), &xmldsig::exclusiveC14nTransforms()});
        o.data.input = document;
        o.data.output = &result_;
        return o;
    }

    // Passes no validator, and by default the signer is checked, so "XML-подпись верна" here
    // covers the value, the references and the certificate.
    std::string verdict(const std::shared_ptr<Document>& document) {
        return verificationResultText(verifyXmlSignatures(keys_.provider(), document, *document->root()));
    }

    // The local names of the children of the element.
    std::string children(const std::shared_ptr<Document>& document, const char* name) {
        std::string out;
        // The lookup covers descendants of the root, so the root itself cannot be asked for, and
        // at(0) throws when nothing has the name. Every name gets a space after it, which is why
        // the expected strings end with one.
        for (const auto& child : document->root()->getElementsByTagNameNS("urn:r", name).at(0).children()) {
            out += child.tagName() + " ";
        }
        return out;
    }

    xmldsig::testing::TestKeys keys_;
    std::shared_ptr<Document> result_;
};

TEST_F(Signing, ParentAndPosition) {
    // Position 0 puts the signature first in the parent, 1 last, 2 before the named sibling and 3
    // after it. Before "second" and after "first" are the same spot in box, so those two rows
    // expect the same order. In place the text is not listed, as children() gives elements only.
    struct Case {
        const char* parentName;
        const char* parentXpath;
        int position;
        const char* sibling;
        const char* parentOfInterest;
        const char* expectedChildren;
    } cases[] = {
        {"r:box", nullptr, 0, nullptr, "box", "ds:Signature r:first r:second "},
        {"r:box", nullptr, 1, nullptr, "box", "r:first r:second ds:Signature "},
        {"r:box", nullptr, 2, "second", "box", "r:first ds:Signature r:second "},
        {"r:box", nullptr, 3, "first", "box", "r:first ds:Signature r:second "},
        {nullptr, "//*[local-name()='place']", 0, nullptr, "place", "ds:Signature "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + c.parentOfInterest);
        auto document = parse(kDocument);
        auto o = options(document);
        if (c.parentName) o.parentName = c.parentName;
        if (c.parentXpath) o.parentXpath = c.parentXpath;
        o.position = c.position;
        if (c.sibling) {
            // The sibling is named by local name and namespace, while parentName is the tag name
            // with its prefix.
            o.siblingName = c.sibling;
            o.siblingNamespace = "urn:r";
        }
        xmldsigSign(keys_.open("user256"), o);
        // The output is the very document that was signed, changed in place. Until this call
        // result_ still held the one from the round before, so the comparison also shows that it
        // was replaced.
        ASSERT_EQ(result_.get(), document.get());
        EXPECT_EQ(children(document, c.parentOfInterest), c.expectedChildren);
        EXPECT_EQ(verdict(document), "XML-подпись верна");
    }
}

TEST_F(Signing, ParentAndPositionErrors) {
    struct Case {
        const char* what;
        // Turns the base options into the failing ones. It runs after the document is parsed and
        // can reach it through o.data.input, whose alternative 0 is the shared document.
        std::function<void(XmlSignOptions&)> set;
        Error code;
    } cases[] = {
        {"no parent", [](XmlSignOptions&) {}, Error::ParentNotFound},
        {"two parents", [](XmlSignOptions& o) { o.parentName = "r:twin"; }, Error::ParentNotFound},
        {"only the root", [](XmlSignOptions& o) { o.parentName = "r:root"; }, Error::ParentNotFound},
        {"xpath selects two", [](XmlSignOptions& o) { o.parentXpath = "//*[local-name()='twin']"; },
         Error::ParentNotFound},
        // A definition hands over all of these: none is an element of the
        // signed tree, and none may be written into.
        {"xpath selects a text node",
         [](XmlSignOptions& o) { o.parentXpath = "//*[local-name()='place']/text()"; },
         Error::ParentNotFound},
        {"xpath selects an element and a text node",
         [](XmlSignOptions& o) {
             // The union holds exactly one element, box, yet it is refused: a node that cannot be
             // a parent spoils the whole selection instead of being skipped.
             o.parentXpath = "//*[local-name()='box'] | //*[local-name()='place']/text()";
         },
         Error::ParentNotFound},
        {"xpath selects an attribute", [](XmlSignOptions& o) { o.parentXpath = "//@Id"; },
         Error::ParentNotFound},
        {"xpath selects no node", [](XmlSignOptions& o) { o.parentXpath = "/none"; }, Error::ParentNotFound},
        {"parent is a text node",
         [](XmlSignOptions& o) {
             const auto& document = std::get<0>(o.data.input);
             auto place = document->root()->getElementsByTagNameNS("urn:r", "place").at(0);
             // An Element made over a text node has a null domElement(), so the signer has to
             // notice it before using it as a parent.
             o.parentElement = std::make_shared<Element>(place.domNode()->getFirstChild(), document);
         },
         Error::ParentNotFound},
        {"parent of another document",
         [this](XmlSignOptions& o) {
             // The Element shares ownership of this second document, so the tree outlives the
             // lambda. Its text is the same as the signed one's, so only the owning document tells
             // the two apart.
             auto other = parse(kDocument);
             o.parentElement =
                 std::make_shared<Element>(other->root()->getElementsByTagNameNS("urn:r", "place").at(0));
         },
         Error::ParentNotFound},
        {"parent taken out of the tree",
         [](XmlSignOptions& o) {
             const auto& document = std::get<0>(o.data.input);
             auto box = document->root()->getElementsByTagNameNS("urn:r", "box").at(0);
             auto first = box.children().at(0);
             // removeChild detaches the node but does not free it; the DOM document still owns it.
             // The Element therefore stays usable and belongs to the right document, but can no
             // longer be reached from its root.
             box.domElement()->removeChild(first.domNode());
             o.parentElement = std::make_shared<Element>(first);
         },
         Error::ParentNotFound},
        {"sibling without name",
         [](XmlSignOptions& o) {
             o.parentName = "r:box";
             // Position 2 goes before a sibling and none is named. The parent is fine, so the code
             // is BadPosition and not ParentNotFound.
             o.position = 2;
         },
         Error::BadPosition},
        {"sibling twice",
         [](XmlSignOptions& o) {
             // The root is accepted when selected by XPath, although its name finds nothing in the
             // case above. Only one twin is its direct child; the other is inside x and still
             // makes the sibling ambiguous.
             o.parentXpath = "/*";
             o.position = 3;
             o.siblingName = "twin";
             o.siblingNamespace = "urn:r";
         },
         Error::BadPosition},
        {"unknown position",
         [](XmlSignOptions& o) {
             o.parentName = "r:box";
             o.position = 7;
         },
         Error::BadPosition},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto document = parse(kDocument);
        auto o = options(document);
        c.set(o);
        EXPECT_THAT([&] { xmldsigSign(keys_.open("user256"), o); }, ThrowsError(errorCategory(), c.code));
        // A refusal has to come before the tree is changed, or a caller that catches the error
        // would be left with an unfinished signature in its document.
        EXPECT_TRUE(document->root()
                        ->getElementsByTagNameNS("http://www.w3.org/2000/09/xmldsig#", "Signature")
                        .empty());
    }
    // The element given wins over a name.
    auto document = parse(kDocument);
    auto o = options(document);
    // This name alone is refused above because it matches two elements, so success here shows that
    // it was not used.
    o.parentName = "r:twin";
    o.parentElement =
        std::make_shared<Element>(document->root()->getElementsByTagNameNS("urn:r", "place").at(0));
    xmldsigSign(keys_.open("user256"), o);
    EXPECT_EQ(children(document, "place"), "ds:Signature ");
}

TEST_F(Signing, ReferenceUris) {
    // A "#" is put in front unless the id already has one, so "body" and "#body" give the same
    // URI. An empty id stays empty, and a null pointer of length 0 counts as empty.
    EXPECT_EQ(makeReference("body", 4).uri, u"#body");
    EXPECT_EQ(makeReference("#body", 5).uri, u"#body");
    EXPECT_EQ(makeReference("", 0).uri, u"");
    EXPECT_EQ(makeReference(nullptr, 0).uri, u"");
    XmlSignOptions o;
    o.signatureId = "sig-1";
    // Without an id the URI is empty, which in XML Signature means the whole document around the
    // signature. The signature then lies inside what it signs, and the enveloped transform takes
    // it out of the digest.
    o.references.push_back({std::nullopt, &xmldsig::envelopedTransforms()});
    auto params = makeXmlSignatureParams(o);
    EXPECT_EQ(params.canonicalizationMethod, u"http://www.w3.org/2001/10/xml-exc-c14n#");
    EXPECT_EQ(params.signatureId, std::optional<std::u16string>(u"sig-1"));
    EXPECT_TRUE(params.signingCertificateV2);
    ASSERT_EQ(params.references.size(), 1u);
    EXPECT_EQ(params.references[0].uri, u"");
    EXPECT_EQ(params.references[0].transforms.size(), 2u);
}

TEST_F(Signing, WsSecurityOfASoapMessage) {
    auto document = parse(kSoap);
    WssSignOptions o;
    o.data.input = document;
    std::vector<char> bytes;
    o.data.output = orvo::crypto::DataSink(bytes);
    wssSign(o, keys_.open("user512"));
    // Read from the input tree although the output is a byte sink, since wssSign also changes the
    // document it is given. The header had one child; Security is added behind it.
    auto header = document->root()->getElementsByTagName("soapenv:Header").at(0).children();
    ASSERT_EQ(header.size(), 2u);
    EXPECT_EQ(header.back().tagName(), "wsse:Security");
    // The options set no actor, so this is the default one, as an attribute in the SOAP 1.1
    // namespace that the envelope uses.
    EXPECT_EQ(header.back().domElement()->getAttributeNS(xmldsig::kSoap11Namespace, u"actor"),
              std::u16string(u"http://smev.gosuslugi.ru/actors/smev"));
    auto transforms =
        document->root()->getElementsByTagNameNS("http://www.w3.org/2000/09/xmldsig#", "Transform");
    // No enveloped transform is needed here, because the signature is in the header and the signed
    // element is the body.
    ASSERT_EQ(transforms.size(), 1u);
    EXPECT_EQ(transforms[0].getAttribute("Algorithm"), "http://www.w3.org/2001/10/xml-exc-c14n#");
    // Verifies a new parse of the printed bytes rather than the signed tree, so a print that
    // changed the signed content would show as a broken reference.
    auto signed_ = std::make_shared<Document>(bytes.data(), bytes.size());
    auto checks = verifyWsSecuritySignatures(keys_.provider(), signed_, *signed_->root());
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].kind, 1);
    EXPECT_EQ(checks[0].path, "soapenv:Envelope/soapenv:Header/wsse:Security/ds:Signature");
    EXPECT_EQ(verificationResultText(checks), "XML-подпись верна");
    // This entry point takes the namespace and local name of the elements to look in, and has to
    // find the same single signature.
    auto inHeaders = verifyWsSecuritySignaturesIn(keys_.provider(), XmlInput(signed_),
                                                  "http://schemas.xmlsoap.org/soap/envelope/", "Header");
    EXPECT_EQ(inHeaders.size(), 1u);
}

TEST_F(Signing, WsSecurityNeedsOneHeaderAndBody) {
    // The counts in the rows are the exact lengths of the text found: 37 for the Header element
    // (16 + 4 + 17), 19 for the end tag of the envelope and 16 for the Id attribute with the space
    // before it. A wrong count would damage the XML, and the parse would fail before the tested
    // check.
    struct Case {
        std::string text;
        std::optional<std::string> bodyId;
        std::string detail;
    } cases[] = {
        {std::string(kSoap).replace(std::string(kSoap).find("<soapenv:Header><h/></soapenv:Header>"), 37, ""),
         std::nullopt, "XML должна содержать единственных тег soap:Header "},
        {std::string(kSoap).replace(std::string(kSoap).find("</soapenv:Envelope>"), 19,
                                    "<soapenv:Body/></soapenv:Envelope>"),
         std::nullopt, "XML должна содержать единственных тег soap:Body "},
        {std::string(kSoap).replace(std::string(kSoap).find(" wsu:Id=\"body-1\""), 16, ""), std::nullopt,
         "XML должна содержать непустой атрибут soap:Body/@Id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        auto document = std::make_shared<Document>(c.text.data(), c.text.size());
        WssSignOptions o;
        o.data.input = document;
        std::shared_ptr<Document> out;
        o.data.output = &out;
        try {
            wssSign(o, keys_.open("user256"));
            FAIL();
        } catch (const Exception& e) {
            // All three cases share this code, so only the detail tells which rule was broken. It
            // is compared whole, down to the trailing space in two of them.
            EXPECT_EQ(e.code(), make_error_code(Error::SchemaMismatch));
            ASSERT_NE(specificErrorMessage(e), nullptr);
            EXPECT_EQ(*specificErrorMessage(e), c.detail);
        }
    }
    // With a body Id given, the body is not looked at.
    std::string noId = std::string(kSoap).replace(std::string(kSoap).find(" wsu:Id=\"body-1\""), 16, "");
    auto document = std::make_shared<Document>(noId.data(), noId.size());
    WssSignOptions o;
    o.data.input = document;
    std::shared_ptr<Document> out;
    o.data.output = &out;
    // The given id replaces the search in the body, but no element of this text carries it. The
    // reference cannot be resolved, and the error comes from the signing engine instead of being
    // SchemaMismatch.
    o.bodyId = "body-1";
    o.tokenId = "tok";
    EXPECT_THAT([&] { wssSign(o, keys_.open("user256")); },
                ThrowsError(xmldsig::errorCategory(), xmldsig::Error::SigningFailed));
    // A root in neither SOAP namespace passes these checks and fails in the
    // engine: the actor is always given.
    const char other[] =
        "<e:Envelope xmlns:e=\"urn:other\" "
        "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-"
        "wssecurity-utility-1.0.xsd\"><e:Header/><e:Body wsu:Id=\"b\"/></e:Envelope>";
    WssSignOptions p;
    // Header and Body share the namespace of their envelope, which is enough to be found, and the
    // Body has its Id.
    p.data.input = std::make_shared<Document>(other, sizeof other - 1);
    p.data.output = &out;
    EXPECT_THAT([&] { wssSign(p, keys_.open("user256")); },
                ThrowsError(xmldsig::errorCategory(), xmldsig::Error::SigningFailed));
}

}  // namespace
}  // namespace nuvex::orvo::xml::crypto

namespace nuvex::orvo::xml::crypto {
namespace {

// Signs once and then edits copies of the printed text, so each case breaks one thing and leaves
// the other bytes alone.
TEST_F(Signing, RussianVerdictsOfTamperedSignatures) {
    auto document = parse(kDocument);
    auto o = options(document);
    o.parentName = "r:box";
    std::vector<char> bytes;
    o.data.output = orvo::crypto::DataSink(bytes);
    xmldsigSign(keys_.open("user2001"), o);
    const std::string text(bytes.begin(), bytes.end());
    auto verdictOf = [&](const std::string& changed) {
        auto signed_ = std::make_shared<Document>(changed.data(), changed.size());
        return verdict(signed_);
    };
    EXPECT_EQ(verdictOf(text), "XML-подпись верна");
    const std::string path = "r:root/r:box/ds:Signature";

    std::string data = text;
    // The leading ">" keeps the search from matching "only text" in place. Only the signed element
    // changes, so its digest fails, while the signature value is computed over SignedInfo and
    // still holds.
    data.replace(data.find(">text<"), 6, ">TEXT<");
    EXPECT_EQ(verdictOf(data),
              "Подпись " + path + " не верна: нарушена целостность следующих элементов данных: #body");

    std::string value = text;
    // 19 is the length of the start tag, so this is the first Base64 character of the value. An A
    // becomes B and anything else becomes A, so it always changes and stays valid Base64.
    auto at = value.find("<ds:SignatureValue>") + 19;
    value[at] = value[at] == 'A' ? 'B' : 'A';
    EXPECT_EQ(
        verdictOf(value),
        "Подпись " + path + " не верна: подпись математически не верна (Validation of <SignedInfo> failed)");

    std::string other = text;
    // 20 is the length of the start tag. The value was made with the user2001 key and is now
    // checked with the key from the user256 certificate, so it fails, while the digest of #body
    // still matches.
    auto begin = other.find("<ds:X509Certificate>") + 20;
    other.replace(begin, other.find("</ds:X509Certificate>") - begin,
                  toBase64(keys_.certificate("user256")->der()));
    EXPECT_EQ(
        verdictOf(other),
        "Подпись " + path + " не верна: подпись математически не верна (Validation of <SignedInfo> failed)");

    std::string noKey = text;
    begin = noKey.find("<ds:KeyInfo>");
    // 13 is the length of the end tag, so the whole KeyInfo goes. With no certificate there is no
    // key to check against, and the verification throws instead of returning a failed check.
    noKey.erase(begin, noKey.find("</ds:KeyInfo>") + 13 - begin);
    try {
        verdictOf(noKey);
        FAIL();
    } catch (const std::system_error& e) {
        EXPECT_STREQ(e.code().category().name(), "xmldsig");
        EXPECT_EQ(e.code().value(), 2);
        EXPECT_EQ(std::string(e.what()), "Не найден сертификат подписанта");
    }
}

}  // namespace
}  // namespace nuvex::orvo::xml::crypto

namespace nuvex::orvo::xml::crypto {
namespace {

// A correct value says only that the holder of some key signed: the signer
// certificate is checked by default, and a signature whose signer nobody
// checked never reads as the plain "valid".
TEST_F(Signing, SignerIsCheckedByDefaultAndNeverSilentlyTrusted) {
    auto document = parse(kDocument);
    auto o = options(document);
    o.parentName = "r:box";
    xmldsigSign(keys_.open("user256"), o);
    // The shared pointer gets a name so that the reference below stays valid to the end of the
    // test.
    const std::shared_ptr<Element> rootElement = document->root();
    const Element& root = *rootElement;

    // The validator argument is left out on purpose: the default is what is tested here.
    auto checked = verifyXmlSignatures(keys_.provider(), document, root);
    ASSERT_EQ(checked.size(), 1u);
    ASSERT_TRUE(checked[0].certificate.has_value());
    EXPECT_EQ(signatureStatus(checked[0]), SignatureStatus::Valid);

    // An explicit null validator turns the signer check off. The signature that was just Valid
    // drops to SignerNotChecked, although its value is still correct.
    auto unchecked = verifyXmlSignatures(keys_.provider(), document, root, nullptr);
    EXPECT_EQ(signatureStatus(unchecked.at(0)), SignatureStatus::SignerNotChecked);
    EXPECT_FALSE(isSignatureVerified(unchecked[0]));
    EXPECT_EQ(verificationResultText(unchecked),
              "Подпись " + unchecked[0].path + ": подпись математически верна, подписант не проверен");

    // A signer whose chain is not trusted (the platform's plain "no").
    orvo::crypto::CertValidator::Settings settings;
    settings.flags = orvo::crypto::CertValidator::kCheckChain;
    // Gives a fixed answer for any certificate, so the outcome does not depend on which roots the
    // machine trusts.
    settings.chainCheck = [](const orvo::crypto::CertPtr&, std::optional<orvo::crypto::Time>) {
        return orvo::crypto::CertValidationResult::kChainStatusUnknown;
    };
    const orvo::crypto::CertValidator distrusting(settings);
    auto distrusted = verifyXmlSignatures(keys_.provider(), document, root, &distrusting);
    EXPECT_EQ(signatureStatus(distrusted.at(0)), SignatureStatus::Invalid);
    // Value and references still hold, so the certificate is the only cause. The search matches
    // just the start of that cause and leaves the detail after it open.
    EXPECT_NE(verificationResultText(distrusted).find("возникла ошибка при проверке сертификата"),
              std::string::npos);
}

}  // namespace
}  // namespace nuvex::orvo::xml::crypto

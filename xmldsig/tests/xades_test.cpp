/*
 * Tests the XAdES block of a signature: how it is written, how its form is recognised and how it
 * is compared with a signer's certificate. make builds a signature element with the block but
 * computes no signature value, so a test can alter single elements through the DOM without
 * anything else failing. Each altered block then goes through findOutSignatureFormat, and check
 * passes the element found there on to xadesCheckCertificate. A test calls make again whenever it
 * needs an unaltered block.
 */
#include "xades.h"

#include "test_support.h"

#include "crypto/asn1.h"
#include "crypto/certificate.h"
#include "crypto/hash.h"
#include "softcsp/oids.h"
#include "testing/error_matchers.h"
#include "utils/base64.h"
#include "xmldsig/constants.h"
#include "xmldsig/error.h"
#include "xmldsig/gost_algorithms.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/framework/XSECProvider.hpp>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

using orvo::testing::ThrowsError;
using xmldsig::testing::parse;
using xmldsig::testing::serialize;
using xmldsig::testing::u8;

constexpr char16_t kXades[] = u"http://uri.etsi.org/01903/v1.3.2#";

// A blank signature with an Id, one data reference and the XAdES block.
class Xades : public ::testing::Test {
protected:
    // The provider does not release its signatures itself.
    ~Xades() override { release(); }
    // Safe to call repeatedly: the pointer is cleared after the release, so make followed by the
    // destructor does not release a signature twice. The destructor's body runs while provider_
    // still exists.
    void release() {
        if (signature_ != nullptr) provider_.releaseSignature(signature_);
        signature_ = nullptr;
    }

    // The old signature is released before document_ is replaced, because its nodes belong to the
    // old document. v2 chooses between the SigningCertificate and SigningCertificateV2 forms.
    void make(bool v2, const std::string& user = "user256") {
        release();
        document_ = parse("<doc xmlns=\"urn:D\"/>");
        signature_ = provider_.newSignature();
        signature_->setDSIGNSPrefix(u"ds");
        signature_->setPrettyPrint(false);
        element_ = signature_->createBlankSignature(
            document_.get(), DSIGConstants::s_unicodeStrURIEXC_C14N_NOC, kGost34102012_256Uri);
        // This Id must equal the one given to addXadesProperties below, which writes it as
        // Target="#SignId-1". FormNeedsMatchingIdsAndTarget shows that a different target is not
        // accepted.
        element_->setAttribute(u"Id", u"SignId-1");
        signature_->createReference(u"", kGost34112012_256Uri, nullptr);
        certificate_ = keys_.certificate(user);
        // The block comes before its reference, since the Id of the signed properties is made here
        // and the reference needs it as its URI.
        propertiesId_ = addXadesProperties(*signature_, keys_.provider(), certificate_, v2, u"SignId-1",
                                           kGost34112012_256Uri);
        DSIGReference* reference =
            signature_->createReference((u"#" + propertiesId_).c_str(), kGost34112012_256Uri, nullptr);
        reference->setType(kXadesSignedPropertiesType);
    }

    // The first such element inside the XAdES block (ds:SignedInfo has its
    // own ds:DigestValue elements).
    DOMElement* single(const XMLCh* ns, const XMLCh* name) {
        auto* block = static_cast<DOMElement*>(
            element_->getElementsByTagNameNS(kXades, u"QualifyingProperties")->item(0));
        // getElementsByTagNameNS searches descendants and leaves out the element it is called on,
        // so the block itself needs this answer of its own.
        if (XMLString::equals(name, u"QualifyingProperties")) return block;
        return static_cast<DOMElement*>(block->getElementsByTagNameNS(ns, name)->item(0));
    }
    void setText(const XMLCh* ns, const XMLCh* name, const std::u16string& text) {
        single(ns, name)->setTextContent(text.c_str());
    }
    DOMElement* qualifying() {
        // The first half of the pair tells whether the form was recognised, the second is the
        // element to check. The expectation does not stop the test, so check still runs after a
        // failure here.
        auto verdict = findOutSignatureFormat(element_);
        EXPECT_TRUE(verdict.first);
        return verdict.second;
    }
    std::optional<boost::posix_time::ptime> check(const std::string& user) {
        return xadesCheckCertificate(qualifying(), keys_.certificate(user), keys_.provider());
    }

    xmldsig::testing::TestKeys keys_;
    XSECProvider provider_;
    xmldsig::testing::DocumentPtr document_;
    DSIGSignature* signature_ = nullptr;
    DOMElement* element_ = nullptr;
    crypto::CertPtr certificate_;
    std::u16string propertiesId_;
};

TEST_F(Xades, BlockOfBothForms) {
    make(false);
    std::string text = serialize(element_);
    const std::string id = u8(propertiesId_.c_str());
    EXPECT_EQ(id.rfind("SignedPropertiesId-", 0), 0u);
    // The prefix "SignedPropertiesId-" has 19 characters, and 36 is the length of a UUID written
    // with its hyphens.
    EXPECT_EQ(id.size(), 19u + 36u);
    const auto digest =
        toBase64(crypto::hashData(keys_.provider(), certificate_->der(), softcsp::oids::kGostR3411_2012_256));
    const auto& serial = certificate_->serialNumber();
    std::string expected =
        "<ds:Object><xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" "
        "Target=\"#SignId-1\"><xades:SignedProperties Id=\"" +
        id + "\"><xades:SignedSignatureProperties><xades:SigningTime>";
    // The signing time differs from run to run, so the block is compared in two pieces: everything
    // up to the start of the time, and everything behind it.
    auto at = text.find("<ds:Object>");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at, expected.size()), expected);
    const std::string tail =
        "</xades:SigningTime><xades:SigningCertificate><xades:Cert><xades:CertDigest>"
        "<ds:DigestMethod Algorithm=\"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34112012-256\"/>"
        "<ds:DigestValue>" +
        digest +
        "</ds:DigestValue></xades:CertDigest><xades:IssuerSerial>"
        "<ds:X509IssuerName>" +
        u8(issuerNameText(certificate_, true).c_str()) + "</ds:X509IssuerName><ds:X509SerialNumber>" +
        crypto::asn1IntegerToString(true, serial.data(), serial.size()) +
        "</ds:X509SerialNumber></xades:IssuerSerial></xades:Cert></xades:SigningCertificate>"
        "</xades:SignedSignatureProperties></xades:SignedProperties></xades:QualifyingProperties>"
        "</ds:Object>";
    EXPECT_NE(text.find(tail), std::string::npos) << text;
    EXPECT_TRUE(check("user256").has_value());

    // The second form differs in the certificate part: the issuer and serial number are one Base64
    // value in place of two readable elements.
    make(true);
    text = serialize(element_);
    EXPECT_NE(text.find("<xades:SigningCertificateV2><xades:Cert><xades:CertDigest>"), std::string::npos);
    EXPECT_NE(
        text.find("</xades:CertDigest><xades:IssuerSerialV2>" + certificate_->getEssIssuerSerialBase64() +
                  "</xades:IssuerSerialV2></xades:Cert></xades:SigningCertificateV2>"),
        std::string::npos)
        << text;
    EXPECT_TRUE(check("user256").has_value());
}

TEST_F(Xades, OtherCertificatesAreRefused) {
    for (bool v2 : {false, true}) {
        make(v2);
        EXPECT_THAT([&] { check("user512"); }, ThrowsError(errorCategory(), Error::XadesCertificateMismatch));
        EXPECT_THAT([&] { check("user2001"); },
                    ThrowsError(errorCategory(), Error::XadesCertificateMismatch));
    }
}

TEST_F(Xades, FormNeedsMatchingIdsAndTarget) {
    make(true);
    EXPECT_TRUE(findOutSignatureFormat(element_).first);
    // Each step breaks one link and starts from a fresh block: first the target, then the Id that
    // the reference names, then the certificate element. All of them answer false and do not
    // throw.
    single(kXades, u"QualifyingProperties")->setAttribute(u"Target", u"#SignId-2");
    EXPECT_FALSE(findOutSignatureFormat(element_).first);
    make(true);
    single(kXades, u"SignedProperties")->setAttribute(u"Id", u"other");
    EXPECT_FALSE(findOutSignatureFormat(element_).first);
    make(true);
    DOMElement* certificate = single(kXades, u"SigningCertificateV2");
    certificate->getParentNode()->removeChild(certificate);
    EXPECT_FALSE(findOutSignatureFormat(element_).first);

    auto bare = parse(
        "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo/></ds:Signature>");
    // By contrast, a signature element that holds nothing but an empty ds:SignedInfo is an error
    // and not an unrecognised form.
    EXPECT_THAT([&] { findOutSignatureFormat(bare->getDocumentElement()); },
                ThrowsError(errorCategory(), Error::VerificationFailed));
}

TEST_F(Xades, DigestsCompareAsBytes) {
    make(true);
    auto digest =
        toBase64(crypto::hashData(keys_.provider(), certificate_->der(), softcsp::oids::kGostR3411_2012_256));
    // A 32-byte digest has 44 Base64 characters. The break after 10 falls inside the third group
    // of four, so a comparison of texts, or a decoder that needs whole groups on a line, would
    // fail.
    setText(kDsigNamespace, u"DigestValue",
            xmldsig::testing::w(digest.substr(0, 10) + "\r\n" + digest.substr(10)));
    EXPECT_NO_THROW(check("user256"));
    // Text that cannot be decoded counts as a digest that does not match and gets no error of its
    // own.
    setText(kDsigNamespace, u"DigestValue", u"not base64!");
    EXPECT_THAT([&] { check("user256"); }, ThrowsError(errorCategory(), Error::XadesCertificateMismatch));
}

TEST_F(Xades, SecondCertMayMatchAndIssuerSerialIsOptional) {
    make(true);
    DOMElement* cert = single(kXades, u"Cert");
    // Cloned before the first entry is altered, so the copy keeps the right digest. It is appended
    // behind the first, and the check has to go past an entry that does not match.
    DOMElement* copy = static_cast<DOMElement*>(cert->cloneNode(true));
    cert->getParentNode()->appendChild(copy);
    // The first entry names another certificate.
    static_cast<DOMElement*>(cert->getElementsByTagNameNS(kDsigNamespace, u"DigestValue")->item(0))
        ->setTextContent(u"AAAA");
    EXPECT_NO_THROW(check("user256"));
    DOMElement* serial =
        static_cast<DOMElement*>(copy->getElementsByTagNameNS(kXades, u"IssuerSerialV2")->item(0));
    // The matching entry now has a digest and no issuer or serial number, which is still enough.
    copy->removeChild(serial);
    EXPECT_NO_THROW(check("user256"));
}

TEST_F(Xades, IssuerNameInEitherOrder) {
    make(false);
    // The block was written with the flag true; false gives the same name with its parts in the
    // other order, and the check takes either.
    setText(kDsigNamespace, u"X509IssuerName", issuerNameText(certificate_, false));
    EXPECT_NO_THROW(check("user256"));
    setText(kDsigNamespace, u"X509IssuerName", u"CN=Someone Else");
    EXPECT_THAT([&] { check("user256"); }, ThrowsError(errorCategory(), Error::XadesCertificateMismatch));
    // A fresh block, because the issuer name above is still wrong and would hide whether the
    // serial number is compared.
    make(false);
    setText(kDsigNamespace, u"X509SerialNumber", u"1");
    EXPECT_THAT([&] { check("user256"); }, ThrowsError(errorCategory(), Error::XadesCertificateMismatch));
}

TEST_F(Xades, SigningTime) {
    make(true);
    setText(kXades, u"SigningTime", u"2024-05-06T07:08:09Z");
    auto time = check("user256");
    ASSERT_TRUE(time.has_value());
    // The result is in UTC and carries no zone, so the trailing Z is gone while the hour stays 07.
    EXPECT_EQ(boost::posix_time::to_iso_extended_string(*time), "2024-05-06T07:08:09");
    setText(kXades, u"SigningTime", u"yesterday");
    EXPECT_THAT([&] { check("user256"); }, ThrowsError(errorCategory(), Error::XadesBadTimestamp));
    // Two signing times: none is read and nothing fails.
    DOMElement* time1 = single(kXades, u"SigningTime");
    // Both elements still say "yesterday", so reading either of them would have thrown as above.
    time1->getParentNode()->insertBefore(time1->cloneNode(true), time1);
    EXPECT_FALSE(check("user256").has_value());
}

TEST_F(Xades, NonGostCertDigests) {
    make(true);
    DOMElement* method = single(kDsigNamespace, u"DigestMethod");
    method->setAttribute(u"Algorithm", u"http://www.w3.org/2001/04/xmlenc#sha256");
    auto der = certificate_->der();
    // The digest is computed anew to go with the changed algorithm name. Were the GOST value left
    // in place, the check would end in a mismatch.
    setText(kDsigNamespace, u"DigestValue",
            xmldsig::testing::w(toBase64(crypto::sha256(der.data(), der.size()))));
    EXPECT_NO_THROW(check("user256"));
    method->setAttribute(u"Algorithm", u"urn:unknown");
    EXPECT_THAT([&] { check("user256"); }, ThrowsError(errorCategory(), Error::UnsupportedDigestAlgorithm));
    // A missing element of the block.
    DOMElement* value = single(kDsigNamespace, u"DigestValue");
    // The algorithm is still "urn:unknown" here, so the expected schema error also shows that an
    // absent element is noticed before the algorithm is looked up.
    value->getParentNode()->removeChild(value);
    EXPECT_THAT([&] { check("user256"); }, ThrowsError(errorCategory(), Error::XadesSchemaMismatch));
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig

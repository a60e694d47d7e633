#include "smev_transform.h"

#include "c14n_transform.h"
#include "gost_handler.h"
#include "smev_canonicalization.h"
#include "test_support.h"

#include "testing/error_matchers.h"

#include <gtest/gtest.h>
#include <xsec/framework/XSECEnv.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/transformers/TXFMChain.hpp>
#include <xsec/transformers/TXFMDocObject.hpp>
#include <xsec/transformers/TXFMSB.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

using orvo::testing::ThrowsError;
using xmldsig::testing::parse;
using xmldsig::testing::serialize;

std::string readChain(TXFMChain& chain) {
    std::string out;
    readAllBytes(*chain.getLastTxfm(), [&](const char* p, std::size_t n) { out.append(p, n); });
    return out;
}

const char kMessage[] =
    "<?xml version=\"1.0\"?>\n"
    "<!-- head -->\n"
    "<env:Envelope xmlns:env=\"urn:E\" xmlns:x=\"urn:X\">\n"
    "  <env:Body x:Id=\"body\"><x:Data a=\"1\"><!-- c -->text<?pi?></x:Data>\n"
    "    <x:Empty/></env:Body>\n"
    "</env:Envelope>";

class SmevTransform : public ::testing::Test {
protected:
    SmevTransform() : document_(parse(kMessage)), env_(document_.get()) { env_.setDSIGNSPrefix(u"ds"); }

    std::string expectedFor(DOMNode* start) {
        SmevCanonicalization canon(document_.get(), start);
        return canon.readAll();
    }

    xmldsig::testing::DocumentPtr document_;
    XSECEnv env_;
};

TEST_F(SmevTransform, BlankElementNamesTheTransform) {
    DsigTransformSmev transform(&env_);
    DOMElement* element = transform.createBlankTransform(document_.get());
    EXPECT_EQ(serialize(element),
              "<ds:Transform xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
              "Algorithm=\"urn://smev-gov-ru/xmldsig/transform\"/>");
    element->release();
}

TEST_F(SmevTransform, BytesAreParsedAnewAndCanonicalised) {
    safeBuffer bytes;
    bytes.sbStrcpyIn(kMessage);
    auto* source = new TXFMSB(document_.get());
    source->setInput(bytes, sizeof kMessage - 1);
    TXFMChain chain(source);
    DsigTransformSmev transform(&env_, document_->getDocumentElement());
    transform.appendTransformer(&chain);
    EXPECT_EQ(readChain(chain), expectedFor(document_.get()));
    EXPECT_EQ(readChain(chain), "");
}

TEST_F(SmevTransform, AfterExclusiveCanonicalisationOfAFragment) {
    DOMElement* body = static_cast<DOMElement*>(
        document_->getDocumentElement()->getElementsByTagNameNS(u"urn:E", u"Body")->item(0));
    auto* object = new TXFMDocObject(document_.get());
    object->setInput(document_.get(), body);
    TXFMChain chain(object);
    C14nParams exclusive;
    exclusive.method = C14nMethod::Exclusive;
    chain.appendTxfm(new TransformerC14n(document_.get(), exclusive));
    DsigTransformSmev transform(&env_, body);
    transform.appendTransformer(&chain);
    const std::string expected =
        // The declaration made for the attribute serves the descendants.
        "<ns1:Body xmlns:ns1=\"urn:E\" xmlns:ns2=\"urn:X\" ns2:Id=\"body\"><ns2:Data a=\"1\">text</ns2:Data>"
        "<ns2:Empty></ns2:Empty></ns1:Body>";
    EXPECT_EQ(readChain(chain), expected);
    EXPECT_EQ(expectedFor(body), expected);
}

TEST_F(SmevTransform, FirstTransformTakesTheNodeItself) {
    DOMNode* body = document_->getDocumentElement()->getFirstChild()->getNextSibling();
    auto* object = new TXFMDocObject(document_.get());
    object->setInput(document_.get(), body);
    TXFMChain chain(object);
    DsigTransformSmev transform(&env_, body);
    transform.appendTransformer(&chain);
    EXPECT_EQ(readChain(chain), expectedFor(body));
}

TEST_F(SmevTransform, BadBytesAndEntityBombsFail) {
    const std::string bomb =
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<r xmlns=\"urn:A\">&d;</r>";
    for (const std::string& text : {std::string("<a xmlns=\"urn:A\"><b></a>"), bomb}) {
        safeBuffer bytes;
        bytes.sbMemcpyIn(text.data(), text.size());
        auto* source = new TXFMSB(document_.get());
        source->setInput(bytes, static_cast<unsigned>(text.size()));
        TXFMChain chain(source);
        DsigTransformSmev transform(&env_, document_->getDocumentElement());
        EXPECT_THROW(transform.appendTransformer(&chain), XSECException);
    }
}

}  // namespace
}  // namespace nuvex::orvo::xmldsig

/*
 * Gives the signature tests their keys, their trusted certificates and a way between text and
 * Xerces documents. The TestKeys constructor imports the containers and fills the stores, then
 * creates the provider; open later pairs a user's certificate file with the container of the same
 * user. parse and serialize are the two directions a test uses to pass a signed document through
 * plain text.
 */
#include "test_support.h"

#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "softcsp/containers.h"
#include "softcsp/store.h"
#include "utils/text.h"

#include <gtest/gtest.h>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include <stdexcept>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig::testing {
namespace {

const char* const kProviderName = "Tarvik Cryptographic Service Provider";

// HandlerBase ignores recoverable errors, so error has to throw as well; a faulty fixture then
// stops parse instead of yielding a partial document. Warnings keep the base class's silence.
class ThrowingErrors : public HandlerBase {
    void error(const SAXParseException& e) override { throw e; }
    void fatalError(const SAXParseException& e) override { throw e; }
};

}  // namespace

TestKeys::TestKeys() {
    for (const char* user : {"user256", "user512", "user2001"}) {
        softcsp::ContainerImport request;
        request.name = std::string("container-") + user;
        request.certificate = softcsp::testing::pkiFile(std::string(user) + ".pem");
        request.privateKey = softcsp::testing::pkiFile(std::string(user) + ".key");
        request.pin = "1234";
        softcsp::importContainer(request);
    }
    // The test PKI's root and issuer, trusted, so that signer checks hold.
    softcsp::addStoreItem("ROOT", softcsp::StoreItem::Certificate, softcsp::testing::pkiFile("root.cer"));
    softcsp::addStoreItem("ROOT", softcsp::StoreItem::Crl, softcsp::testing::pkiFile("root.crl"));
    softcsp::addStoreItem("CA", softcsp::StoreItem::Certificate, softcsp::testing::pkiFile("ca.cer"));
    softcsp::addStoreItem("CA", softcsp::StoreItem::Crl, softcsp::testing::pkiFile("ca.crl"));
    provider_ = crypto::CapiProvider::create();
}

crypto::CertPtr TestKeys::certificate(const std::string& user) const {
    return crypto::createCapiCert(softcsp::testing::pkiFile(user + ".cer"));
}

crypto::PrivateKeyPtr TestKeys::open(const std::string& user) const {
    auto cert = certificate(user);
    // The container name must be built as in the constructor: "user256" was imported as
    // "container-user256". The PIN below must equal the imported one too.
    cert->setPrivateKeyInfo("container-" + user, kProviderName, 2, 1);
    return provider_->getPrivateKey(cert, "1234", 4);
}

DocumentPtr parse(const std::string& xml) {
    XercesDOMParser parser;
    parser.setDoNamespaces(true);
    parser.setLoadExternalDTD(false);
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setCreateEntityReferenceNodes(false);
    // As the document layer parses: character references stay in tokenised
    // attribute values.
    parser.useScanner(XMLUni::fgDGXMLScanner);
    // The parser keeps a bare pointer to this handler, so it has to live until parse returns.
    ThrowingErrors errors;
    parser.setErrorHandler(&errors);
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "test");
    try {
        parser.parse(source);
    } catch (const SAXParseException& e) {
        throw std::runtime_error("parse: " + xml::toUtf8(e.getMessage()));
    }
    // adoptDocument takes the document away from the parser, which would otherwise delete it on
    // leaving this function.
    return DocumentPtr(parser.adoptDocument());
}

std::string serialize(const DOMNode* node) {
    static const XMLCh ls[] = u"LS";
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(ls);
    // Objects from a DOMImplementation are given back with release() and not with delete, hence
    // the deleters here and for the output.
    std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer*)> writer(
        impl->createLSSerializer(), [](DOMLSSerializer* s) { s->release(); });
    writer->getDomConfig()->setParameter(XMLUni::fgDOMXMLDeclaration, false);
    std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(impl->createLSOutput(),
                                                                [](DOMLSOutput* o) { o->release(); });
    MemBufFormatTarget target;
    output->setByteStream(&target);
    output->setEncoding(u"UTF-8");
    writer->write(node, output.get());
    // The buffer belongs to target, so its bytes are copied out by length before target goes.
    return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
}

}  // namespace nuvex::orvo::xmldsig::testing

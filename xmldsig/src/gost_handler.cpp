#include "gost_handler.h"

#include "crypto/certificate.h"
#include "crypto/hash.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "softcsp/oids.h"
#include "utils/base64.h"
#include "xmldsig/gost_algorithms.h"
#include "xmldsig/xml_key.h"

#include <xsec/framework/XSECAlgorithmMapper.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/transformers/TXFMChain.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace nuvex::orvo::xmldsig {
namespace {

// Keeps threads that sign or check for the first time at once from
// registering twice.
std::mutex registrationMutex;

}  // namespace

const AlgorithmTable& GostAlgorithmUris() {
    static const AlgorithmTable table{
        {softcsp::oids::kGostR3410_2001, {kGost34102001Uri, kGost3411Uri}},
        {softcsp::oids::kGostR3410_2012_256, {kGost34102012_256Uri, kGost34112012_256Uri}},
        {softcsp::oids::kGostR3410_2012_512, {kGost34102012_512Uri, kGost34112012_512Uri}},
    };
    return table;
}

const std::map<std::u16string, std::string>& GostDigestOids() {
    static const std::map<std::u16string, std::string> table{
        {kGost3411Uri, softcsp::oids::kGostR3411_94},
        {kGost3411UrnUri, softcsp::oids::kGostR3411_94},
        {kGost34112012_256Uri, softcsp::oids::kGostR3411_2012_256},
        {kGost34112012_512Uri, softcsp::oids::kGostR3411_2012_512},
    };
    return table;
}

const XSECAlgorithmHandler* registeredHandler(const XMLCh* uri) {
    try {
        return XSECPlatformUtils::g_algorithmMapper->mapURIToHandler(uri);
    } catch (const XSECException&) {
        return nullptr;  // the mapper's way of saying it knows no handler
    }
}

void readAllBytes(TXFMBase& transformer, const std::function<void(const char*, std::size_t)>& consumer) {
    XMLByte buffer[4096];
    for (;;) {
        unsigned int n = transformer.readBytes(buffer, sizeof buffer);
        if (n == 0) break;
        consumer(reinterpret_cast<const char*>(buffer), n);
    }
}

// ---------------------------------------------------------------------------

TransformerSignature::TransformerSignature(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document,
                                           const crypto::ProviderPtr& provider, const char* hashOid)
    : TXFMBase(document), builder_(std::make_unique<crypto::CapiHashBuilder>(provider, hashOid)) {}

TransformerSignature::~TransformerSignature() = default;

void TransformerSignature::setInput(TXFMBase* newInput) {
    // The chain deletes what it holds, so the input is ours before anything
    // can throw.
    input = newInput;
    readAllBytes(*input, [this](const char* data, std::size_t size) { builder_->update(data, size); });
    value_ = builder_->value();
    unread_ = value_.size();
}

unsigned int TransformerSignature::readBytes(XMLByte* const toFill, const unsigned int maxToFill) {
    std::size_t n = std::min<std::size_t>(unread_, maxToFill);
    std::memcpy(toFill, value_.data() + (value_.size() - unread_), n);
    unread_ -= n;
    return static_cast<unsigned int>(n);
}

// ---------------------------------------------------------------------------

XmlSecAlgorithmHandler::XmlSecAlgorithmHandler(crypto::ProviderPtr provider, const char* hashOid)
    : provider_(std::move(provider)), hashOid_(hashOid) {}

XmlSecAlgorithmHandler::~XmlSecAlgorithmHandler() = default;

const crypto::ProviderPtr& XmlSecAlgorithmHandler::processProvider() {
    // A verify-only context of the process, never released: the library's
    // registered handlers keep it until the process ends.
    static const crypto::ProviderPtr provider = crypto::CapiProvider::create();
    return provider;
}

void XmlSecAlgorithmHandler::registerGostHandlers() {
    // The handlers live in the library's algorithm mapper, which a stop and
    // a new start of the XML libraries replace with an empty one: whether
    // they are registered is asked of the current mapper, not remembered.
    std::lock_guard lock(registrationMutex);
    if (dynamic_cast<const XmlSecAlgorithmHandler*>(registeredHandler(kGost34112012_256Uri)) != nullptr)
        return;
    const auto& provider = processProvider();
    struct Row {
        const char* oid;
        const XMLCh* digest;
        const XMLCh* signature;
    };
    static const Row rows[] = {
        {softcsp::oids::kGostR3411_94, kGost3411Uri, kGost34102001Uri},
        {softcsp::oids::kGostR3411_2012_256, kGost34112012_256Uri, kGost34102012_256Uri},
        {softcsp::oids::kGostR3411_2012_512, kGost34112012_512Uri, kGost34102012_512Uri},
    };
    for (const auto& row : rows) {
        XmlSecAlgorithmHandler handler(provider, row.oid);
        XSECPlatformUtils::registerAlgorithmHandler(row.digest, handler);
        XSECPlatformUtils::registerAlgorithmHandler(row.signature, handler);
    }
}

bool XmlSecAlgorithmHandler::encryptToSafeBuffer(TXFMChain*, XENCEncryptionMethod*, const XSECCryptoKey*,
                                                 XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument*,
                                                 safeBuffer&) const {
    return false;
}

unsigned int XmlSecAlgorithmHandler::decryptToSafeBuffer(TXFMChain*, XENCEncryptionMethod*,
                                                         const XSECCryptoKey*,
                                                         XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument*,
                                                         safeBuffer&) const {
    return 0;
}

bool XmlSecAlgorithmHandler::appendDecryptCipherTXFM(TXFMChain*, XENCEncryptionMethod*, const XSECCryptoKey*,
                                                     XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument*) const {
    return false;
}

std::vector<char> XmlSecAlgorithmHandler::hashChain(TXFMChain* chain) const {
    auto* hasher = new TransformerSignature(chain->getLastTxfm()->getDocument(), provider_, hashOid_);
    chain->appendTxfm(hasher);
    return hasher->value();
}

unsigned int XmlSecAlgorithmHandler::signToSafeBuffer(TXFMChain* inputBytes, const XMLCh*,
                                                      const XSECCryptoKey* key, unsigned int,
                                                      safeBuffer& result) const {
    const auto* privateKey = dynamic_cast<const XmlPrivateKey*>(key);
    if (privateKey == nullptr)
        throw XSECException(XSECException::AlgorithmMapperError,
                            "GOST signing needs the program's private key");
    auto hash = hashChain(inputBytes);
    auto signature = privateKey->key().signHash(hash);
    // XML signature values carry the bytes in the reverse of the provider's
    // order (which is OpenSSL's order).
    std::reverse(signature.begin(), signature.end());
    std::string text = toBase64(signature);
    result.sbStrcpyIn(text.c_str());
    return static_cast<unsigned int>(text.size());
}

bool XmlSecAlgorithmHandler::verifyBase64Signature(TXFMChain* inputBytes, const XMLCh*, const char* signature,
                                                   unsigned int, const XSECCryptoKey* key) const {
    const auto* publicKey = dynamic_cast<const XmlPublicKey*>(key);
    if (publicKey == nullptr)
        throw XSECException(XSECException::AlgorithmMapperError,
                            "GOST checking needs the signer's certificate");
    auto hash = hashChain(inputBytes);
    auto bytes = fromBase64(signature, std::strlen(signature));
    // A value of another length, or a certificate whose key goes with
    // another hash, cannot have made this signature: that is a wrong
    // signature of outside input, not a failure of the provider.
    if (bytes.size() != 2 * hash.size() ||
        std::strcmp(publicKey->certificate()->hashAlgorithmOid(), hashOid_) != 0)
        return false;
    std::reverse(bytes.begin(), bytes.end());
    return provider_->verifySignature(publicKey->certificate(), bytes, hash);
}

bool XmlSecAlgorithmHandler::appendSignatureHashTxfm(TXFMChain* inputBytes, const XMLCh*,
                                                     const XSECCryptoKey*) const {
    hashChain(inputBytes);
    return true;
}

bool XmlSecAlgorithmHandler::appendHashTxfm(TXFMChain* inputBytes, const XMLCh*) const {
    hashChain(inputBytes);
    return true;
}

XSECCryptoKey* XmlSecAlgorithmHandler::createKeyForURI(const XMLCh*, const unsigned char*,
                                                       unsigned int) const {
    return nullptr;
}

XSECAlgorithmHandler* XmlSecAlgorithmHandler::clone() const {
    return new XmlSecAlgorithmHandler(provider_, hashOid_);
}

}  // namespace nuvex::orvo::xmldsig

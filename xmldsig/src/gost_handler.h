// GOST R 34.11 digests and GOST R 34.10 signatures for XML-Security-C.
//
// registerGostHandlers() teaches the library six algorithm URIs, once per
// start of the libraries. The handlers hash and check through one process-wide provider
// (a verify-only context made at the first registration that lives until
// the process ends), never through a provider of a user's key container;
// signature values are made by the caller's key.
//
// The handlers are shared by every thread; each call makes its own
// transformer and hash object.
#pragma once

#include "crypto/fwd.h"

#include <xsec/framework/XSECAlgorithmHandler.hpp>
#include <xsec/transformers/TXFMBase.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nuvex::orvo::xmldsig {

class XmlSecAlgorithmHandler : public XSECAlgorithmHandler {
public:
    XmlSecAlgorithmHandler(crypto::ProviderPtr provider, const char* hashOid);
    ~XmlSecAlgorithmHandler() override;

    // Registers the handlers for the GOST R 34.11-94, 34.11-2012-256 and
    // 34.11-2012-512 digests and their signatures, once per start of the
    // XML libraries (again after they were stopped and started anew).
    static void registerGostHandlers();
    // The provider that the registered handlers hash and check with.
    static const crypto::ProviderPtr& processProvider();

    // Encryption is not supported: false, 0, false.
    bool encryptToSafeBuffer(TXFMChain*, XENCEncryptionMethod*, const XSECCryptoKey*,
                             XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument*, safeBuffer&) const override;
    unsigned int decryptToSafeBuffer(TXFMChain*, XENCEncryptionMethod*, const XSECCryptoKey*,
                                     XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument*, safeBuffer&) const override;
    bool appendDecryptCipherTXFM(TXFMChain*, XENCEncryptionMethod*, const XSECCryptoKey*,
                                 XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument*) const override;

    // The Base64 signature value (reverse of the provider's byte order) of
    // the chain's bytes; answers the length of the text.
    unsigned int signToSafeBuffer(TXFMChain* inputBytes, const XMLCh* uri, const XSECCryptoKey* key,
                                  unsigned int outputLength, safeBuffer& result) const override;
    bool verifyBase64Signature(TXFMChain* inputBytes, const XMLCh* uri, const char* signature,
                               unsigned int outputLength, const XSECCryptoKey* key) const override;
    bool appendSignatureHashTxfm(TXFMChain* inputBytes, const XMLCh* uri,
                                 const XSECCryptoKey* key) const override;
    bool appendHashTxfm(TXFMChain* inputBytes, const XMLCh* uri) const override;
    XSECCryptoKey* createKeyForURI(const XMLCh* uri, const unsigned char* keyBuffer,
                                   unsigned int keyLength) const override;
    XSECAlgorithmHandler* clone() const override;

    // As appendHashTxfm, with `whileHashing` run once the chain's output is
    // all read (see hashAllBytes).
    void appendHashTxfmWith(TXFMChain* inputBytes, std::function<void()> whileHashing) const;

private:
    std::vector<char> hashChain(TXFMChain* chain, std::function<void()> whileHashing = {}) const;

    crypto::ProviderPtr provider_;
    const char* hashOid_;
};

// The end of a transformer chain that turns all its input into one hash
// value, read like any byte stream.
class TransformerSignature : public TXFMBase {
public:
    // `whileHashing`, when given, runs once the input is all read (see
    // hashAllBytes).
    TransformerSignature(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document,
                         const crypto::ProviderPtr& provider, const char* hashOid,
                         std::function<void()> whileHashing = {});
    ~TransformerSignature() override;

    void setInput(TXFMBase* newInput) override;
    ioType getInputType() const override { return BYTE_STREAM; }
    ioType getOutputType() const override { return BYTE_STREAM; }
    nodeType getNodeType() const override { return DOM_NODE_NONE; }
    unsigned int readBytes(XMLByte* const toFill, const unsigned int maxToFill) override;
    XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* getDocument() const override { return nullptr; }
    XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* getFragmentNode() const override { return nullptr; }
    const XMLCh* getFragmentId() const override { return nullptr; }

    const std::vector<char>& value() const { return value_; }

private:
    std::unique_ptr<crypto::CapiHashBuilder> builder_;
    std::function<void()> whileHashing_;
    std::vector<char> value_;
    std::size_t unread_ = 0;
};

// The handler the library has registered for the URI, or null.
const XSECAlgorithmHandler* registeredHandler(const XMLCh* uri);

// Feeds a transformer's output to its end into `builder`. The transformers
// (a canonicaliser, the SMEV walk) and the hash each take a large part of a
// digest: past its first 64 KiB, the hash runs on a thread of its own while
// this thread goes on reading, and is done with the builder on return.
// `whileHashing`, when given, runs on this thread once the input is all
// read, while the hash may still be taking in the last of it; not when the
// reading fails.
void hashAllBytes(TXFMBase& input, crypto::CapiHashBuilder& builder,
                  const std::function<void()>& whileHashing = {});

// Reads a transformer's output to its end in chunks of up to 4096 bytes.
void readAllBytes(TXFMBase& transformer, const std::function<void(const char*, std::size_t)>& consumer);

}  // namespace nuvex::orvo::xmldsig

// The XML signature engine over XML-Security-C with GOST algorithms.
//
// XmlSignature makes and checks XMLDSig signatures (the SMEV 3 kind, with
// the SMEV transform and XAdES signed properties when asked, and plain
// enveloped signatures); WsSecuritySignature the SMEV 2 kind inside a
// WS-Security header. `sign` returns the new ds:Signature element, which
// belongs to the document but is not attached: the caller places it.
//
// Received signatures are outside input: only same-document references
// ("" and "#...") are followed, and only the transforms this system makes
// (enveloped signature, the C14N family, XPath Filter 2.0, SMEV, Base64)
// are run; anything else fails before a digest is computed.
//
// One object serves one operation of one thread: one sign, one
// signerCertificates, or a series of verify calls over one document. The
// document outlives the object.
#pragma once

#include "crypto/fwd.h"
#include "xmldsig/records.h"
#include "xmldsig/xml_key.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <memory>
#include <string>
#include <vector>

class DSIGSignature;
class XSECProvider;
class XSECEnv;

namespace nuvex::orvo::xmldsig {

template <class T>
class BaseXmlSignature {
public:
    virtual ~BaseXmlSignature();

    // Checks one ds:Signature element of the document. `provider` checks
    // the XAdES certificate digest. Signature value and reference digests
    // are verdicts of the result; malformed or hostile signatures throw
    // xmldsig errors (1 transform refused, 2 no signer certificate, 4 the
    // library's failure or a reference out of the document, 7, 8, 11
    // XAdES, 12 a referenced Id that several elements carry, 13 an XPath
    // filter too costly to run).
    //
    // The value over ds:SignedInfo is checked first; when it does not hold,
    // no reference is resolved or transformed and `references` stays empty.
    XmlSignatureVerification verify(const crypto::ProviderPtr& provider,
                                    XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* signatureNode);
    // The signer certificate of every ds:Signature of the document, in
    // document order; the signatures are loaded, not checked.
    std::vector<crypto::CertPtr> signerCertificates();

protected:
    explicit BaseXmlSignature(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document);

    // The common step of both sign operations: the ds:Signature element with
    // ds:SignedInfo, its references and (xadesMode 1) the XAdES block.
    // `idNamespace` is the namespace of the "Id" attribute of referenced
    // elements, empty for none.
    XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* createSignature(const crypto::PrivateKeyPtr& key,
                                                               const XmlSignatureParams& params,
                                                               const std::u16string& idNamespace);
    // Loads a signature element into the current DSIGSignature.
    void load(XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* signatureNode);
    // Makes `signature` the current one, releasing the one it replaces.
    void replaceSignature(DSIGSignature* signature);
    // Computes the digests and the signature value with the key.
    void signWith(crypto::PrivateKeyPtr key);

    XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document_;
    DSIGSignature* signature_ = nullptr;
    XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* signatureElement_ = nullptr;  // of signature_
    std::shared_ptr<XSECProvider> provider_;
    std::shared_ptr<XSECEnv> env_;
};

class XmlSignature : public BaseXmlSignature<XmlSignature> {
public:
    explicit XmlSignature(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document);

    // Takes the key over (its certificate goes into ds:KeyInfo). Errors:
    // xmldsig 6 (key algorithm not in params.algorithms), 1 (transform), 3
    // (the library's failure), 5 (SMEV canonicalisation).
    XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* sign(crypto::PrivateKeyPtr key,
                                                    const XmlSignatureParams& params);

    // The certificate of ds:KeyInfo/ds:X509Data of the loaded signature;
    // xmldsig error 2 without one.
    std::unique_ptr<XmlPublicKey> findX509Certificate();
};

class WsSecuritySignature : public BaseXmlSignature<WsSecuritySignature> {
public:
    explicit WsSecuritySignature(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document);

    // Signs and returns the wsse:Security header block holding the
    // certificate token and the signature. `actor` (UTF-8, may be empty)
    // becomes soapenv:actor (SOAP 1.1) or soapenv:role (SOAP 1.2); `tokenId`
    // (UTF-8) defaults to "CertId-" and a random Id.
    XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* sign(crypto::PrivateKeyPtr key,
                                                    const XmlSignatureParams& params,
                                                    const std::string& actor, const std::string& tokenId);

    // The certificate of the wsse:BinarySecurityToken that the loaded
    // signature's wsse:SecurityTokenReference names; xmldsig error 2 when
    // there is none.
    std::unique_ptr<XmlPublicKey> findX509Certificate();
};

// Builds the wsse:Security block around a signed ds:Signature element.
XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* addKeyInfo(const std::vector<char>& certificateDer,
                                                      XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* signature,
                                                      const std::string& actor, const std::string& tokenId);

}  // namespace nuvex::orvo::xmldsig

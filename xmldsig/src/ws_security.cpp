/*
 * Signs in the WS-Security form and finds the signer certificate again on checking. Signing
 * creates the ds:Signature, computes its value, and then wraps it in a wsse:Security element whose
 * binary token carries the certificate. The KeyInfo names that token by its wsu:Id, and the same
 * Id leads back from the signature to the token on checking. Both directions rely on the token
 * lying below the signature's parent element.
 */
#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "utils/base64.h"
#include "utils/exception.h"
#include "utils/text.h"
#include "xml_document/xml_string.h"
#include "xmldsig/constants.h"
#include "xmldsig/error.h"
#include "xmldsig/xml_signature.h"

#include <xercesc/dom/DOM.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/framework/XSECException.hpp>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

// The element is created under its bare local name and gets the prefix afterwards, so no qualified
// name has to be put together. The namespace must be given, since DOM refuses a prefix on an
// element without one.
DOMElement* prefixed(DOMDocument* document, const XMLCh* ns, const XMLCh* prefix, const XMLCh* localName) {
    DOMElement* element = document->createElementNS(ns, localName);
    element->setPrefix(prefix);
    return element;
}

// The descendants of `parent` with that name, in document order.
std::vector<DOMElement*> descendants(const DOMElement* parent, const XMLCh* ns, const XMLCh* localName) {
    // The DOM list is live and covers descendants at any depth; the vector is a snapshot that
    // later changes to the tree do not alter.
    std::vector<DOMElement*> list;
    DOMNodeList* nodes = parent->getElementsByTagNameNS(ns, localName);
    for (XMLSize_t i = 0; i < nodes->getLength(); ++i)
        list.push_back(static_cast<DOMElement*>(nodes->item(i)));
    return list;
}

}  // namespace

WsSecuritySignature::WsSecuritySignature(DOMDocument* document) : BaseXmlSignature(document) {}

DOMElement* WsSecuritySignature::sign(crypto::PrivateKeyPtr key, const XmlSignatureParams& params,
                                      const std::string& actor, const std::string& tokenId) {
    try {
        // The certificate bytes are copied out first, because the key is moved into signWith
        // before addKeyInfo needs them.
        const std::vector<char> der = key->certificate()->der();
        DOMElement* element = createSignature(key, params, kWsuNamespace);
        // The signature value is computed before the token and the key
        // information exist.
        signWith(std::move(key));
        return addKeyInfo(der, element, actor, tokenId);
    } catch (const XSECException& e) {
        // Only the library's XSECException is turned into SigningFailed here; its message is kept
        // as UTF-8.
        ORVO_THROW(Exception(Error::SigningFailed) << SpecificErrorMessage(xml::toUtf8(e.getMsg())));
    }
}

DOMElement* addKeyInfo(const std::vector<char>& certificateDer, DOMElement* signature,
                       const std::string& actor, const std::string& tokenId) {
    DOMDocument* document = signature->getOwnerDocument();
    DOMElement* security = prefixed(document, kWsseNamespace, kWssePrefix, kSecurityElement);
    // The actor attribute belongs to the SOAP namespace, and its name depends on the version: SOAP
    // 1.1 and 1.2 are told apart by the namespace of the document's root element. An empty actor
    // skips this, so the root is then not looked at.
    if (!actor.empty()) {
        DOMElement* root = document->getDocumentElement();
        const XMLCh* ns = root ? root->getNamespaceURI() : nullptr;
        const XMLCh* name = nullptr;
        if (XMLString::equals(ns, kSoap11Namespace)) name = kActorAttribute;
        if (XMLString::equals(ns, kSoap12Namespace)) name = kRoleAttribute;
        if (name == nullptr)
            ORVO_THROW(Exception(Error::SigningFailed) << SpecificErrorMessage(
                           "Ws Security error: SOAP version not supported " + xml::toUtf8(ns)));
        security->setAttributeNS(ns, name, fromUtf8(actor).c_str());
        security->getAttributeNodeNS(ns, name)->setPrefix(kSoapEnvelopePrefix);
    }

    DOMElement* token = prefixed(document, kWsseNamespace, kWssePrefix, kBinarySecurityTokenElement);
    token->setAttribute(kEncodingTypeAttribute, kBase64BinaryEncodingType);
    token->setAttribute(kValueTypeAttribute, kX509TokenValueType);
    // This one id goes into both the token's wsu:Id and the reference URI below; if they differed,
    // findX509Certificate would not find the token.
    const std::u16string id = tokenId.empty() ? kCertificateIdPrefix + randomId() : fromUtf8(tokenId);
    token->setAttributeNS(kWsuNamespace, kIdAttribute, id.c_str());
    token->getAttributeNodeNS(kWsuNamespace, kIdAttribute)->setPrefix(kWsuPrefix);
    token->appendChild(document->createTextNode(fromUtf8(toBase64(certificateDer)).c_str()));
    security->appendChild(token);

    DOMElement* keyInfo = prefixed(document, kDsigNamespace, kDsigPrefix, kKeyInfoElement);
    signature->appendChild(keyInfo);
    DOMElement* tokenReference =
        prefixed(document, kWsseNamespace, kWssePrefix, kSecurityTokenReferenceElement);
    keyInfo->appendChild(tokenReference);
    DOMElement* reference = prefixed(document, kWsseNamespace, kWssePrefix, kReferenceElement);
    reference->setAttribute(kUriAttribute, (kFragmentMark + id).c_str());
    reference->setAttribute(kValueTypeAttribute, kX509TokenValueType);
    tokenReference->appendChild(reference);

    // appendChild takes the signature out of any parent it had, so it ends up after the token in
    // the header. The returned element is not yet placed in the document; that is left to the
    // caller.
    security->appendChild(signature);
    return security;
}

std::unique_ptr<XmlPublicKey> WsSecuritySignature::findX509Certificate() {
    // Each signature is checked with the token its own
    // wsse:SecurityTokenReference names, never simply with the first token
    // of the header: with several signatures that would check one against
    // another signer's certificate.
    DOMElement* signature = signatureElement_;
    // A signature without a parent element, for example one that is itself the document's root,
    // has no place to hold a token and ends in SignerCertificateNotFound.
    DOMNode* parent = signature->getParentNode();
    std::vector<DOMElement*> tokens;
    if (parent != nullptr && parent->getNodeType() == DOMNode::ELEMENT_NODE)
        tokens = descendants(static_cast<DOMElement*>(parent), kWsseNamespace, kBinarySecurityTokenElement);
    if (tokens.empty())
        ORVO_THROW(Exception(make_error_code(Error::SignerCertificateNotFound),
                             "failed to find BinarySecurityToken"));

    std::u16string wanted;
    for (DOMNode* child = signature->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE ||
            !XMLString::equals(child->getLocalName(), kKeyInfoElement) ||
            !XMLString::equals(child->getNamespaceURI(), kDsigNamespace))
            continue;
        for (DOMElement* reference :
             descendants(static_cast<DOMElement*>(child), kWsseNamespace, kReferenceElement)) {
            const XMLCh* uri = reference->getAttribute(kUriAttribute);
            // Only a same-document URI counts: "#cert1" gives "cert1". A bare "#" leaves the
            // wanted id empty, and that matches no token.
            if (uri != nullptr && uri[0] == u'#') {
                wanted = uri + 1;
                break;
            }
        }
    }
    DOMElement* token = nullptr;
    for (DOMElement* candidate : tokens) {
        // getAttributeNS gives an empty string for a missing attribute, so without the first test
        // an empty id would match a token that has no wsu:Id.
        if (!wanted.empty() &&
            XMLString::equals(candidate->getAttributeNS(kWsuNamespace, kIdAttribute), wanted.c_str())) {
            token = candidate;
            break;
        }
    }
    if (token == nullptr)
        ORVO_THROW(Exception(make_error_code(Error::SignerCertificateNotFound),
                             "failed to find BinarySecurityToken"));
    // The text is handed on still in Base64; only an empty token is refused at this point.
    const XMLCh* text = token->getTextContent();
    if (text == nullptr || *text == 0)
        ORVO_THROW(
            Exception(make_error_code(Error::SignerCertificateNotFound), "failed to find certificate"));
    return std::make_unique<XmlPublicKey>(std::u16string_view(text));
}

}  // namespace nuvex::orvo::xmldsig

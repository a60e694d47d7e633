#include "xmldsig/xml_signature.h"

#include "c14n_transform.h"
#include "gost_handler.h"
#include "references.h"
#include "smev_transform.h"
#include "xades.h"
#include "xpath_filter.h"

#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "utils/base64.h"
#include "utils/exception.h"
#include "utils/text.h"
#include "xml_document/xml_string.h"
#include "xmldsig/constants.h"
#include "xmldsig/error.h"

#include <xercesc/dom/DOM.hpp>
#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/dsig/DSIGKeyInfoList.hpp>
#include <xsec/dsig/DSIGKeyInfoX509.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGReferenceList.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/dsig/DSIGTransformBase64.hpp>
#include <xsec/dsig/DSIGTransformList.hpp>
#include <xsec/dsig/DSIGTransformXPathFilter.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/framework/XSECAlgorithmHandler.hpp>
#include <xsec/framework/XSECAlgorithmMapper.hpp>
#include <xsec/framework/XSECEnv.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

#include <optional>
#include <string_view>
#include <unordered_map>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

// Every element of the subtree in document order, without recursion: the
// tree may be as deep as the parser allows.
template <class F>
void forEachElement(const DOMElement* root, F&& visit) {
    const DOMElement* element = root;
    while (element != nullptr) {
        visit(element);
        if (const DOMElement* child = element->getFirstElementChild()) {
            element = child;
            continue;
        }
        while (element != nullptr && element != root && element->getNextElementSibling() == nullptr) {
            const DOMNode* parent = element->getParentNode();
            element = parent != nullptr && parent->getNodeType() == DOMNode::ELEMENT_NODE
                          ? static_cast<const DOMElement*>(parent)
                          : nullptr;
        }
        if (element == nullptr || element == root) break;
        element = element->getNextElementSibling();
    }
}

// The ds:Transform elements of the SMEV transform, which the library cannot
// load, are taken out of the DOM while it loads a signature and put back in
// their places afterwards (the signature value covers them).
class SmevTransformsAside {
public:
    explicit SmevTransformsAside(DOMElement* signature) {
        DOMNodeList* transforms = signature->getElementsByTagNameNS(kDsigNamespace, kTransformElement);
        std::vector<DOMElement*> found;
        for (XMLSize_t i = 0; i < transforms->getLength(); ++i) {
            auto* element = static_cast<DOMElement*>(transforms->item(i));
            if (XMLString::equals(element->getAttribute(kAlgorithmAttribute), kSmevTransformUriW))
                found.push_back(element);
        }
        for (DOMElement* element : found) {
            aside_.push_back({element, element->getParentNode(), element->getNextSibling()});
            element->getParentNode()->removeChild(element);
        }
    }
    ~SmevTransformsAside() {
        for (auto it = aside_.rbegin(); it != aside_.rend(); ++it)
            it->parent->insertBefore(it->element, it->next);
    }
    SmevTransformsAside(const SmevTransformsAside&) = delete;
    SmevTransformsAside& operator=(const SmevTransformsAside&) = delete;

private:
    struct Entry {
        DOMElement* element;
        DOMNode* parent;
        DOMNode* next;
    };
    std::vector<Entry> aside_;
};

// Received signatures may use only the transforms this system makes.
void refuseForeignTransforms(const DOMElement* signature) {
    DOMNodeList* transforms = signature->getElementsByTagNameNS(kDsigNamespace, kTransformElement);
    for (XMLSize_t i = 0; i < transforms->getLength(); ++i) {
        const XMLCh* uri = static_cast<DOMElement*>(transforms->item(i))->getAttribute(kAlgorithmAttribute);
        if (!isAcceptedTransform(uri))
            ORVO_THROW(Exception(Error::UnsupportedTransform) << SpecificErrorMessage(xml::toUtf8(uri)));
    }
}

void refuseForeignTransforms(const DSIGReferenceList* list) {
    if (list == nullptr) return;
    for (DSIGReferenceList::size_type i = 0; i < list->getSize(); ++i) {
        const DSIGReference* reference = list->item(i);
        if (const DSIGTransformList* transforms = reference->getTransforms()) {
            for (DSIGTransformList::size_type k = 0; k < transforms->getSize(); ++k) {
                const DSIGTransform* t = transforms->item(k);
                if (dynamic_cast<const DSIGTransformC14n*>(t) == nullptr &&
                    dynamic_cast<const DSIGTransformEnvelope*>(t) == nullptr &&
                    dynamic_cast<const DSIGTransformBase64*>(t) == nullptr &&
                    dynamic_cast<const DsigTransformBase64Text*>(t) == nullptr &&
                    dynamic_cast<const DSIGTransformXPathFilter*>(t) == nullptr)
                    ORVO_THROW(Exception(Error::UnsupportedTransform)
                               << SpecificErrorMessage("transform outside the signature"));
            }
        }
        refuseForeignTransforms(reference->getManifestReferenceList());
    }
}

// The attribute names that may make an element the target of a "#id"
// reference: the library resolves "Id" and "id" by name and wsu:Id by
// namespace; "ID" and DOM-declared IDs are counted as well, so that no
// second element can hide behind a spelling the library might accept.
bool isIdAttribute(const DOMAttr* attribute) {
    const XMLCh* name =
        attribute->getLocalName() != nullptr ? attribute->getLocalName() : attribute->getName();
    return attribute->isId() || XMLString::equals(name, u"Id") || XMLString::equals(name, u"id") ||
           XMLString::equals(name, u"ID");
}

// The Id of a same-document reference: "#x" and "#xpointer(id('x'))" give
// x; "" and "#xpointer(/)" (the whole document) give nothing.
std::optional<std::u16string> referencedId(const XMLCh* uri) {
    if (uri == nullptr || uri[0] != u'#') return std::nullopt;
    std::u16string_view id(uri + 1);
    if (id == u"xpointer(/)") return std::nullopt;
    for (std::u16string_view quote : {u"xpointer(id('", u"xpointer(id(\""}) {
        if (id.substr(0, quote.size()) == quote && id.size() >= quote.size() + 3)
            return std::u16string(id.substr(quote.size(), id.size() - quote.size() - 3));
    }
    return std::u16string(id);
}

// Every ds:Reference element below the signature (ds:SignedInfo and the
// manifests in its ds:Object elements).
std::vector<DOMElement*> allReferenceElements(const DOMElement* signature) {
    std::vector<DOMElement*> list;
    DOMNodeList* references = signature->getElementsByTagNameNS(kDsigNamespace, kReferenceElement);
    for (XMLSize_t i = 0; i < references->getLength(); ++i)
        list.push_back(static_cast<DOMElement*>(references->item(i)));
    return list;
}

// Refuses, before anything is resolved or transformed, what a received
// signature cannot have been made by this system for: a reference that
// leaves the document, a digest method no handler knows, an XPath filter
// too costly to run, and a referenced Id that more than one element of the
// document carries (the reference would cover one of them while the reader
// of the document might read the other).
void refuseHostileReferences(const DOMElement* signature) {
    std::unordered_map<std::u16string, const DOMElement*> wanted;
    for (const DOMElement* reference : allReferenceElements(signature)) {
        const DOMAttr* uriAttribute = reference->getAttributeNode(kUriAttribute);
        const XMLCh* uri = uriAttribute != nullptr ? uriAttribute->getValue() : nullptr;
        if (uri != nullptr && uri[0] != 0 && uri[0] != u'#')
            ORVO_THROW(Exception(Error::VerificationFailed)
                       << SpecificErrorMessage("Only same-document references are followed"));
        if (auto id = referencedId(uri)) wanted.emplace(std::move(*id), nullptr);
        for (const DOMNode* child = reference->getFirstChild(); child != nullptr;
             child = child->getNextSibling()) {
            if (child->getNodeType() != DOMNode::ELEMENT_NODE ||
                !XMLString::equals(child->getNamespaceURI(), kDsigNamespace) ||
                !XMLString::equals(child->getLocalName(), u"DigestMethod"))
                continue;
            const XMLCh* digest = static_cast<const DOMElement*>(child)->getAttribute(kAlgorithmAttribute);
            if (registeredHandler(digest) == nullptr)
                ORVO_THROW(Exception(Error::VerificationFailed)
                           << SpecificErrorMessage("Hash method unknown: " + xml::toUtf8(digest)));
        }
        for (const DOMElement* transform : transformElements(reference)) {
            if (!XMLString::equals(transform->getAttribute(kAlgorithmAttribute),
                                   DSIGConstants::s_unicodeStrURIXPF))
                continue;
            if (auto fault = filterCostFault(transform))
                ORVO_THROW(Exception(Error::TransformTooComplex) << SpecificErrorMessage(*fault));
        }
    }
    if (wanted.empty()) return;
    forEachElement(signature->getOwnerDocument()->getDocumentElement(), [&](const DOMElement* element) {
        const DOMNamedNodeMap* attributes = element->getAttributes();
        for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
            const auto* attribute = static_cast<const DOMAttr*>(attributes->item(i));
            if (!isIdAttribute(attribute)) continue;
            auto it = wanted.find(xml::toU16(attribute->getValue()));
            if (it == wanted.end() || it->second == element) continue;
            if (it->second != nullptr)
                ORVO_THROW(Exception(Error::DuplicateId)
                           << SpecificErrorMessage(::nuvex::orvo::toUtf8(it->first)));
            it->second = element;
        }
    });
}

// The element a same-document reference covers: the document element for
// the whole document, the one element carrying the Id otherwise (unique,
// refuseHostileReferences has made sure), null when none does.
const DOMElement* coveredElement(DOMDocument* document, const XMLCh* uri) {
    auto id = referencedId(uri);
    if (!id) return document->getDocumentElement();
    const DOMElement* found = nullptr;
    forEachElement(document->getDocumentElement(), [&](const DOMElement* element) {
        if (found != nullptr) return;
        const DOMNamedNodeMap* attributes = element->getAttributes();
        for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
            const auto* attribute = static_cast<const DOMAttr*>(attributes->item(i));
            if (isIdAttribute(attribute) && *id == xml::toU16(attribute->getValue())) found = element;
        }
    });
    return found;
}

DOMElement* firstDsigChild(const DOMNode* parent, const XMLCh* localName) {
    for (DOMNode* child = parent->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE &&
            XMLString::equals(child->getNamespaceURI(), kDsigNamespace) &&
            XMLString::equals(child->getLocalName(), localName))
            return static_cast<DOMElement*>(child);
    }
    return nullptr;
}

// The ds:Manifest a manifest reference points to.
const DOMNode* manifestNode(const XSECEnv* env, DOMDocument* document, const XMLCh* uri) {
    std::unique_ptr<TXFMBase> object(DSIGReference::getURIBaseTXFM(document, uri, env));
    const DOMNode* node = object->getFragmentNode();
    if (node != nullptr && XMLString::equals(node->getLocalName(), kObjectElement))
        node = firstDsigChild(node, u"Manifest");
    return node;
}

// Every digest is computed by this module (the library's canonicaliser is
// never used); a reference the library read without its element fails.
bool checkOne(const XSECEnv* env, const DOMElement* element) {
    return element != nullptr && checkOwnDigest(env, element);
}

const XSECAlgorithmHandler* signatureHandler(const DOMElement* signedInfo) {
    const DOMElement* method = firstDsigChild(signedInfo, u"SignatureMethod");
    const XMLCh* uri = method ? method->getAttribute(kAlgorithmAttribute) : nullptr;
    const XSECAlgorithmHandler* handler =
        uri ? XSECPlatformUtils::g_algorithmMapper->mapURIToHandler(uri) : nullptr;
    if (handler == nullptr) throw XSECException(XSECException::SigVfyError, "Signature method unknown");
    return handler;
}

void appendTransforms(DSIGReference* reference, const XmlSignatureReference& entry, const XSECEnv* env,
                      DOMDocument* document, DOMElement* referenceElement, bool& smevUsed) {
    // A transform of this module goes into the reference's list and its
    // element into ds:Transforms; both exist once the library has added a
    // transform of its own, so a placeholder is added and taken out again
    // when this module's transform comes first.
    auto addOwn = [&](DSIGTransform* transform) {
        if (reference->getTransforms() == nullptr) {
            reference->appendCanonicalizationTransform(DSIGConstants::s_unicodeStrURIEXC_C14N_NOC);
            DOMElement* transforms = firstDsigChild(referenceElement, kTransformsElement);
            DOMNode* placeholder = transforms->getFirstChild();
            transforms->removeChild(placeholder)->release();
            reference->getTransforms()->removeTransform(0);
        }
        DOMElement* element = transform->createBlankTransform(document);
        firstDsigChild(referenceElement, kTransformsElement)->appendChild(element);
        reference->getTransforms()->addTransform(transform);
    };
    for (const auto& uri : entry.transforms) {
        if (isCanonicalizationUri(uri.c_str())) {
            reference->appendCanonicalizationTransform(uri.c_str());
        } else if (uri == DSIGConstants::s_unicodeStrURIXPF) {
            addOwn(new DsigTransformXPathFilter(env));
        } else if (uri == DSIGConstants::s_unicodeStrURIBASE64) {
            addOwn(new DsigTransformBase64Text(env));
        } else if (uri == DSIGConstants::s_unicodeStrURIENVELOPE) {
            reference->appendEnvelopedSignatureTransform();
        } else if (uri == kSmevTransformUriW) {
            addOwn(new DsigTransformSmev(env));
            smevUsed = true;
        } else {
            ORVO_THROW(Exception(Error::UnsupportedTransform) << SpecificErrorMessage(toUtf8(uri)));
        }
    }
}

DOMElement* lastReferenceElement(DSIGSignature* signature, DOMElement* signatureElement) {
    (void)signature;
    DOMElement* signedInfo = firstDsigChild(signatureElement, u"SignedInfo");
    auto references = referenceElements(signedInfo);
    return references.back();
}

}  // namespace

// ---------------------------------------------------------------------------

template <class T>
BaseXmlSignature<T>::BaseXmlSignature(DOMDocument* document)
    : document_(document),
      provider_(std::make_shared<XSECProvider>()),
      env_(std::make_shared<XSECEnv>(document)) {
    env_->setDSIGNSPrefix(kDsigPrefix);
    // The engine's own digests find Ids as the library's signatures do.
    env_->setIdByAttributeName(true);
    env_->registerIdAttributeNameNS(kWsuNamespace, kIdAttribute);
    RefusingUriResolver resolver;
    provider_->setDefaultURIResolver(&resolver);
    env_->setURIResolver(&resolver);
}

template <class T>
BaseXmlSignature<T>::~BaseXmlSignature() {
    if (signature_ != nullptr) provider_->releaseSignature(signature_);
}

template <class T>
void BaseXmlSignature<T>::replaceSignature(DSIGSignature* signature) {
    if (signature_ != nullptr) provider_->releaseSignature(signature_);
    signature_ = signature;
}

template <class T>
DOMElement* BaseXmlSignature<T>::createSignature(const crypto::PrivateKeyPtr& key,
                                                 const XmlSignatureParams& params,
                                                 const std::u16string& idNamespace) {
    XmlSecAlgorithmHandler::registerGostHandlers();
    const crypto::CertPtr& certificate = key->certificate();
    const auto& table = params.algorithms ? *params.algorithms : GostAlgorithmUris();
    auto algorithms = table.find(certificate->info().publicKeyAlgorithm);
    if (algorithms == table.end())
        ORVO_THROW(Exception(Error::UnsupportedSignatureAlgorithm)
                   << SpecificErrorMessage(certificate->info().publicKeyAlgorithm));
    const std::u16string& digestUri = algorithms->second.digestMethod;

    replaceSignature(provider_->newSignature());
    signature_->setDSIGNSPrefix(kDsigPrefix);
    signature_->setIdByAttributeName(true);
    if (!idNamespace.empty()) signature_->registerIdAttributeNameNS(idNamespace.c_str(), kIdAttribute);
    signature_->setPrettyPrint(false);
    DOMElement* element = signature_->createBlankSignature(document_, params.canonicalizationMethod.c_str(),
                                                           algorithms->second.signatureMethod.c_str());
    signatureElement_ = element;
    std::u16string signatureId;
    if (params.signatureId && !params.signatureId->empty()) {
        signatureId = *params.signatureId;
    } else if (params.xadesMode != 0) {
        signatureId = kSignatureIdPrefix + randomId();
    }
    if (!signatureId.empty()) element->setAttribute(kIdAttribute, signatureId.c_str());

    bool smevUsed = false;
    for (const auto& entry : params.references) {
        DSIGReference* reference = signature_->createReference(entry.uri.c_str(), digestUri.c_str(), nullptr);
        if (entry.id) reference->setId(entry.id->c_str());
        if (entry.type) reference->setType(entry.type->c_str());
        appendTransforms(reference, entry, env_.get(), document_, lastReferenceElement(signature_, element),
                         smevUsed);
    }

    if (params.xadesMode == 1) {
        const std::u16string propertiesId =
            addXadesProperties(*signature_, key->provider(), certificate, params.signingCertificateV2,
                               xml::toU16(element->getAttribute(kIdAttribute)), digestUri);
        DSIGReference* reference = signature_->createReference((kFragmentMark + propertiesId).c_str(),
                                                               digestUri.c_str(), kXadesSignedPropertiesType);
        XmlSignatureReference entry;
        entry.transforms.push_back(kExclusiveC14nUriW);
        if (smevUsed) entry.transforms.push_back(kSmevTransformUriW);
        bool ignored = false;
        appendTransforms(reference, entry, env_.get(), document_, lastReferenceElement(signature_, element),
                         ignored);
    }
    return element;
}

template <class T>
void BaseXmlSignature<T>::signWith(crypto::PrivateKeyPtr key) {
    auto* signingKey = new XmlPrivateKey(std::move(key));
    signature_->setSigningKey(signingKey);
    // The digests and the signature value are computed here, over this
    // module's canonical form, as a check computes them.
    DOMElement* signedInfo = firstDsigChild(signatureElement_, u"SignedInfo");
    for (DOMElement* reference : referenceElements(signedInfo)) writeDigest(env_.get(), reference);
    auto chain = signedInfoChain(signedInfo);
    safeBuffer value;
    if (!signatureHandler(signedInfo)->signToSafeBuffer(chain.get(), nullptr, signingKey, 0, value))
        throw XSECException(XSECException::SigVfyError, "The signature value was not computed");
    DOMElement* valueElement = firstDsigChild(signatureElement_, u"SignatureValue");
    while (DOMNode* child = valueElement->getFirstChild()) valueElement->removeChild(child)->release();
    valueElement->appendChild(document_->createTextNode(value.sbStrToXMLCh()));
}

template <class T>
void BaseXmlSignature<T>::load(DOMElement* signatureNode) {
    replaceSignature(provider_->newSignatureFromDOM(document_, signatureNode));
    signatureElement_ = signatureNode;
    signature_->setIdByAttributeName(true);
    signature_->registerIdAttributeNameNS(kWsuNamespace, kIdAttribute);
    SmevTransformsAside aside(signatureNode);
    signature_->load();
}

template <class T>
XmlSignatureVerification BaseXmlSignature<T>::verify(const crypto::ProviderPtr& provider,
                                                     DOMElement* signatureNode) {
    XmlSecAlgorithmHandler::registerGostHandlers();
    XmlSignatureVerification result;
    try {
        refuseForeignTransforms(signatureNode);
        refuseHostileReferences(signatureNode);
        load(signatureNode);
        refuseForeignTransforms(signature_->getReferenceList());

        auto publicKey = static_cast<T*>(this)->findX509Certificate();
        result.certificate = publicKey->certificate();

        auto format = findOutSignatureFormat(signatureNode);
        result.xades = format.first;
        if (format.first)
            result.signingTime = xadesCheckCertificate(format.second, result.certificate, provider);

        const XmlPublicKey* key = publicKey.get();
        signature_->setSigningKey(publicKey.release());

        // The value over ds:SignedInfo first: no reference is resolved and
        // no transform runs for a signature whose value does not hold.
        DOMElement* signedInfo = firstDsigChild(signatureNode, u"SignedInfo");
        const DOMElement* value = firstDsigChild(signatureNode, u"SignatureValue");
        const std::string valueText = value ? xml::toUtf8(value->getTextContent()) : std::string();
        auto chain = signedInfoChain(signedInfo);
        result.valid = signatureHandler(signedInfo)
                           ->verifyBase64Signature(chain.get(), nullptr, valueText.c_str(), 0, key);
        if (!result.valid) {
            result.errorText = "Validation of <SignedInfo> failed";
            return result;
        }

        const DSIGReferenceList* references = signature_->getReferenceList();
        const auto elements = referenceElements(firstDsigChild(signatureNode, u"SignedInfo"));
        for (DSIGReferenceList::size_type i = 0; i < references->getSize(); ++i) {
            const DSIGReference* reference = references->item(i);
            XmlReferenceVerification entry;
            if (const XMLCh* uri = reference->getURI()) entry.uri = xml::toUtf8(uri);
            entry.element = coveredElement(document_, reference->getURI());
            entry.valid = checkOne(env_.get(), i < elements.size() ? elements[i] : nullptr);
            if (const DSIGReferenceList* manifest = reference->getManifestReferenceList()) {
                const DOMNode* node = manifestNode(env_.get(), document_, reference->getURI());
                const auto manifestElements = node ? referenceElements(node) : std::vector<DOMElement*>{};
                for (DSIGReferenceList::size_type k = 0; k < manifest->getSize(); ++k) {
                    const DSIGReference* item = manifest->item(k);
                    XmlReferenceCheck check;
                    if (const XMLCh* uri = item->getURI()) check.uri = xml::toUtf8(uri);
                    check.element = coveredElement(document_, item->getURI());
                    check.valid =
                        checkOne(env_.get(), k < manifestElements.size() ? manifestElements[k] : nullptr);
                    entry.manifest.push_back(std::move(check));
                }
            }
            result.references.push_back(std::move(entry));
        }
    } catch (const XSECException& e) {
        ORVO_THROW(Exception(Error::VerificationFailed) << SpecificErrorMessage(xml::toUtf8(e.getMsg())));
    } catch (const XSECCryptoException& e) {
        ORVO_THROW(Exception(Error::VerificationFailed)
                   << SpecificErrorMessage(e.getMsg() ? e.getMsg() : ""));
    }
    return result;
}

template <class T>
std::vector<crypto::CertPtr> BaseXmlSignature<T>::signerCertificates() {
    std::vector<crypto::CertPtr> certificates;
    DOMNodeList* signatures = document_->getElementsByTagNameNS(kDsigNamespace, kSignatureElement);
    std::vector<DOMElement*> elements;
    for (XMLSize_t i = 0; i < signatures->getLength(); ++i)
        elements.push_back(static_cast<DOMElement*>(signatures->item(i)));
    for (DOMElement* element : elements) {
        try {
            load(element);
        } catch (const XSECException& e) {
            ORVO_THROW(Exception(Error::VerificationFailed) << SpecificErrorMessage(xml::toUtf8(e.getMsg())));
        }
        certificates.push_back(static_cast<T*>(this)->findX509Certificate()->certificate());
    }
    return certificates;
}

template class BaseXmlSignature<XmlSignature>;
template class BaseXmlSignature<WsSecuritySignature>;

// ---------------------------------------------------------------------------

XmlSignature::XmlSignature(DOMDocument* document) : BaseXmlSignature(document) {}

DOMElement* XmlSignature::sign(crypto::PrivateKeyPtr key, const XmlSignatureParams& params) {
    try {
        const std::vector<char> der = key->certificate()->der();
        DOMElement* element = createSignature(key, params, u"");
        DSIGKeyInfoX509* x509 = signature_->appendX509Data();
        x509->appendX509Certificate(fromUtf8(toBase64(der)).c_str());
        signWith(std::move(key));
        return element;
    } catch (const XSECException& e) {
        ORVO_THROW(Exception(Error::SigningFailed) << SpecificErrorMessage(xml::toUtf8(e.getMsg())));
    }
}

std::unique_ptr<XmlPublicKey> XmlSignature::findX509Certificate() {
    const DSIGKeyInfoList* list = signature_->getKeyInfoList();
    if (list == nullptr || list->getSize() == 0 ||
        list->item(0)->getKeyInfoType() != DSIGKeyInfo::KEYINFO_X509)
        ORVO_THROW(Exception(Error::SignerCertificateNotFound));
    const auto* x509 = static_cast<const DSIGKeyInfoX509*>(list->item(0));
    if (x509->getCertificateListSize() == 0) ORVO_THROW(Exception(Error::SignerCertificateNotFound));
    return std::make_unique<XmlPublicKey>(xml::toU16(x509->getCertificateItem(0)));
}

}  // namespace nuvex::orvo::xmldsig

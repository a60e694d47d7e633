#include "references.h"

#include "utils/base64.h"
#include "utils/text.h"
#include "xmldsig/constants.h"
#include "xmldsig/gost_handler.h"
#include "xmldsig/smev_transform.h"

#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGTransformBase64.hpp>
#include <xsec/dsig/DSIGTransformC14n.hpp>
#include <xsec/dsig/DSIGTransformEnvelope.hpp>
#include <xsec/dsig/DSIGTransformList.hpp>
#include <xsec/framework/XSECAlgorithmHandler.hpp>
#include <xsec/framework/XSECAlgorithmMapper.hpp>
#include <xsec/framework/XSECEnv.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/transformers/TXFMC14n.hpp>
#include <xsec/transformers/TXFMChain.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <memory>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

bool isDsig(const DOMNode* node, const XMLCh* localName) {
    return node->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(node->getNamespaceURI(), kDsigNamespace) &&
           XMLString::equals(node->getLocalName(), localName);
}

const XMLCh* algorithmOf(const DOMElement* element) { return element->getAttribute(kAlgorithmAttribute); }

}  // namespace

BinInputStream* RefusingUriResolver::resolveURI(const XMLCh*) {
    throw XSECException(XSECException::ErrorOpeningURI, "Only same-document references are followed");
}

void DsigTransformXPathFilter::appendTransformer(TXFMChain*) {
    for (DOMNode* child = mp_txfmNode->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE)
            throw XSECException(XSECException::UnsupportedFunction,
                                "XPath Filter 2.0 expressions are not supported");
    }
    // No filter expression: the node set passes unchanged.
}

DOMElement* DsigTransformXPathFilter::createBlankTransform(DOMDocument* document) {
    std::u16string name;
    const XMLCh* prefix = mp_env->getDSIGNSPrefix();
    if (prefix != nullptr && *prefix != 0) {
        name = prefix;
        name += u':';
    }
    name += kTransformElement;
    DOMElement* element = document->createElementNS(kDsigNamespace, name.c_str());
    element->setAttributeNS(nullptr, kAlgorithmAttribute, DSIGConstants::s_unicodeStrURIXPF);
    mp_txfmNode = element;
    return element;
}

bool isCanonicalizationUri(const XMLCh* uri) {
    static const XMLCh* const uris[] = {
        DSIGConstants::s_unicodeStrURIC14N_NOC,     DSIGConstants::s_unicodeStrURIC14N_COM,
        DSIGConstants::s_unicodeStrURIC14N11_NOC,   DSIGConstants::s_unicodeStrURIC14N11_COM,
        DSIGConstants::s_unicodeStrURIEXC_C14N_NOC, DSIGConstants::s_unicodeStrURIEXC_C14N_COM,
    };
    for (const XMLCh* known : uris) {
        if (XMLString::equals(known, uri)) return true;
    }
    return false;
}

bool isAcceptedTransform(const XMLCh* uri) {
    return isCanonicalizationUri(uri) || XMLString::equals(uri, DSIGConstants::s_unicodeStrURIENVELOPE) ||
           XMLString::equals(uri, DSIGConstants::s_unicodeStrURIXPF) ||
           XMLString::equals(uri, DSIGConstants::s_unicodeStrURIBASE64) || XMLString::equals(uri, kSmevTransformUriW);
}

std::vector<DOMElement*> transformElements(const DOMElement* reference) {
    std::vector<DOMElement*> list;
    for (DOMNode* child = reference->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (!isDsig(child, kTransformsElement)) continue;
        for (DOMNode* t = child->getFirstChild(); t != nullptr; t = t->getNextSibling()) {
            if (t->getNodeType() == DOMNode::ELEMENT_NODE) list.push_back(static_cast<DOMElement*>(t));
        }
        break;
    }
    return list;
}

std::vector<DOMElement*> referenceElements(const DOMNode* parent) {
    std::vector<DOMElement*> list;
    for (DOMNode* child = parent->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (isDsig(child, kReferenceElement)) list.push_back(static_cast<DOMElement*>(child));
    }
    return list;
}

bool needsOwnDigest(const DOMElement* reference) {
    for (const DOMElement* transform : transformElements(reference)) {
        const XMLCh* uri = algorithmOf(transform);
        if (XMLString::equals(uri, kSmevTransformUriW) || XMLString::equals(uri, DSIGConstants::s_unicodeStrURIXPF))
            return true;
    }
    return false;
}

bool checkOwnDigest(const XSECEnv* env, const DOMElement* reference) {
    DOMDocument* document = reference->getOwnerDocument();
    const XMLCh* digestUri = nullptr;
    const DOMElement* digestValue = nullptr;
    for (DOMNode* child = reference->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (isDsig(child, u"DigestMethod")) digestUri = algorithmOf(static_cast<const DOMElement*>(child));
        if (isDsig(child, kDigestValueElement)) digestValue = static_cast<const DOMElement*>(child);
    }
    if (digestUri == nullptr || digestValue == nullptr)
        throw XSECException(XSECException::ExpectedDSIGChildNotFound, "Expected <DigestMethod> and <DigestValue>");

    auto list = std::make_unique<DSIGTransformList>();
    for (DOMElement* element : transformElements(reference)) {
        const XMLCh* uri = algorithmOf(element);
        DSIGTransform* transform = nullptr;
        if (XMLString::equals(uri, kSmevTransformUriW)) {
            transform = new DsigTransformSmev(env, element);
        } else if (XMLString::equals(uri, DSIGConstants::s_unicodeStrURIXPF)) {
            transform = new DsigTransformXPathFilter(env, element);
        } else if (isCanonicalizationUri(uri)) {
            transform = new DSIGTransformC14n(env, element);
        } else if (XMLString::equals(uri, DSIGConstants::s_unicodeStrURIENVELOPE)) {
            transform = new DSIGTransformEnvelope(env, element);
        } else if (XMLString::equals(uri, DSIGConstants::s_unicodeStrURIBASE64)) {
            transform = new DSIGTransformBase64(env, element);
        } else {
            throw XSECException(XSECException::UnknownTransform, "Unknown transform");
        }
        list->addTransform(transform);
        transform->load();
    }

    const XMLCh* uri = reference->getAttributeNode(kUriAttribute) ? reference->getAttribute(kUriAttribute) : nullptr;
    TXFMBase* base = DSIGReference::getURIBaseTXFM(document, uri, env);
    std::unique_ptr<TXFMChain> chain(DSIGReference::createTXFMChainFromList(base, list.get()));
    if (chain->getLastTxfm()->getOutputType() == TXFMBase::DOM_NODES) chain->appendTxfm(new TXFMC14n(document));
    const XSECAlgorithmHandler* handler = XSECPlatformUtils::g_algorithmMapper->mapURIToHandler(digestUri);
    if (handler == nullptr || !handler->appendHashTxfm(chain.get(), digestUri))
        throw XSECException(XSECException::SigVfyError, "Hash method unknown");
    std::vector<char> computed;
    readAllBytes(*chain->getLastTxfm(),
                 [&computed](const char* p, std::size_t n) { computed.insert(computed.end(), p, p + n); });
    try {
        const XMLCh* text = digestValue->getTextContent();
        return fromBase64(toUtf8(std::u16string_view(text ? text : u""))) == computed;
    } catch (const std::system_error&) {
        return false;  // not Base64: no match
    }
}

}  // namespace nuvex::orvo::xmldsig

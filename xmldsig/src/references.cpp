/*
 * Builds the transformer chain of a ds:Reference from its DOM children, runs it over what the URI
 * names and hashes the result. referenceDigest() joins the parts: the digest URI from
 * digestParts(), the transforms from transformList() and the start of the chain from uriBase() go
 * to digestThrough(), which reads out the hash. checkOwnDigest() and writeDigest() differ only in
 * what they do with those bytes. A reference with the exclusive C14N and SMEV pair first tries a
 * shorter chain, and goes back to the full one when its element does not qualify. TransformerText
 * and the transform classes supply the Base64 and XPath Filter steps of the chain.
 */
#include "references.h"

#include "c14n_transform.h"
#include "gost_handler.h"
#include "smev_canonicalization.h"
#include "smev_transform.h"
#include "xpath_filter.h"

#include "utils/base64.h"
#include "utils/text.h"
#include "xml_document/xml_string.h"
#include "xmldsig/constants.h"

#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGTransformList.hpp>
#include <xsec/framework/XSECAlgorithmHandler.hpp>
#include <xsec/framework/XSECAlgorithmMapper.hpp>
#include <xsec/framework/XSECEnv.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/transformers/TXFMBase64.hpp>
#include <xsec/transformers/TXFMChain.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

// Goes by namespace and local name, so the prefix in use does not matter. A node made without a
// namespace has neither, and simply does not match.
bool isDsig(const DOMNode* node, const XMLCh* localName) {
    return node->getNodeType() == DOMNode::ELEMENT_NODE &&
           XMLString::equals(node->getNamespaceURI(), kDsigNamespace) &&
           XMLString::equals(node->getLocalName(), localName);
}

// getAttribute answers an empty string, not null, for a missing attribute. In digestParts() a null
// digestUri therefore means that the ds:DigestMethod element itself is absent.
const XMLCh* algorithmOf(const DOMElement* element) {
    return element->getAttribute(kAlgorithmAttribute);
}

// The new element takes the signature prefix of the environment: the prefix "ds" puts "ds:" before
// the name, a null or empty one leaves the name bare. It is returned unattached; placing it in the
// tree is left to the caller.
DOMElement* blankTransform(const XSECEnv* env, DOMDocument* document, const XMLCh* algorithm) {
    std::u16string name;
    const XMLCh* prefix = env->getDSIGNSPrefix();
    if (prefix != nullptr && *prefix != 0) {
        name = prefix;
        name += u':';
    }
    name += kTransformElement;
    DOMElement* element = document->createElementNS(kDsigNamespace, name.c_str());
    element->setAttributeNS(nullptr, kAlgorithmAttribute, algorithm);
    return element;
}

// The text of the node's text and CDATA descendants in document order,
// through elements and entity references, without recursion: the tree may
// be as deep as the parser allows.
void appendText(const DOMNode* root, std::string& out) {
    // Only these two kinds are walked into. Comments and processing instructions fall through to
    // the step to the next sibling and add nothing, so <a>x<b>y</b><!--c-->z</a> gives "xyz".
    auto entered = [](const DOMNode* node) {
        const auto type = node->getNodeType();
        return type == DOMNode::ELEMENT_NODE || type == DOMNode::ENTITY_REFERENCE_NODE;
    };
    const DOMNode* node = root->getFirstChild();
    while (node != nullptr) {
        const auto type = node->getNodeType();
        if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE)
            out += xml::toUtf8(node->getNodeValue());
        if (entered(node) && node->getFirstChild() != nullptr) {
            node = node->getFirstChild();
            continue;
        }
        // Climbs out of finished subtrees until some ancestor has a following sibling. Meeting
        // root turns the node to null before root's own siblings can be looked at, which both ends
        // the loop and keeps the walk inside root.
        while (node != nullptr && node->getNextSibling() == nullptr) {
            node = node->getParentNode();
            if (node == root) node = nullptr;
        }
        if (node != nullptr) node = node->getNextSibling();
    }
}

// The text of a node-set input as a byte stream.
class TransformerText : public TXFMBase {
public:
    explicit TransformerText(DOMDocument* document) : TXFMBase(document) {}

    // Gathers the whole text at once, so that readBytes() only has to copy from it. A node set
    // that is neither a document nor given by a single node throws.
    void setInput(TXFMBase* newInput) override {
        input = newInput;
        const DOMNode* node = input->getNodeType() == DOM_NODE_DOCUMENT
                                  ? static_cast<const DOMNode*>(input->getDocument())
                                  : input->getFragmentNode();
        if (node == nullptr || (input->getNodeType() != DOM_NODE_DOCUMENT &&
                                input->getNodeType() != DOM_NODE_DOCUMENT_FRAGMENT &&
                                input->getNodeType() != DOM_NODE_DOCUMENT_NODE))
            throw XSECException(XSECException::TransformInputOutputFail,
                                "Base64 transform: unsupported node set");
        // A text node has no children for appendText() to walk, so its own value is taken.
        if (node->getNodeType() == DOMNode::TEXT_NODE) {
            text_ = xml::toUtf8(node->getNodeValue());
        } else {
            appendText(node, text_);
        }
    }
    ioType getInputType() const override { return DOM_NODES; }
    ioType getOutputType() const override { return BYTE_STREAM; }
    nodeType getNodeType() const override { return DOM_NODE_NONE; }
    unsigned int readBytes(XMLByte* const toFill, const unsigned int maxToFill) override {
        // offset_ grows only by n, which is at most what is left, so the subtraction cannot wrap.
        // Ten bytes read four at a time come as 4, 4, 2 and then 0, and the 0 tells the reader
        // that the stream has ended.
        std::size_t n = std::min<std::size_t>(maxToFill, text_.size() - offset_);
        std::memcpy(toFill, text_.data() + offset_, n);
        offset_ += n;
        return static_cast<unsigned int>(n);
    }
    DOMDocument* getDocument() const override { return nullptr; }
    DOMNode* getFragmentNode() const override { return nullptr; }
    const XMLCh* getFragmentId() const override { return nullptr; }

private:
    std::string text_;
    std::size_t offset_ = 0;
};

}  // namespace

// Throws rather than answering null, so a reference that gets as far as the resolver ends in an
// error and not in an empty input.
BinInputStream* RefusingUriResolver::resolveURI(const XMLCh*) {
    throw XSECException(XSECException::ErrorOpeningURI, "Only same-document references are followed");
}

// The element children are checked before anything is appended: one child that is not an XPath
// element of the Filter 2.0 namespace throws and leaves the chain as it was. Text and comments
// between them are skipped. The vector holds plain pointers into the transform's DOM element and
// owns none of them.
void DsigTransformXPathFilter::appendTransformer(TXFMChain* input) {
    std::vector<const DOMElement*> filters;
    for (DOMNode* child = mp_txfmNode->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        if (!XMLString::equals(child->getNamespaceURI(), kXPathFilter2Namespace) ||
            !XMLString::equals(child->getLocalName(), u"XPath"))
            throw XSECException(XSECException::XPathFilterError,
                                "Expected <XPath> in the XPath Filter 2.0 transform");
        filters.push_back(static_cast<const DOMElement*>(child));
    }
    // No filter expression: the node set passes unchanged.
    if (filters.empty()) return;
    input->appendTxfm(new TransformerXPathFilter(mp_txfmNode->getOwnerDocument(), std::move(filters)));
}

// Keeps the element in mp_txfmNode, where appendTransformer() looks for filters. A fresh element
// has no children, so the transform passes its input on.
DOMElement* DsigTransformXPathFilter::createBlankTransform(DOMDocument* document) {
    DOMElement* element = blankTransform(mp_env, document, DSIGConstants::s_unicodeStrURIXPF);
    mp_txfmNode = element;
    return element;
}

// The decoder wants bytes. TransformerText is put before it only when the chain so far ends in
// nodes; after a canonicalisation the chain already gives bytes and goes straight in.
void DsigTransformBase64Text::appendTransformer(TXFMChain* input) {
    DOMDocument* document = mp_txfmNode->getOwnerDocument();
    if (input->getLastTxfm()->getOutputType() == TXFMBase::DOM_NODES)
        input->appendTxfm(new TransformerText(document));
    input->appendTxfm(new TXFMBase64(document));
}

DOMElement* DsigTransformBase64Text::createBlankTransform(DOMDocument* document) {
    DOMElement* element = blankTransform(mp_env, document, DSIGConstants::s_unicodeStrURIBASE64);
    mp_txfmNode = element;
    return element;
}

bool isCanonicalizationUri(const XMLCh* uri) {
    // Read anew each time: the library makes these strings at every start
    // and frees them when it stops.
    const XMLCh* const uris[] = {
        DSIGConstants::s_unicodeStrURIC14N_NOC,     DSIGConstants::s_unicodeStrURIC14N_COM,
        DSIGConstants::s_unicodeStrURIC14N11_NOC,   DSIGConstants::s_unicodeStrURIC14N11_COM,
        DSIGConstants::s_unicodeStrURIEXC_C14N_NOC, DSIGConstants::s_unicodeStrURIEXC_C14N_COM,
    };
    for (const XMLCh* known : uris) {
        if (XMLString::equals(known, uri)) return true;
    }
    return false;
}

// This set has to match the branches of transformList(): an algorithm added only here would pass
// this test and then throw there as unknown.
bool isAcceptedTransform(const XMLCh* uri) {
    return isCanonicalizationUri(uri) || XMLString::equals(uri, DSIGConstants::s_unicodeStrURIENVELOPE) ||
           XMLString::equals(uri, DSIGConstants::s_unicodeStrURIXPF) ||
           XMLString::equals(uri, DSIGConstants::s_unicodeStrURIBASE64) ||
           XMLString::equals(uri, kSmevTransformUriW);
}

// Only the first ds:Transforms is read. Without one the list is empty, and the chain starts and
// ends with what the URI names.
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

// Looks at direct children only, so a reference in a nested ds:Manifest is found by a call on that
// manifest, not on an element above it.
std::vector<DOMElement*> referenceElements(const DOMNode* parent) {
    std::vector<DOMElement*> list;
    for (DOMNode* child = parent->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (isDsig(child, kReferenceElement)) list.push_back(static_cast<DOMElement*>(child));
    }
    return list;
}

namespace {

// Both members point into the DOM of the reference and last only as long as its attribute and
// element do.
struct DigestParts {
    const XMLCh* digestUri = nullptr;
    DOMElement* digestValue = nullptr;
};

// Both children are required even though each caller uses only one of them. Thus writeDigest()
// fails on a reference without ds:DigestValue instead of making the element.
DigestParts digestParts(const DOMElement* reference) {
    DigestParts parts;
    for (DOMNode* child = reference->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (isDsig(child, u"DigestMethod"))
            parts.digestUri = algorithmOf(static_cast<const DOMElement*>(child));
        if (isDsig(child, kDigestValueElement)) parts.digestValue = static_cast<DOMElement*>(child);
    }
    if (parts.digestUri == nullptr || parts.digestValue == nullptr)
        throw XSECException(XSECException::ExpectedDSIGChildNotFound,
                            "Expected <DigestMethod> and <DigestValue>");
    return parts;
}

// The element of a reference whose node set is an element and whose only
// transforms are exclusive canonicalisation without comments and then the
// SMEV transform; null for any other reference.
const DOMElement* smevPairElement(DSIGTransformList& list, TXFMBase* base) {
    // A base that is a whole document rather than one node of it fails here and takes the full
    // chain.
    if (list.getSize() != 2 || base->getNodeType() != TXFMBase::DOM_NODE_DOCUMENT_FRAGMENT) return nullptr;
    const auto* canonical = dynamic_cast<const DsigTransformCanonical*>(list.item(0));
    // The class alone does not settle it, since DsigTransformCanonical serves six algorithms. Only
    // the exclusive one without comments fits the shorter path.
    if (canonical == nullptr || dynamic_cast<const DsigTransformSmev*>(list.item(1)) == nullptr ||
        canonical->getCanonicalizationMethod() == nullptr ||
        !XMLString::equals(canonical->getCanonicalizationMethod(),
                           DSIGConstants::s_unicodeStrURIEXC_C14N_NOC))
        return nullptr;
    const DOMNode* fragment = base->getFragmentNode();
    if (fragment == nullptr || fragment->getNodeType() != DOMNode::ELEMENT_NODE) return nullptr;
    return static_cast<const DOMElement*>(fragment);
}

// The order of the elements is the order in which the chain runs, so it is kept. An unknown
// algorithm throws, and the list frees the transforms it already holds.
std::unique_ptr<DSIGTransformList> transformList(const XSECEnv* env, const DOMElement* reference) {
    auto list = std::make_unique<DSIGTransformList>();
    for (DOMElement* element : transformElements(reference)) {
        const XMLCh* uri = algorithmOf(element);
        DSIGTransform* transform = nullptr;
        if (XMLString::equals(uri, kSmevTransformUriW)) {
            transform = new DsigTransformSmev(env, element);
        } else if (XMLString::equals(uri, DSIGConstants::s_unicodeStrURIXPF)) {
            transform = new DsigTransformXPathFilter(env, element);
        } else if (isCanonicalizationUri(uri)) {
            transform = new DsigTransformCanonical(env, element);
        } else if (XMLString::equals(uri, DSIGConstants::s_unicodeStrURIENVELOPE)) {
            transform = new DsigTransformEnveloped(env, element);
        } else if (XMLString::equals(uri, DSIGConstants::s_unicodeStrURIBASE64)) {
            transform = new DsigTransformBase64Text(env, element);
        } else {
            throw XSECException(XSECException::UnknownTransform, "Unknown transform");
        }
        // Added before load(), so that the list already owns the transform if loading throws.
        list->addTransform(transform);
        transform->load();
    }
    return list;
}

// getAttributeNode tells a missing URI attribute (null) from URI="" (the whole document);
// getAttribute alone would give an empty string for both.
std::unique_ptr<TXFMBase> uriBase(const XSECEnv* env, const DOMElement* reference) {
    const XMLCh* uri =
        reference->getAttributeNode(kUriAttribute) ? reference->getAttribute(kUriAttribute) : nullptr;
    return std::unique_ptr<TXFMBase>(DSIGReference::getURIBaseTXFM(reference->getOwnerDocument(), uri, env));
}

// The hash of what `list` makes of `base`. `whileHashing` runs on this
// thread once the chain's output is all read, while the hash may still be
// taking it in.
std::vector<char> digestThrough(DSIGTransformList& list, std::unique_ptr<TXFMBase> base,
                                const XMLCh* digestUri, const std::function<void()>& whileHashing = {}) {
    // Read first, because the next statement hands the base over to the chain.
    DOMDocument* document = base->getDocument();
    std::unique_ptr<TXFMChain> chain(DSIGReference::createTXFMChainFromList(base.release(), &list));
    // A node set left at the end is canonicalised by inclusive C14N 1.0.
    if (chain->getLastTxfm()->getOutputType() == TXFMBase::DOM_NODES)
        chain->appendTxfm(new TransformerC14n(document, C14nParams{}));
    const XSECAlgorithmHandler* handler = XSECPlatformUtils::g_algorithmMapper->mapURIToHandler(digestUri);
    // This module's own handler can run the callback while its hash is still working. With another
    // handler the callback runs after the hash step was appended, so either way it has run once
    // when no error came before it.
    if (const auto* own = dynamic_cast<const XmlSecAlgorithmHandler*>(handler)) {
        own->appendHashTxfmWith(chain.get(), whileHashing);
    } else {
        if (handler == nullptr || !handler->appendHashTxfm(chain.get(), digestUri))
            throw XSECException(XSECException::SigVfyError, "Hash method unknown");
        if (whileHashing) whileHashing();
    }
    std::vector<char> computed;
    // The last transformer is now the hash, so these bytes are the digest value and not the
    // document.
    readAllBytes(*chain->getLastTxfm(),
                 [&computed](const char* p, std::size_t n) { computed.insert(computed.end(), p, p + n); });
    return computed;
}

}  // namespace

std::vector<char> referenceDigest(const XSECEnv* env, const DOMElement* reference) {
    const XMLCh* digestUri = digestParts(reference).digestUri;
    auto list = transformList(env, reference);
    auto base = uriBase(env, reference);
    // The pointer leads into the DOM, not into the base, so it stays valid after the base is moved
    // away below.
    const DOMElement* element = smevPairElement(*list, base.get());
    if (element == nullptr) return digestThrough(*list, std::move(base), digestUri);

    // The SMEV form of an element's exclusive canonical bytes is, for the
    // elements of almost every parsed document, the form of the element
    // itself (SmevCanonicalization::formIsCanonicalBytesForm): then the
    // bytes and their second parse are left out, which is most of a
    // signature's work on a large element. The form is hashed first and
    // whether the element qualifies is found while the hash takes in the
    // last of it, on this thread: Xerces writes into a tree as it reads it,
    // so no two threads read one. An element that does not qualify is
    // digested again over its bytes, and what the first pass gave or threw
    // is dropped.
    bool checked = false;
    bool qualifies = false;
    const auto check = [&checked, &qualifies, element] {
        qualifies = SmevCanonicalization::formIsCanonicalBytesForm(element);
        checked = true;
    };
    std::vector<char> computed;
    std::exception_ptr failure;
    try {
        // With the canonicaliser gone, the SMEV transform is the only one left and takes the
        // element's nodes instead of canonical bytes.
        list->removeTransform(0);
        computed = digestThrough(*list, std::move(base), digestUri, check);
    } catch (...) {
        // Held back, not thrown on: a failure of the short path counts only if the element turns
        // out to qualify. Otherwise the full chain decides.
        failure = std::current_exception();
    }
    // The callback does not run when reading the chain fails, so the check is made up for here.
    if (!checked) check();
    if (qualifies) {
        if (failure) std::rethrow_exception(failure);
        return computed;
    }
    // Built anew because the first list has lost its canonicaliser and the first base was
    // consumed.
    auto fullList = transformList(env, reference);
    return digestThrough(*fullList, uriBase(env, reference), digestUri);
}

bool checkOwnDigest(const XSECEnv* env, const DOMElement* reference) {
    const DOMElement* digestValue = digestParts(reference).digestValue;
    // Computed outside the try block, so a system_error from the digest itself reaches the caller
    // and is not taken for a mismatch.
    const std::vector<char> computed = referenceDigest(env, reference);
    try {
        const XMLCh* text = digestValue->getTextContent();
        return fromBase64(xml::toUtf8(text)) == computed;
    } catch (const std::system_error&) {
        return false;  // not Base64: no match
    }
}

void writeDigest(const XSECEnv* env, DOMElement* reference) {
    DOMElement* digestValue = digestParts(reference).digestValue;
    // Computed before the old content is removed: if a transform or the hash throws,
    // ds:DigestValue keeps what it had. Each removed child is released, since removeChild only
    // unlinks it, and a single text node takes their place.
    const std::vector<char> computed = referenceDigest(env, reference);
    while (DOMNode* child = digestValue->getFirstChild()) digestValue->removeChild(child)->release();
    digestValue->appendChild(
        reference->getOwnerDocument()->createTextNode(fromUtf8(toBase64(computed)).c_str()));
}

}  // namespace nuvex::orvo::xmldsig

/*
 * Runs this module's canonicaliser as a step of an XML-Security-C transform chain. When a step
 * gets its input, it looks at what the step before it yields (bytes, a document, a fragment, whole
 * subtrees or a listed node set) and picks a streaming or a tree canonicaliser; later reads pull
 * the canonical text out in pieces. The enveloped-signature step copies no nodes: it hands on a
 * start node with a filter that cuts the signature away. The ds:Transform classes append these
 * steps for references, and signedInfoChain ends in the same canonicaliser for ds:SignedInfo.
 */
#include "c14n_transform.h"

#include "gost_handler.h"
#include "xerces_text.h"

#include "utils/exception.h"
#include "xml_document/document.h"
#include "xmldsig/constants.h"

#include <xsec/framework/XSECException.hpp>
#include <xsec/transformers/TXFMDocObject.hpp>
#include <xsec/utils/XSECXPathNodeList.hpp>

#include <cstring>
#include <string>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

constexpr char16_t kExclusiveNamespace[] = u"http://www.w3.org/2001/10/xml-exc-c14n#";

// Turns a document-layer error into XSECException, the type of the other failures here, so callers
// in the library meet one kind. what() stands in when there is no specific message.
[[noreturn]] void throwUnparsed(const Exception& e) {
    const std::string* detail = specificErrorMessage(e);
    const std::string text =
        std::string("Canonicalisation: the input bytes do not parse: ") + (detail ? *detail : e.what());
    throw XSECException(XSECException::TransformInputOutputFail, text.c_str());
}

}  // namespace

TransformerC14n::TransformerC14n(DOMDocument* document, C14nParams params)
    : TXFMBase(document), params_(std::move(params)) {}

TransformerC14n::~TransformerC14n() = default;

void TransformerC14n::setInput(TXFMBase* newInput) {
    // The chain deletes what this transformer's input holds: take the input
    // over before anything can throw.
    input = newInput;
    // A working copy: withComments may be cleared below and the branches move the value away,
    // while params_ stays as given.
    C14nParams params = params_;
    if (input->getOutputType() == BYTE_STREAM) {
        // Bytes from an earlier transform (Base64, say) are outside input:
        // they get the document layer's parse with its bounds on entities
        // and depth, not the library's unbounded one.
        readAllBytes(*input, [this](const char* data, std::size_t size) { bytes_.append(data, size); });
        try {
            if (params.method == C14nMethod::Exclusive) {
                stream_ = std::make_unique<ByteStreamCanonicalizer>(bytes_, params);
                // When begin() declines, the same bytes_ go through the full parse below, so
                // nothing may consume them before that.
                if (stream_->begin()) return;
                stream_.reset();
            }
            parsed_ = std::make_shared<xml::Document>(bytes_.data(), bytes_.size());
        } catch (const Exception& e) {
            throwUnparsed(e);
        }
        // The canonicaliser reads the tree after this function has returned, so parsed_ has to
        // live as long as it does. This path returns before the input's comment status is asked:
        // for bytes, the method alone decides on comments.
        canonicalizer_ = std::make_unique<Canonicalizer>(parsed_->dom(), std::move(params));
        return;
    }
    // Comments are written only if the method asks for them and the input still has them. A
    // with-comments method after a step that reports false writes none.
    params.withComments = params.withComments && input->getCommentsStatus();
    switch (input->getNodeType()) {
        case DOM_NODE_DOCUMENT:
            canonicalizer_ = std::make_unique<Canonicalizer>(input->getDocument(), std::move(params));
            break;
        case DOM_NODE_DOCUMENT_FRAGMENT:
        case DOM_NODE_DOCUMENT_NODE:
            canonicalizer_ = std::make_unique<Canonicalizer>(input->getFragmentNode(), std::move(params));
            break;
        case DOM_NODE_XPATH_NODESET: {
            // Ask for subtrees before the list: both kinds report the same node type, and
            // getXPathNodeList throws when a subtree set exists.
            if (const auto* subtrees = dynamic_cast<TransformerSubtrees*>(input)) {
                if (const SubtreeSet* set = subtrees->subtrees()) {
                    canonicalizer_ = std::make_unique<Canonicalizer>(*set, std::move(params));
                    break;
                }
            }
            XSECXPathNodeList* list = &input->getXPathNodeList();
            // The predicate holds only the address of the input's list, so the earlier step must
            // outlive the reading.
            canonicalizer_ = std::make_unique<Canonicalizer>(
                input->getDocument(), [list](const DOMNode* node) { return list->hasNode(node); },
                std::move(params));
            break;
        }
        default:
            throw XSECException(XSECException::XPathError, "Canonicalisation: unknown node-set input");
    }
}

// Serves reads from buffer_ and refills it only once it is used up. Returning 0 marks the end, and
// is also the answer before setInput has chosen a canonicaliser.
unsigned int TransformerC14n::readBytes(XMLByte* const toFill, const unsigned int maxToFill) {
    if (canonicalizer_ == nullptr && stream_ == nullptr) return 0;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
        // At least 64 KiB is requested per refill, so small reads stay cheap: with maxToFill 1024,
        // 65536 bytes are asked for, 1024 are copied, and the rest serves the next calls through
        // offset_.
        const std::size_t atLeast = std::max<std::size_t>(maxToFill, 1u << 16);
        if (stream_ != nullptr) {
            try {
                stream_->read(buffer_, atLeast);
            } catch (const Exception& e) {
                // Streamed bytes are still being parsed at this point, so malformed input can fail
                // here after earlier pieces were delivered.
                throwUnparsed(e);
            }
        } else {
            canonicalizer_->read(buffer_, atLeast);
        }
    }
    const std::size_t n = std::min<std::size_t>(maxToFill, buffer_.size() - offset_);
    std::memcpy(toFill, buffer_.data() + offset_, n);
    offset_ += n;
    return static_cast<unsigned int>(n);
}

XSECXPathNodeList& TransformerSubtrees::getXPathNodeList() {
    if (subtrees_)
        throw XSECException(XSECException::TransformInputOutputFail,
                            "A node set of whole subtrees has no node list");
    // Without a subtree set the inherited list is the output, so a derived step has to fill one of
    // the two.
    return m_XPathMap;
}

std::optional<SubtreeSet> TransformerSubtrees::inputSubtrees(TXFMBase* input) {
    SubtreeSet set;
    switch (input->getNodeType()) {
        case DOM_NODE_DOCUMENT:
            set.start = input->getDocument();
            return set;
        case DOM_NODE_DOCUMENT_FRAGMENT:
        case DOM_NODE_DOCUMENT_NODE:
            set.start = input->getFragmentNode();
            return set;
        case DOM_NODE_XPATH_NODESET:
            if (const auto* earlier = dynamic_cast<TransformerSubtrees*>(input)) {
                // Returned as a copy: filters that the later step adds leave the earlier step's
                // set unchanged.
                if (const SubtreeSet* subtrees = earlier->subtrees()) return *subtrees;
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

TransformerEnveloped::TransformerEnveloped(DOMDocument* document, const DOMNode* transform)
    : TransformerSubtrees(document), transform_(transform) {}

void TransformerEnveloped::setInput(TXFMBase* newInput) {
    input = newInput;
    if (input->getOutputType() != DOM_NODES)
        throw XSECException(XSECException::TransformInputOutputFail,
                            "The enveloped-signature transform requires a node-set input");
    keepComments = input->getCommentsStatus();
    // getDocument() answers with this member, and the next step asks for it.
    mp_expansionDoc = input->getDocument();
    auto set = inputSubtrees(input);
    if (!set || set->start == nullptr)
        throw XSECException(XSECException::EnvelopeError, "The enveloped-signature transform: unknown input");
    // Climbs to the nearest enclosing ds:Signature, for example Transform, Transforms, Reference,
    // SignedInfo, Signature. With nested signatures only the innermost is removed. Namespace and
    // local name are compared, so the prefix does not matter.
    const DOMNode* signature = transform_->getParentNode();
    while (signature != nullptr && !(signature->getNodeType() == DOMNode::ELEMENT_NODE &&
                                     view(signature->getNamespaceURI()) == kDsigNamespace &&
                                     view(signature->getLocalName()) == kSignatureElement))
        signature = signature->getParentNode();
    if (signature == nullptr)
        throw XSECException(XSECException::EnvelopeError,
                            "Unable to find signature owner of node passed to Envelope Transform");
    // Added behind the filters inherited from the input, which stay in force. Cutting out the
    // signature keeps its own digest and signature values, filled in during signing, from changing
    // the digest.
    set->filters.push_back({{SubtreeSet::Operation::Subtract, {signature}}});
    subtrees_ = std::move(set);
}

void DsigTransformEnveloped::appendTransformer(TXFMChain* input) {
    input->appendTxfm(new TransformerEnveloped(mp_txfmNode->getOwnerDocument(), mp_txfmNode));
}

void DsigTransformCanonical::appendTransformer(TXFMChain* input) {
    auto params = c14nParamsFromUri(view(getCanonicalizationMethod()));
    if (!params) throw XSECException(XSECException::UnknownTransform, "Unknown canonicalisation method");
    // A prefix list counts for the exclusive method only; a null list leaves inclusivePrefixes as
    // c14nParamsFromUri set it.
    if (params->method == C14nMethod::Exclusive && getPrefixList() != nullptr)
        params->inclusivePrefixes = parsePrefixList(view(getPrefixList()));
    input->appendTxfm(new TransformerC14n(mp_txfmNode->getOwnerDocument(), std::move(*params)));
}

std::unique_ptr<TXFMChain> signedInfoChain(DOMElement* signedInfo) {
    const DOMElement* method = nullptr;
    for (DOMNode* child = signedInfo->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE &&
            view(child->getNamespaceURI()) == kDsigNamespace &&
            view(child->getLocalName()) == u"CanonicalizationMethod") {
            method = static_cast<const DOMElement*>(child);
            break;
        }
    }
    // A missing element and an unknown algorithm both leave params empty and end in the same
    // exception, so no default method is ever assumed.
    auto params = method ? c14nParamsFromUri(view(method->getAttribute(kAlgorithmAttribute))) : std::nullopt;
    if (!params)
        throw XSECException(XSECException::SigVfyError, "Unknown CanonicalizationMethod of <SignedInfo>");
    if (params->method == C14nMethod::Exclusive) {
        for (DOMNode* child = method->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
            if (child->getNodeType() == DOMNode::ELEMENT_NODE &&
                view(child->getNamespaceURI()) == kExclusiveNamespace &&
                view(child->getLocalName()) == u"InclusiveNamespaces")
                params->inclusivePrefixes =
                    parsePrefixList(view(static_cast<DOMElement*>(child)->getAttribute(u"PrefixList")));
        }
    }
    DOMDocument* document = signedInfo->getOwnerDocument();
    auto* head = new TXFMDocObject(document);
    auto chain = std::make_unique<TXFMChain>(head);
    // Must precede appendTxfm: the canonicaliser inspects its input's node type as soon as it is
    // linked. Passing signedInfo as the fragment limits the output to that element's subtree,
    // while the namespace context of its ancestors remains reachable in the document.
    head->setInput(document, signedInfo);
    chain->appendTxfm(new TransformerC14n(document, std::move(*params)));
    return chain;
}

}  // namespace nuvex::orvo::xmldsig

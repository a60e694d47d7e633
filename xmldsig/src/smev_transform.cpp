#include "smev_transform.h"

#include "gost_handler.h"
#include "smev_canonicalization.h"
#include "transformer_document.h"

#include "utils/exception.h"
#include "xml_document/document.h"
#include "xmldsig/constants.h"

#include <xercesc/dom/DOM.hpp>
#include <xsec/framework/XSECEnv.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/transformers/TXFMChain.hpp>

#include <memory>
#include <string>
#include <utility>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {

DsigTransformSmev::DsigTransformSmev(const XSECEnv* env) : DSIGTransform(env) {}

DsigTransformSmev::DsigTransformSmev(const XSECEnv* env, DOMNode* element) : DSIGTransform(env, element) {}

DsigTransformSmev::~DsigTransformSmev() = default;

void DsigTransformSmev::appendTransformer(TXFMChain* input) {
    auto* transformer = new TransformerSmev(mp_txfmNode->getOwnerDocument());
    input->appendTxfm(transformer);
}

DOMElement* DsigTransformSmev::createBlankTransform(DOMDocument* document) {
    std::u16string name;
    const XMLCh* prefix = mp_env->getDSIGNSPrefix();
    if (prefix != nullptr && *prefix != 0) {
        name = prefix;
        name += u':';
    }
    name += kTransformElement;
    DOMElement* element = document->createElementNS(kDsigNamespace, name.c_str());
    element->setAttributeNS(nullptr, kAlgorithmAttribute, kSmevTransformUriW);
    mp_txfmNode = element;
    return element;
}

TransformerSmev::TransformerSmev(DOMDocument* document) : TXFMBase(document) {}

TransformerSmev::~TransformerSmev() {
    stream_.reset();
    reader_ = nullptr;
    canonicalization_.reset();
}

void TransformerSmev::setInput(TXFMBase* newInput) {
    // The chain deletes what this transformer's input holds: take the input
    // over before anything can throw.
    input = newInput;
    keepComments = false;
    if (input->getOutputType() == BYTE_STREAM) {
        // Bytes are canonicalised as the parser reads them; only a document
        // type declaration (defaults, entities) sends them through a DOM.
        auto stream = std::make_unique<SmevStreamCanonicalization>(input);
        std::string bytes;
        if (stream->begin(bytes)) {
            stream_ = std::move(stream);
            return;
        }
        stream.reset();
        readAllBytes(*input, [&bytes](const char* data, std::size_t size) { bytes.append(data, size); });

        // The document layer's parse: a document type's entities expand
        // within its bounds (Xerces' own count alone lets a few hundred
        // references copy millions of characters), nothing external is read.
        std::shared_ptr<xml::Document> parsed;
        try {
            parsed = std::make_shared<xml::Document>(bytes.data(), bytes.size());
        } catch (const Exception& e) {
            const std::string* detail = specificErrorMessage(e);
            const std::string text = "SMEV transform: the canonical bytes do not parse" +
                                     (detail != nullptr ? ": " + *detail : "");
            throw XSECException(XSECException::TransformInputOutputFail, text.c_str());
        }
        auto* head = new TransformerDocument(mp_expansionDoc, std::move(parsed));
        // The bytes are read: release the transformers before this one.
        TXFMChain previous(input);
        input = head;
    }

    switch (input->getNodeType()) {
        case DOM_NODE_DOCUMENT:
            canonicalization_ = std::make_shared<SmevCanonicalization>(input->getDocument());
            break;
        case DOM_NODE_DOCUMENT_FRAGMENT:
        case DOM_NODE_DOCUMENT_NODE:
            canonicalization_ =
                std::make_shared<SmevCanonicalization>(input->getDocument(), input->getFragmentNode());
            break;
        default:
            throw XSECException(XSECException::XPathError);
    }
    reader_ = canonicalization_.get();
}

unsigned int TransformerSmev::readBytes(XMLByte* const toFill, const unsigned int maxToFill) {
    if (stream_ != nullptr) return static_cast<unsigned int>(stream_->read(toFill, maxToFill));
    if (reader_ == nullptr) return 0;
    return static_cast<unsigned int>(reader_->outputBuffer(toFill, maxToFill));
}

}  // namespace nuvex::orvo::xmldsig

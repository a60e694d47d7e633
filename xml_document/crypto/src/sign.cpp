/*
 * Makes XMLDSig and SMEV 2 WS-Security signatures and puts them into the document being signed.
 * Both paths read the input, resolve what they need from the tree, let an engine produce the
 * signature element, insert it and only then call writeData, so an exception on the way leaves the
 * output unwritten. The small lookup functions insist on exactly one match, because a signature in
 * a guessed place would be worse than an error.
 */
#include "xml_crypto/sign.h"

#include "crypto/private_key.h"
#include "utils/exception.h"
#include "utils/text.h"
#include "xml_crypto/error.h"
#include "xmldsig/constants.h"
#include "xmldsig/xml_signature.h"

#include <xercesc/dom/DOM.hpp>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xml::crypto {
xmldsig::XmlSignatureReference makeReference(const char* uri, std::size_t length) {
    xmldsig::XmlSignatureReference reference;
    // A null uri is read as empty and its length is ignored. So "body" becomes "#body", "#body"
    // stays as it is, and an empty text stays empty, which in XMLDSig refers to the whole
    // document.
    std::string text(uri ? uri : "", uri ? length : 0);
    if (!text.empty() && text[0] != '#') text = "#" + text;
    reference.uri = fromUtf8(text);
    return reference;
}

// References and their transforms keep the order of the request, and transforms are applied in
// that order. A null transforms pointer gives a reference with none. The algorithm table is passed
// on as a pointer, so it must outlive the signing.
xmldsig::XmlSignatureParams makeXmlSignatureParams(const XmlSignOptions& options) {
    xmldsig::XmlSignatureParams params;
    for (const auto& requested : options.references) {
        const std::string uri = requested.uri.value_or("");
        auto reference = makeReference(uri.data(), uri.size());
        if (requested.transforms) {
            for (const auto& transform : *requested.transforms)
                reference.transforms.push_back(fromUtf8(transform));
        }
        params.references.push_back(std::move(reference));
    }
    params.canonicalizationMethod = xmldsig::kExclusiveC14nUriW;
    if (options.signatureId && !options.signatureId->empty())
        params.signatureId = fromUtf8(*options.signatureId);
    params.algorithms = options.algorithms;
    params.xadesMode = options.xadesMode;
    params.signingCertificateV2 = true;
    return params;
}

std::shared_ptr<Element> getSignatureElement(const std::shared_ptr<Document>& document,
                                             const std::string& name,
                                             const std::optional<std::string>& namespaceUri) {
    auto root = document->root();
    // Without a namespace the lookup goes by tag name instead of by namespace and local name. Zero
    // matches and several matches give the same error.
    auto found = namespaceUri && !namespaceUri->empty() ? root->getElementsByTagNameNS(*namespaceUri, name)
                                                        : root->getElementsByTagName(name);
    if (found.size() != 1) ORVO_THROW(Exception(Error::ParentNotFound));
    return std::make_shared<Element>(found.front());
}

// The signature goes into an element of the signed tree: a text node, an
// element of another document or one taken out of the tree (all of which a
// definition can hand over) is no parent.
static bool isElementInTree(const Element& element, const Document& document) {
    const DOMNode* node = element.domElement();
    // The owner document alone proves too little, since a node removed from the tree keeps its
    // owner. Climbing to the topmost ancestor settles it: only a node still in the tree ends at
    // the document itself.
    if (node == nullptr || node->getOwnerDocument() != document.dom()) return false;
    while (node->getParentNode() != nullptr) node = node->getParentNode();
    return node == document.dom();
}

std::shared_ptr<Element> getSignatureElementByXpath(const std::shared_ptr<Document>& document,
                                                    const std::string& expression) {
    auto found = document->selectElements(nullptr, expression);
    if (found.size() != 1 || found.front().domElement() == nullptr)
        ORVO_THROW(Exception(Error::ParentNotFound));
    return std::make_shared<Element>(found.front());
}

std::shared_ptr<Element> getSignatureSiblingElement(const Element& parent, const std::string& name,
                                                    const std::optional<std::string>& namespaceUri) {
    // Unlike getSignatureElement, an absent namespace does not switch to a lookup by tag name; it
    // is passed on as an empty string.
    auto found = parent.getElementsByTagNameNS(namespaceUri.value_or(""), name);
    if (found.size() != 1) ORVO_THROW(Exception(Error::BadPosition));
    return std::make_shared<Element>(found.front());
}

SignatureTarget getXmlAndParentSignatureEl(const XmlSignOptions& options) {
    SignatureTarget target;
    target.document = readData(options.data.input);
    if (options.parentElement) {
        // Input given as a file or bytes has just been parsed into a new tree, so a parentElement
        // can pass this test only when the input is the very document it belongs to.
        if (!isElementInTree(*options.parentElement, *target.document))
            ORVO_THROW(Exception(Error::ParentNotFound));
        target.parent = options.parentElement;
    } else if (options.parentName && !options.parentName->empty()) {
        target.parent = getSignatureElement(target.document, *options.parentName, options.parentNamespace);
    } else if (options.parentXpath && !options.parentXpath->empty()) {
        target.parent = getSignatureElementByXpath(target.document, *options.parentXpath);
    } else {
        ORVO_THROW(Exception(Error::ParentNotFound));
    }
    return target;
}

std::pair<std::int32_t, std::shared_ptr<Element>> getSignaturePosition(const Element& parent,
                                                                       const XmlSignOptions& options) {
    // Any other number is passed through without a sibling, even one out of range such as 7; the
    // switch in xmldsigSign rejects it.
    if (options.position != 2 && options.position != 3) return {options.position, nullptr};
    if (options.siblingElement) return {options.position, options.siblingElement};
    if (!options.siblingName || options.siblingName->empty()) ORVO_THROW(Exception(Error::BadPosition));
    return {options.position,
            getSignatureSiblingElement(parent, *options.siblingName, options.siblingNamespace)};
}

void xmldsigSign(orvo::crypto::PrivateKeyPtr key, XmlSignOptions& options) {
    xmldsigSign(std::move(key), options, getXmlAndParentSignatureEl(options));
}

// Takes the document and parent from target alone; the input and parent fields of options are not
// read here. The position and sibling are resolved after signing, so a bad position is reported
// only once the key has been used.
void xmldsigSign(orvo::crypto::PrivateKeyPtr key, XmlSignOptions& options, const SignatureTarget& target) {
    {
        xmldsig::XmlSignature engine(target.document->dom());
        auto params = makeXmlSignatureParams(options);
        Element signature = target.document->wrap(engine.sign(std::move(key), params));
        auto [position, sibling] = getSignaturePosition(*target.parent, options);
        DOMElement* parent = target.parent->domElement();
        switch (position) {
            case 0: {
                // Text ahead of the first child element stays in front of the signature. With no
                // child element first is null, and insertBefore with a null reference appends.
                DOMNode* first = parent->getFirstElementChild();
                parent->insertBefore(signature.domElement(), first);
                break;
            }
            case 1:
                parent->appendChild(signature.domElement());
                break;
            case 2:
                // The sibling must be a direct child of parent; for any other node the DOM throws
                // an exception.
                parent->insertBefore(signature.domElement(), sibling->domElement());
                break;
            case 3:
                target.parent->insertAfter(signature, *sibling);
                break;
            default:
                ORVO_THROW(Exception(Error::BadPosition));
        }
        target.document->resetXpathContext();
    }
    writeData(options.data, target.document);
}

void wssSign(WssSignOptions& options, orvo::crypto::PrivateKeyPtr key) {
    auto document = readData(options.data.input);
    auto root = document->root();
    // The namespace is taken from the root, so Header and Body are looked up in whichever SOAP
    // version the message uses.
    const std::string envelope = toUtf8(root->domElement()->getNamespaceURI());
    auto headers = root->getElementsByTagNameNS(envelope, "Header");
    if (headers.size() != 1)
        ORVO_THROW(Exception(Error::SchemaMismatch)
                   << SpecificErrorMessage("XML должна содержать единственных тег soap:Header "));

    xmldsig::XmlSignatureParams params;
    params.canonicalizationMethod = xmldsig::kExclusiveC14nUriW;
    params.algorithms = &xmldsig::GostAlgorithmUris();
    params.xadesMode = 0;
    params.signingCertificateV2 = true;
    xmldsig::XmlSignatureReference reference;
    // A given bodyId is used without looking for the Body or comparing it with the element's
    // attribute. Otherwise the single Body must carry a non-empty Id in the wsu namespace; a
    // missing attribute reads as empty and gives the same error.
    if (options.bodyId && !options.bodyId->empty()) {
        reference = makeReference(options.bodyId->data(), options.bodyId->size());
    } else {
        auto bodies = root->getElementsByTagNameNS(envelope, "Body");
        if (bodies.size() != 1)
            ORVO_THROW(Exception(Error::SchemaMismatch)
                       << SpecificErrorMessage("XML должна содержать единственных тег soap:Body "));
        const XMLCh* id =
            bodies.front().domElement()->getAttributeNS(xmldsig::kWsuNamespace, xmldsig::kIdAttribute);
        const std::string bodyId = toUtf8(id);
        if (bodyId.empty())
            ORVO_THROW(Exception(Error::SchemaMismatch)
                       << SpecificErrorMessage("XML должна содержать непустой атрибут soap:Body/@Id"));
        reference = makeReference(bodyId.data(), bodyId.size());
    }
    reference.transforms = {xmldsig::kExclusiveC14nUriW};
    params.references.push_back(std::move(reference));
    {
        xmldsig::WsSecuritySignature engine(document->dom());
        DOMElement* security = engine.sign(std::move(key), params, kSmev2Actor, options.tokenId.value_or(""));
        Element header = headers.front();
        // The header was found before signing, so a message without exactly one Header fails
        // before the key is used.
        header.appendChild(document->wrap(security));
        document->resetXpathContext();
    }
    writeData(options.data, document);
}

}  // namespace nuvex::orvo::xml::crypto

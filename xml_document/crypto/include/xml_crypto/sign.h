// The signing operations of the signing actions: an XMLDSig signature
// placed at a chosen element and position (xmldsigSign), and the SMEV 2
// WS-Security signature of a SOAP message (wssSign). Both read the document
// (readData), sign in place and write it out (writeData).
#pragma once

#include "crypto/fwd.h"
#include "xml_crypto/data_operations.h"
#include "xmldsig/gost_algorithms.h"
#include "xmldsig/records.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nuvex::orvo::xml::crypto {

// The actor of the SMEV 2 header block.
inline constexpr char kSmev2Actor[] = "http://smev.gosuslugi.ru/actors/smev";

struct XmlSignReference {
    std::optional<std::string> uri;
    const std::vector<std::string>* transforms = nullptr;  // transform URIs in order
};

struct XmlSignOptions {
    const xmldsig::AlgorithmTable* algorithms = &xmldsig::GostAlgorithmUris();
    std::vector<XmlSignReference> references;
    std::optional<std::string> signatureId;
    std::int32_t xadesMode = 0;
    XmlDataParams data;
    std::optional<std::string> parentName;
    std::optional<std::string> parentNamespace;
    std::optional<std::string> parentXpath;
    std::shared_ptr<Element> parentElement;  // wins over the three above
    // 0 first child element, 1 last child, 2 before the sibling, 3 after it.
    std::int32_t position = 1;
    std::optional<std::string> siblingName;
    std::optional<std::string> siblingNamespace;
    std::shared_ptr<Element> siblingElement;  // wins over the two above
};

struct WssSignOptions {
    XmlDataParams data;
    std::optional<std::string> bodyId;
    std::optional<std::string> tokenId;
};

struct SignatureTarget {
    std::shared_ptr<Document> document;
    std::shared_ptr<Element> parent;
};

void xmldsigSign(orvo::crypto::PrivateKeyPtr key, XmlSignOptions& options);
void xmldsigSign(orvo::crypto::PrivateKeyPtr key, XmlSignOptions& options, const SignatureTarget& target);
void wssSign(WssSignOptions& options, orvo::crypto::PrivateKeyPtr key);

SignatureTarget getXmlAndParentSignatureEl(const XmlSignOptions& options);
std::shared_ptr<Element> getSignatureElement(const std::shared_ptr<Document>& document,
                                             const std::string& name,
                                             const std::optional<std::string>& namespaceUri);
std::shared_ptr<Element> getSignatureElementByXpath(const std::shared_ptr<Document>& document,
                                                    const std::string& expression);
std::shared_ptr<Element> getSignatureSiblingElement(const Element& parent, const std::string& name,
                                                    const std::optional<std::string>& namespaceUri);
std::pair<std::int32_t, std::shared_ptr<Element>> getSignaturePosition(const Element& parent,
                                                                       const XmlSignOptions& options);
xmldsig::XmlSignatureParams makeXmlSignatureParams(const XmlSignOptions& options);
// "" for no URI, a "#..." URI as it is, anything else with "#" in front.
xmldsig::XmlSignatureReference makeReference(const char* uri, std::size_t length);

}  // namespace nuvex::orvo::xml::crypto

#include "hostile_input.h"

#include "xml_document/document.h"

#include <xercesc/dom/DOMDocumentType.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xml {

InputSource* RefusingEntityResolver::resolveEntity(XMLResourceIdentifier* resource) {
    throw EntityRefused("external resource refused: " +
                        toUtf8(resource != nullptr ? resource->getSystemId() : nullptr));
}

std::size_t entityExpansionLimit(std::size_t inputLength) {
    const std::size_t scaled = inputLength > kEntityExpansionCap / kEntityExpansionRatio
                                   ? kEntityExpansionCap
                                   : inputLength * kEntityExpansionRatio;
    return std::min(kEntityExpansionCap, std::max(kEntityExpansionFloor, scaled));
}

BoundedDomParser::BoundedDomParser(std::size_t inputLength)
    : XercesDOMParser(nullptr, XMLPlatformUtils::fgMemoryManager, nullptr),
      inputLength_(inputLength),
      limit_(entityExpansionLimit(inputLength)) {}

void BoundedDomParser::startElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                                    const XMLCh* const elemPrefix, const RefVectorOf<XMLAttr>& attrList,
                                    const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) {
    if (++depth_ > kMaxElementDepth)
        throw InputBoundExceeded("elements nested deeper than " + std::to_string(kMaxElementDepth));
    for (XMLSize_t i = 0; i < attrCount; ++i)
        attributeBytes_ += 2 * XMLString::stringLen(attrList.elementAt(i)->getValue());
    checkExpansion();
    const std::size_t ends = ends_;
    XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    if (isEmpty && ends_ == ends) --depth_;
}

void BoundedDomParser::endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                                  const XMLCh* const elemPrefix) {
    ++ends_;
    if (depth_ > 0) --depth_;
    XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
}

void BoundedDomParser::docCharacters(const XMLCh* const chars, const XMLSize_t length,
                                     const bool cdataSection) {
    if (entityDepth_ > 0) {
        entityBytes_ += 2 * length;
        checkExpansion();
    }
    XercesDOMParser::docCharacters(chars, length, cdataSection);
}

void BoundedDomParser::startEntityReference(const XMLEntityDecl& entDecl) {
    ++entityDepth_;
    XercesDOMParser::startEntityReference(entDecl);
}

void BoundedDomParser::endEntityReference(const XMLEntityDecl& entDecl) {
    if (entityDepth_ > 0) --entityDepth_;
    XercesDOMParser::endEntityReference(entDecl);
}

void BoundedDomParser::checkExpansion() {
    // Attribute text up to twice the input (UTF-16 bytes) may be the
    // input's own; beyond that it can only come from references.
    const std::size_t ownAttributes = 2 * inputLength_;
    const std::size_t expanded =
        entityBytes_ + (attributeBytes_ > ownAttributes ? attributeBytes_ - ownAttributes : 0);
    if (expanded > limit_)
        throw InputBoundExceeded("entity references expand to more than " + std::to_string(limit_) +
                                 " bytes");
}

HostileInputGuard::HostileInputGuard() {
    securityManager_.setEntityExpansionLimit(kEntityExpansionLimit);
}

void HostileInputGuard::apply(XercesDOMParser& parser) {
    parser.setSecurityManager(&securityManager_);
    parser.setDisableDefaultEntityResolution(true);
    parser.setXMLEntityResolver(&resolver_);
}

bool HostileInputGuard::namesExternalSubset(const DOMDocument* document) {
    const DOMDocumentType* type = document->getDoctype();
    if (type == nullptr) return false;
    return XMLString::stringLen(type->getSystemId()) != 0 || XMLString::stringLen(type->getPublicId()) != 0;
}

}  // namespace nuvex::orvo::xml

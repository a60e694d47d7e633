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

InputBounds::InputBounds(std::size_t inputLength)
    : inputLength_(inputLength), limit_(entityExpansionLimit(inputLength)), maxDepth_(maxElementDepth()) {}

void InputBounds::startElement(std::size_t attributeBytes) {
    if (++depth_ > maxDepth_)
        throw InputBoundExceeded("elements nested deeper than " + std::to_string(maxDepth_));
    attributeBytes_ += attributeBytes;
    checkExpansion();
}

void InputBounds::endElement() {
    if (depth_ > 0) --depth_;
}

void InputBounds::characters(std::size_t bytes) {
    if (entityDepth_ == 0) return;
    entityBytes_ += bytes;
    checkExpansion();
}

void InputBounds::checkExpansion() {
    // Attribute text up to twice the input (UTF-16 bytes) may be the
    // input's own; beyond that it can only come from references.
    const std::size_t ownAttributes = 2 * inputLength_;
    const std::size_t expanded =
        entityBytes_ + (attributeBytes_ > ownAttributes ? attributeBytes_ - ownAttributes : 0);
    if (expanded > limit_)
        throw InputBoundExceeded("entity references expand to more than " + std::to_string(limit_) +
                                 " bytes");
}

BoundedDomParser::BoundedDomParser(std::size_t inputLength) : bounds_(inputLength) {}

void BoundedDomParser::startElement(const XMLElementDecl& elemDecl, const unsigned int urlId,
                                    const XMLCh* const elemPrefix, const RefVectorOf<XMLAttr>& attrList,
                                    const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) {
    std::size_t attributeBytes = 0;
    for (XMLSize_t i = 0; i < attrCount; ++i)
        attributeBytes += 2 * XMLString::stringLen(attrList.elementAt(i)->getValue());
    bounds_.startElement(attributeBytes);
    const std::size_t ends = ends_;
    LinkingDomParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    if (isEmpty && ends_ == ends) bounds_.endElement();
}

void BoundedDomParser::endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                                  const XMLCh* const elemPrefix) {
    ++ends_;
    bounds_.endElement();
    LinkingDomParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
}

void BoundedDomParser::docCharacters(const XMLCh* const chars, const XMLSize_t length,
                                     const bool cdataSection) {
    bounds_.characters(2 * length);
    LinkingDomParser::docCharacters(chars, length, cdataSection);
}

void BoundedDomParser::startEntityReference(const XMLEntityDecl& entDecl) {
    bounds_.startEntity();
    LinkingDomParser::startEntityReference(entDecl);
}

void BoundedDomParser::endEntityReference(const XMLEntityDecl& entDecl) {
    bounds_.endEntity();
    LinkingDomParser::endEntityReference(entDecl);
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

#include "hostile_input.h"

#include "xml_document/document.h"

#include <xercesc/dom/DOMDocumentType.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xml {

InputSource* RefusingEntityResolver::resolveEntity(XMLResourceIdentifier* resource) {
    throw EntityRefused("external resource refused: " +
                        toUtf8(resource != nullptr ? resource->getSystemId() : nullptr));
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

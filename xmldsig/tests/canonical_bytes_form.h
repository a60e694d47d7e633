// The SMEV transform of an element's exclusive canonical bytes, built chain
// by chain: what a reference with both transforms digests when it goes the
// long way, for tests to hold the engine's digests and forms to.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <string>

namespace nuvex::orvo::xmldsig::testing {

std::string smevFormOfCanonicalBytes(XERCES_CPP_NAMESPACE::DOMDocument* document,
                                     XERCES_CPP_NAMESPACE::DOMElement* element);

}  // namespace nuvex::orvo::xmldsig::testing

// XAdES signed properties of SMEV 3 signatures: the block that signing adds
// (signing time and a reference to the signer certificate, covered by a
// reference of the SignedProperties type), the test whether a loaded
// signature has that form, and the check of the signer certificate against
// it. Used by the engine on the thread that signs or checks.
#pragma once

#include "crypto/fwd.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class DSIGSignature;

namespace nuvex::orvo::xmldsig {

inline constexpr char16_t kXadesSignedPropertiesType[] = u"http://uri.etsi.org/01903#SignedProperties";

// The one descendant of `parent` with that name, or null when there is none
// or more than one. A null parent: std::logic_error.
XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* getSingleElementByTagNameNS(
    const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* parent, const XMLCh* namespaceUri,
    const XMLCh* localName);
// The same; none or more than one is xmldsig error 7 naming the element.
XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* safeGetSingleElementByTagNameNS(
    const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* parent, const XMLCh* namespaceUri,
    const XMLCh* localName);

// Appends ds:Object with xades:QualifyingProperties to the signature and
// returns the Id of xades:SignedProperties. The certificate digest is made
// with the hash of the certificate's key through `provider`.
std::u16string addXadesProperties(DSIGSignature& signature, const crypto::ProviderPtr& provider,
                                  const crypto::CertPtr& certificate, bool signingCertificateV2,
                                  const std::u16string& signatureId, const std::u16string& digestMethodUri);

// Whether the loaded ds:Signature element has the XAdES form, and then its
// xades:QualifyingProperties. No ds:Reference at all: xmldsig error 4.
std::pair<bool, XERCES_CPP_NAMESPACE_QUALIFIER DOMElement*> findOutSignatureFormat(
    const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* signature);

// Passes when an xades:Cert of the signing-certificate element names the
// certificate (xmldsig error 8 otherwise; 7 for a malformed block), and
// returns the signing time when there is exactly one xades:SigningTime
// (xmldsig error 11 when it is no xs:dateTime).
std::optional<boost::posix_time::ptime> xadesCheckCertificate(
    const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* qualifyingProperties, const crypto::CertPtr& certificate,
    const crypto::ProviderPtr& provider);

// Base64 of a digest by the library's own crypto provider, for digest URIs
// that are not GOST; an unknown URI is xmldsig error 10 with `detail`.
std::u16string calcHashBase64(const std::vector<char>& data, const std::string& detail,
                              const XMLCh* digestUri);
// Base64 of the hash of the DER with `hashOid` through the provider.
std::u16string certificateDigest(const crypto::ProviderPtr& provider, const std::vector<char>& der,
                                 const char* hashOid);
// The issuer name as text, RDNs from the last to the first when reversed.
std::u16string issuerNameText(const crypto::CertPtr& certificate, bool reversed);

}  // namespace nuvex::orvo::xmldsig

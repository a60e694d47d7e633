// What the signing helpers hand to the XML signature engine, and what its
// verification gives back. Plain values: they own their texts and are moved
// to the caller.
#pragma once

#include "crypto/fwd.h"
#include "xmldsig/gost_algorithms.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::xmldsig {

// One data reference of ds:SignedInfo.
struct XmlSignatureReference {
    std::optional<std::u16string> id;        // Id of ds:Reference
    std::optional<std::u16string> type;      // Type of ds:Reference
    std::vector<std::u16string> transforms;  // transform URIs, applied in this order
    std::u16string uri;                      // URI of ds:Reference
};

struct XmlSignatureParams {
    std::vector<XmlSignatureReference> references;  // in ds:SignedInfo order
    std::u16string canonicalizationMethod;
    std::optional<std::u16string> signatureId;
    // Public-key OID of the certificate to its signature and digest methods.
    const AlgorithmTable* algorithms = &GostAlgorithmUris();
    // 1: add the XAdES signed properties; any non-zero value: generate a
    // signature Id when none is given; 0: neither.
    std::int32_t xadesMode = 0;
    // XAdES form: SigningCertificateV2 with IssuerSerialV2, else
    // SigningCertificate with IssuerSerial.
    bool signingCertificateV2 = false;
};

// `element` is the element of the checked document that a reference
// covered (the document element for the whole document; null when no
// element carries the Id): callers compare it with what they read, so that
// they read what was signed. It lives as long as the document.
struct XmlReferenceCheck {
    bool valid = false;  // the digest matches
    std::optional<std::string> uri;
    const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* element = nullptr;
};

struct XmlReferenceVerification {
    bool valid = false;
    std::optional<std::string> uri;  // UTF-8
    const XERCES_CPP_NAMESPACE_QUALIFIER DOMElement* element = nullptr;
    // The references of a ds:Manifest the reference points to.
    std::vector<XmlReferenceCheck> manifest;
};

struct XmlSignatureVerification {
    bool valid = false;                                // the signature value over ds:SignedInfo is correct
    std::vector<XmlReferenceVerification> references;  // in document order; empty when not valid
    crypto::CertPtr certificate;                       // the signer's
    std::optional<std::string> errorText;              // UTF-8; only when not valid
    bool xades = false;
    std::optional<boost::posix_time::ptime> signingTime;  // XAdES SigningTime
};

}  // namespace nuvex::orvo::xmldsig

// Names, namespaces and algorithm URIs of the XML signature layer, the
// transform lists that signing callers choose from, and the generator of
// random signature Ids.
//
// Wide texts are null-terminated UTF-16 arrays, so they go to Xerces-C and
// XML-Security-C as they stand. Everything here is immutable and may be
// read from any thread.
#pragma once

#include <string>
#include <vector>

namespace nuvex::orvo::xmldsig {

// Prefixes.
inline constexpr char16_t kDsigPrefix[] = u"ds";
inline constexpr char16_t kXadesPrefix[] = u"xades";
inline constexpr char16_t kWssePrefix[] = u"wsse";
inline constexpr char16_t kWsuPrefix[] = u"wsu";
inline constexpr char16_t kSoapEnvelopePrefix[] = u"soapenv";

// Prefixes of generated Ids; a random Id follows.
inline constexpr char16_t kSignatureIdPrefix[] = u"SignId-";
inline constexpr char16_t kSignedPropertiesIdPrefix[] = u"SignedPropertiesId-";
inline constexpr char16_t kCertificateIdPrefix[] = u"CertId-";

// Attribute names.
inline constexpr char16_t kIdAttribute[] = u"Id";
inline constexpr char16_t kAlgorithmAttribute[] = u"Algorithm";
inline constexpr char16_t kUriAttribute[] = u"URI";
inline constexpr char16_t kTypeAttribute[] = u"Type";
inline constexpr char16_t kTargetAttribute[] = u"Target";
inline constexpr char16_t kEncodingTypeAttribute[] = u"EncodingType";
inline constexpr char16_t kValueTypeAttribute[] = u"ValueType";
inline constexpr char16_t kActorAttribute[] = u"actor";
inline constexpr char16_t kRoleAttribute[] = u"role";

// Element names.
inline constexpr char16_t kSignatureElement[] = u"Signature";
inline constexpr char16_t kKeyInfoElement[] = u"KeyInfo";
inline constexpr char16_t kReferenceElement[] = u"Reference";
inline constexpr char16_t kObjectElement[] = u"Object";
inline constexpr char16_t kTransformElement[] = u"Transform";
inline constexpr char16_t kTransformsElement[] = u"Transforms";
inline constexpr char16_t kDigestValueElement[] = u"DigestValue";
inline constexpr char16_t kSecurityElement[] = u"Security";
inline constexpr char16_t kBinarySecurityTokenElement[] = u"BinarySecurityToken";
inline constexpr char16_t kSecurityTokenReferenceElement[] = u"SecurityTokenReference";

inline constexpr char16_t kFragmentMark[] = u"#";

// Namespaces.
inline constexpr char16_t kDsigNamespace[] = u"http://www.w3.org/2000/09/xmldsig#";
inline constexpr char16_t kSoap11Namespace[] = u"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char16_t kSoap12Namespace[] = u"http://www.w3.org/2003/05/soap-envelope";
inline constexpr char16_t kWsseNamespace[] =
    u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr char16_t kWsuNamespace[] =
    u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr char16_t kXadesNamespace[] = u"http://uri.etsi.org/01903/v1.3.2#";
inline constexpr char16_t kXmlnsNamespace[] = u"http://www.w3.org/2000/xmlns/";

// WS-Security token types.
inline constexpr char16_t kBase64BinaryEncodingType[] =
    u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
inline constexpr char16_t kX509TokenValueType[] =
    u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";

// Transforms and canonicalisation methods.
inline constexpr char kExclusiveC14nUri[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
inline constexpr char16_t kExclusiveC14nUriW[] = u"http://www.w3.org/2001/10/xml-exc-c14n#";
inline constexpr char kEnvelopedSignatureUri[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline constexpr char16_t kXPathFilter2UriW[] = u"http://www.w3.org/2002/06/xmldsig-filter2";
inline constexpr char kSmevTransformUri[] = "urn://smev-gov-ru/xmldsig/transform";
inline constexpr char16_t kSmevTransformUriW[] = u"urn://smev-gov-ru/xmldsig/transform";

// Transform lists of signed references, in the order they are applied.
const std::vector<std::string>& exclusiveC14nTransforms();
const std::vector<std::string>& envelopedTransforms();
const std::vector<std::string>& smevTransforms();

// A version-4 UUID from the cryptographic random source, as 36 characters
// of lower-case hexadecimal digits in groups 8-4-4-4-12.
std::u16string randomId();

}  // namespace nuvex::orvo::xmldsig

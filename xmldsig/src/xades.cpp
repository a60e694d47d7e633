/*
 * Writes the XAdES signed properties into a signature being made, recognises them in a loaded one,
 * and compares them with the signer certificate. On signing, the block is built under a new
 * ds:Object and its Id is returned, so that a reference can cover it. On checking,
 * findOutSignatureFormat yields the xades:QualifyingProperties element that xadesCheckCertificate
 * then takes. The digest algorithm written and the one recomputed must agree: GOST digests go
 * through the crypto provider, others through the XML security library. Lookups go by namespace
 * and local name and mostly demand exactly one match.
 */
#include "xades.h"

#include "crypto/asn1.h"
#include "crypto/certificate.h"
#include "crypto/distinguished_name.h"
#include "crypto/hash.h"
#include "utils/base64.h"
#include "utils/exception.h"
#include "utils/text.h"
#include "utils/xs_datetime.h"
#include "xml_document/xml_string.h"
#include "xmldsig/constants.h"
#include "xmldsig/error.h"
#include "xmldsig/gost_algorithms.h"

#include <xercesc/dom/DOM.hpp>
#include <xsec/dsig/DSIGConstants.hpp>
#include <xsec/dsig/DSIGObject.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/XSECCryptoHash.hpp>
#include <xsec/enc/XSECCryptoProvider.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <memory>
#include <stdexcept>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xmldsig {
namespace {

// These are local names only; the namespace is given at each use. DigestMethod, DigestValue,
// X509IssuerName and X509SerialNumber are used in the ds namespace, the rest in the XAdES one.
constexpr char16_t kQualifyingProperties[] = u"QualifyingProperties";
constexpr char16_t kSignedProperties[] = u"SignedProperties";
constexpr char16_t kSignedSignatureProperties[] = u"SignedSignatureProperties";
constexpr char16_t kSigningTime[] = u"SigningTime";
constexpr char16_t kSigningCertificate[] = u"SigningCertificate";
constexpr char16_t kSigningCertificateV2[] = u"SigningCertificateV2";
constexpr char16_t kCert[] = u"Cert";
constexpr char16_t kCertDigest[] = u"CertDigest";
constexpr char16_t kIssuerSerial[] = u"IssuerSerial";
constexpr char16_t kIssuerSerialV2[] = u"IssuerSerialV2";
constexpr char16_t kDigestMethod[] = u"DigestMethod";
constexpr char16_t kDigestValue[] = u"DigestValue";
constexpr char16_t kX509IssuerName[] = u"X509IssuerName";
constexpr char16_t kX509SerialNumber[] = u"X509SerialNumber";

// Detail text for calcHashBase64, which throws it when the DigestMethod of a certificate digest is
// neither in the GOST table nor among the library's digests.
const char kUnsupportedCertDigest[] =
    "XAdES: ошибка проверки хэша сертификата: алгоритм, указанный в элементе CertDigest/ds::DigestMethod, не "
    "поддерживается";

DOMElement* xadesElement(DOMDocument* document, const XMLCh* localName) {
    DOMElement* element = document->createElementNS(kXadesNamespace, localName);
    element->setPrefix(kXadesPrefix);
    return element;
}

DOMElement* dsElement(DOMDocument* document, const XMLCh* localName) {
    DOMElement* element = document->createElementNS(kDsigNamespace, localName);
    element->setPrefix(kDsigPrefix);
    return element;
}

// Returns its argument, so that an element can be created, filled and appended in one expression.
DOMElement* withText(DOMElement* element, const std::u16string& text) {
    element->appendChild(element->getOwnerDocument()->createTextNode(text.c_str()));
    return element;
}

std::size_t countDescendants(const DOMElement* parent, const XMLCh* ns, const XMLCh* name) {
    return parent->getElementsByTagNameNS(ns, name)->getLength();
}

// The flag tells a failed decoding from one that gave no bytes. Bad Base64 in a signature thus
// becomes a mismatch for the callers instead of an exception.
std::vector<char> decodedOrEmpty(const std::string& base64, bool& ok) {
    try {
        ok = true;
        return fromBase64(base64);
    } catch (const std::exception&) {
        ok = false;
        return {};
    }
}

// The certificate digest of one xades:Cert matches the certificate.
bool digestMatches(const DOMElement* certDigest, const std::vector<char>& der,
                   const crypto::ProviderPtr& provider) {
    // Both elements must occur exactly once; otherwise safeGetSingleElementByTagNameNS throws
    // XadesSchemaMismatch, so a malformed block is an error and not a mere mismatch.
    const DOMElement* method = safeGetSingleElementByTagNameNS(certDigest, kDsigNamespace, kDigestMethod);
    const DOMElement* value = safeGetSingleElementByTagNameNS(certDigest, kDsigNamespace, kDigestValue);
    const std::u16string algorithm = xml::toU16(method->getAttribute(kAlgorithmAttribute));
    std::u16string computed;
    const auto& oids = GostDigestOids();
    // The algorithm comes from the signature itself. A URI in the GOST table gives the OID for the
    // provider; any other goes to calcHashBase64, which throws when it does not know it. Both
    // branches yield Base64.
    if (auto it = oids.find(algorithm); it != oids.end()) {
        computed = certificateDigest(provider, der, it->second.c_str());
    } else {
        computed = calcHashBase64(der, kUnsupportedCertDigest, algorithm.c_str());
    }
    // The values compare as bytes, so that a value broken into lines
    // matches.
    bool ok = false;
    auto given = decodedOrEmpty(xml::toUtf8(value->getTextContent()), ok);
    return ok && given == fromBase64(toUtf8(computed));
}

bool checkCertV2(const DOMElement* cert, const crypto::CertPtr& certificate, const std::vector<char>& der,
                 const crypto::ProviderPtr& provider) {
    if (!digestMatches(safeGetSingleElementByTagNameNS(cert, kXadesNamespace, kCertDigest), der, provider))
        return false;
    const DOMElement* issuerSerial = getSingleElementByTagNameNS(cert, kXadesNamespace, kIssuerSerialV2);
    // Without a single IssuerSerialV2 the digest alone decides.
    if (issuerSerial == nullptr) return true;
    bool ok = false;
    auto bytes = decodedOrEmpty(xml::toUtf8(issuerSerial->getTextContent()), ok);
    if (!ok) return false;
    try {
        return certificate->checkEssIssuerSerial(bytes.data(), bytes.size());
    } catch (const std::system_error&) {
        return false;  // not an IssuerSerial at all
    }
}

// The older form needs issuer and serial number as well as the digest. The text comparisons come
// first, so the digest is computed only for an entry that already names this certificate, and a
// malformed CertDigest shows up only then.
bool checkCertV1(const DOMElement* cert, const crypto::CertPtr& certificate, const std::vector<char>& der,
                 const crypto::ProviderPtr& provider) {
    const DOMElement* issuerSerial = safeGetSingleElementByTagNameNS(cert, kXadesNamespace, kIssuerSerial);
    const DOMElement* serial =
        safeGetSingleElementByTagNameNS(issuerSerial, kDsigNamespace, kX509SerialNumber);
    const auto& number = certificate->serialNumber();
    // Compared as exact text with the conversion that addXadesProperties also writes, so
    // whitespace around the number in the element is a mismatch.
    if (xml::toUtf8(serial->getTextContent()) !=
        crypto::asn1IntegerToString(true, number.data(), number.size()))
        return false;
    const DOMElement* issuer = safeGetSingleElementByTagNameNS(issuerSerial, kDsigNamespace, kX509IssuerName);
    const std::u16string name = xml::toU16(issuer->getTextContent());
    // Signers differ in the order of the RDNs: for an issuer encoded as C, O, CN, both the text
    // from C to CN and the one from CN to C are accepted. Only when neither equals the text is it
    // compared with the encoded name by checkDistinguishedName.
    if (name != issuerNameText(certificate, true) && name != issuerNameText(certificate, false)) {
        const std::string text = toUtf8(name);
        const auto& encoded = certificate->info().issuer;
        if (!crypto::checkDistinguishedName(encoded.data(), encoded.size(), text.data(), text.size()))
            return false;
    }
    return digestMatches(safeGetSingleElementByTagNameNS(cert, kXadesNamespace, kCertDigest), der, provider);
}

// One row of the table in calcHashBase64; the URI is borrowed from the library's constants and not
// owned.
struct HashUri {
    const XMLCh* uri;
    XSECCryptoHash::HashType type;
};

}  // namespace

DOMElement* getSingleElementByTagNameNS(const DOMElement* parent, const XMLCh* namespaceUri,
                                        const XMLCh* localName) {
    if (parent == nullptr)
        ORVO_THROW(
            std::logic_error("getSingleElementByTagNameNS: внутреняя ошибка - пустой родительский элемент"));
    DOMNodeList* list = parent->getElementsByTagNameNS(namespaceUri, localName);
    // The search covers all depths, so a namesake nested deeper counts too: one child and one
    // grandchild of that name make two, and the result is null.
    return list->getLength() == 1 ? static_cast<DOMElement*>(list->item(0)) : nullptr;
}

DOMElement* safeGetSingleElementByTagNameNS(const DOMElement* parent, const XMLCh* namespaceUri,
                                            const XMLCh* localName) {
    DOMElement* element = getSingleElementByTagNameNS(parent, namespaceUri, localName);
    if (element == nullptr)
        ORVO_THROW(Exception(Error::XadesSchemaMismatch) << SpecificErrorMessage(xml::toUtf8(localName)));
    return element;
}

std::u16string certificateDigest(const crypto::ProviderPtr& provider, const std::vector<char>& der,
                                 const char* hashOid) {
    auto hash = crypto::hashData(provider, der, hashOid);
    return fromUtf8(toBase64(hash));
}

std::u16string issuerNameText(const crypto::CertPtr& certificate, bool reversed) {
    const auto& issuer = certificate->info().issuer;
    return fromUtf8(crypto::distinguishedNameStr(reversed, issuer.data(), issuer.size()));
}

std::u16string calcHashBase64(const std::vector<char>& data, const std::string& detail,
                              const XMLCh* digestUri) {
    // The provider is a global of the library, so the library must be initialised before any
    // digest is made here.
    XSECCryptoProvider* provider = XSECPlatformUtils::g_cryptoProvider;
    if (provider == nullptr)
        ORVO_THROW(Exception(Error::InternalError)
                   << SpecificErrorMessage("XSECPlatformUtils: криптопровайдер не зарегистрирован"));
    const HashUri uris[] = {
        {DSIGConstants::s_unicodeStrURISHA1, XSECCryptoHash::HASH_SHA1},
        {DSIGConstants::s_unicodeStrURISHA224, XSECCryptoHash::HASH_SHA224},
        {DSIGConstants::s_unicodeStrURISHA256, XSECCryptoHash::HASH_SHA256},
        {DSIGConstants::s_unicodeStrURISHA384, XSECCryptoHash::HASH_SHA384},
        {DSIGConstants::s_unicodeStrURISHA512, XSECCryptoHash::HASH_SHA512},
        {DSIGConstants::s_unicodeStrURIMD5, XSECCryptoHash::HASH_MD5},
    };
    // HASH_NONE stays in place when no row equals the URI, and stands for an unknown algorithm
    // below.
    XSECCryptoHash::HashType type = XSECCryptoHash::HASH_NONE;
    for (const auto& row : uris) {
        if (XMLString::equals(row.uri, digestUri)) type = row.type;
    }
    // The caller owns the hash object that the provider returns. A null from the provider ends in
    // the same error as an unknown URI.
    std::unique_ptr<XSECCryptoHash> hash(type == XSECCryptoHash::HASH_NONE ? nullptr : provider->hash(type));
    if (!hash) ORVO_THROW(Exception(Error::UnsupportedDigestAlgorithm) << SpecificErrorMessage(detail));
    // The cast drops const only because the library's parameter is not const.
    hash->hash(reinterpret_cast<unsigned char*>(const_cast<char*>(data.data())),
               static_cast<unsigned int>(data.size()));
    // The longest digest in the table, SHA-512, takes 64 bytes, so the buffer has room to spare;
    // only the length that finish returns is encoded.
    unsigned char value[256];
    unsigned int length = hash->finish(value, sizeof value);
    return fromUtf8(toBase64(value, length));
}

std::u16string addXadesProperties(DSIGSignature& signature, const crypto::ProviderPtr& provider,
                                  const crypto::CertPtr& certificate, bool signingCertificateV2,
                                  const std::u16string& signatureId, const std::u16string& digestMethodUri) {
    // The ds:Object is attached to the signature first, and the rest is hung below it.
    DSIGObject* object = signature.appendObject();
    DOMDocument* document = signature.getParentDocument();

    DOMElement* qualifying = xadesElement(document, kQualifyingProperties);
    // Target must name the Id of this ds:Signature; findOutSignatureFormat compares the two and
    // treats the signature as plain when they differ.
    qualifying->setAttribute(kTargetAttribute, (kFragmentMark + signatureId).c_str());
    // Creating an element with a namespace adds no xmlns attribute to the DOM. The declaration is
    // therefore set by hand, so that canonicalisation, which works from attribute nodes, sees the
    // prefix declared.
    qualifying->setAttributeNS(DSIGConstants::s_unicodeStrURIXMLNS, kXadesPrefix, kXadesNamespace);
    qualifying->getAttributeNodeNS(DSIGConstants::s_unicodeStrURIXMLNS, kXadesPrefix)->setPrefix(u"xmlns");
    object->appendChild(qualifying);

    // A random part keeps the Id apart from others in the document. It is returned at the end,
    // because the reference to the signed properties has to carry it.
    const std::u16string id = kSignedPropertiesIdPrefix + randomId();
    DOMElement* signedProperties = xadesElement(document, kSignedProperties);
    signedProperties->setAttribute(kIdAttribute, id.c_str());
    // The library finds the element by this Id before the signature is
    // placed into the document.
    signedProperties->setIdAttribute(kIdAttribute, true);
    qualifying->appendChild(signedProperties);

    DOMElement* signatureProperties = xadesElement(document, kSignedSignatureProperties);
    signedProperties->appendChild(signatureProperties);
    // The order of the children matters: the XAdES schema has the signing time before the signing
    // certificate.
    signatureProperties->appendChild(withText(xadesElement(document, kSigningTime), xsDateTimeNow()));
    DOMElement* signingCertificate =
        xadesElement(document, signingCertificateV2 ? kSigningCertificateV2 : kSigningCertificate);
    signatureProperties->appendChild(signingCertificate);
    DOMElement* cert = xadesElement(document, kCert);
    signingCertificate->appendChild(cert);
    DOMElement* certDigest = xadesElement(document, kCertDigest);
    cert->appendChild(certDigest);
    DOMElement* method = dsElement(document, kDigestMethod);
    // The URI written here is the caller's, while the digest below is made with the hash named by
    // the certificate's hashAlgorithmOid. The two must mean the same algorithm, since
    // digestMatches recomputes the digest from the URI alone.
    method->setAttribute(kAlgorithmAttribute, digestMethodUri.c_str());
    certDigest->appendChild(method);
    certDigest->appendChild(
        withText(dsElement(document, kDigestValue),
                 certificateDigest(provider, certificate->der(), certificate->hashAlgorithmOid())));
    // The two versions identify the issuer differently: V2 holds one Base64 value, which
    // checkCertV2 decodes, and the older form holds the name and number as separate texts for
    // checkCertV1.
    if (signingCertificateV2) {
        cert->appendChild(withText(xadesElement(document, kIssuerSerialV2),
                                   fromUtf8(certificate->getEssIssuerSerialBase64())));
    } else {
        DOMElement* issuerSerial = xadesElement(document, kIssuerSerial);
        cert->appendChild(issuerSerial);
        // The reversed order is written; checkCertV1 compares with this same text first.
        issuerSerial->appendChild(
            withText(dsElement(document, kX509IssuerName), issuerNameText(certificate, true)));
        const auto& serial = certificate->serialNumber();
        issuerSerial->appendChild(
            withText(dsElement(document, kX509SerialNumber),
                     fromUtf8(crypto::asn1IntegerToString(true, serial.data(), serial.size()))));
    }
    return id;
}

std::pair<bool, DOMElement*> findOutSignatureFormat(const DOMElement* signature) {
    // Only ds:Reference elements are counted, at any depth; a wsse:Reference in the KeyInfo has
    // another namespace and does not count.
    DOMNodeList* references = signature->getElementsByTagNameNS(kDsigNamespace, kReferenceElement);
    if (references->getLength() == 0)
        ORVO_THROW(Exception(Error::VerificationFailed)
                   << SpecificErrorMessage("Отсутствуют ссылки на подписанные элементы"));
    const DOMElement* reference = nullptr;
    // The first reference of the SignedProperties type is taken, and later ones of that type are
    // not looked at.
    for (XMLSize_t i = 0; i < references->getLength() && reference == nullptr; ++i) {
        auto* candidate = static_cast<const DOMElement*>(references->item(i));
        if (XMLString::equals(candidate->getAttribute(kTypeAttribute), kXadesSignedPropertiesType))
            reference = candidate;
    }
    // From here on, a part that is missing, repeated or does not fit makes the signature plain
    // rather than an error.
    const std::pair<bool, DOMElement*> plain{false, nullptr};
    if (reference == nullptr) return plain;

    // The first character of Target and URI is the "#" of a same-document
    // reference; it is dropped without looking at it.
    auto tail = [](const XMLCh* text) {
        // For example "#abc" gives "abc". An empty attribute is returned as it is, since substr(1)
        // on an empty string would throw.
        std::u16string s = xml::toU16(text);
        return s.empty() ? s : s.substr(1);
    };
    // There must be a single ds:Object below the signature; with two, the result is plain even if
    // one of them holds the XAdES block.
    DOMElement* object = getSingleElementByTagNameNS(signature, kDsigNamespace, kObjectElement);
    if (object == nullptr) return plain;
    DOMElement* qualifying = getSingleElementByTagNameNS(object, kXadesNamespace, kQualifyingProperties);
    if (qualifying == nullptr) return plain;
    if (tail(qualifying->getAttribute(kTargetAttribute)) != xml::toU16(signature->getAttribute(kIdAttribute)))
        return plain;
    DOMElement* signedProperties =
        getSingleElementByTagNameNS(qualifying, kXadesNamespace, kSignedProperties);
    if (signedProperties == nullptr) return plain;
    // Ties the typed reference to this very element: its URI without the first character must be
    // the Id of the SignedProperties found.
    if (xml::toU16(signedProperties->getAttribute(kIdAttribute)) !=
        tail(reference->getAttribute(kUriAttribute)))
        return plain;
    if (getSingleElementByTagNameNS(signedProperties, kXadesNamespace, kSigningCertificateV2) == nullptr &&
        getSingleElementByTagNameNS(signedProperties, kXadesNamespace, kSigningCertificate) == nullptr)
        return plain;
    return {true, qualifying};
}

std::optional<boost::posix_time::ptime> xadesCheckCertificate(const DOMElement* qualifyingProperties,
                                                              const crypto::CertPtr& certificate,
                                                              const crypto::ProviderPtr& provider) {
    const DOMElement* signingCertificate =
        getSingleElementByTagNameNS(qualifyingProperties, kXadesNamespace, kSigningCertificateV2);
    // The version found also chooses how each xades:Cert is read. The older element is sought only
    // when there is no single V2 one, and its absence is then a schema error.
    const bool v2 = signingCertificate != nullptr;
    if (!v2)
        signingCertificate =
            safeGetSingleElementByTagNameNS(qualifyingProperties, kXadesNamespace, kSigningCertificate);

    const std::vector<char> der = certificate->der();
    DOMNodeList* certs = signingCertificate->getElementsByTagNameNS(kXadesNamespace, kCert);
    bool matched = false;
    // Stops at the first entry that matches. A malformed entry before it throws from the helpers,
    // and an element without entries ends as a mismatch.
    for (XMLSize_t i = 0; i < certs->getLength() && !matched; ++i) {
        auto* cert = static_cast<const DOMElement*>(certs->item(i));
        matched = v2 ? checkCertV2(cert, certificate, der, provider)
                     : checkCertV1(cert, certificate, der, provider);
    }
    if (!matched) ORVO_THROW(Exception(Error::XadesCertificateMismatch));

    std::optional<boost::posix_time::ptime> signingTime;
    // None or several signing times give an empty result and no error. This comes after the
    // certificate check, so a wrong certificate is reported before a bad time.
    if (countDescendants(qualifyingProperties, kXadesNamespace, kSigningTime) == 1) {
        const DOMElement* element =
            getSingleElementByTagNameNS(qualifyingProperties, kXadesNamespace, kSigningTime);
        try {
            signingTime = parseXsDateTime(xml::toUtf8(element->getTextContent()));
        } catch (const std::exception& e) {
            ORVO_THROW(Exception(Error::XadesBadTimestamp) << SpecificErrorMessage(e.what()));
        }
    }
    return signingTime;
}

}  // namespace nuvex::orvo::xmldsig

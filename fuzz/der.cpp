// Both DER readers on one input: the crypto library's tree reader with the
// value conversions and name decoders built on it, the provider layer's
// element reader, and the certificate and CRL objects made from the bytes.
#include "softcsp/der.h"

#include "reached.h"

#include "crypto/asn1.h"
#include "crypto/certificate.h"
#include "crypto/crl.h"
#include "crypto/distinguished_name.h"
#include "crypto/name_info.h"
#include "softcsp/certificate.h"
#include "utils/exception.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace {

using namespace nuvex::orvo;

// Picks a conversion by the whole tag byte, then recurses, so a nested value gets the same
// treatment as a top-level one. Results are dropped. The conversions in the switch have no
// handler, so an exception from one leaves the entry point and ends the run.
void visit(const crypto::Tlv& tlv) {
    switch (tlv.tag) {
        case 0x02:
            crypto::asn1IntegerToString(false, tlv.contents, tlv.contentsLength);
            crypto::asn1IntegerToString(true, tlv.contents, tlv.contentsLength);
            break;
        case 0x06:
            crypto::oidFromDer(tlv.contents, tlv.contentsLength);
            break;
        case 0x17:
            crypto::parseUtcTime(tlv.contents, tlv.contentsLength);
            break;
        case 0x18:
            crypto::parseGeneralizedTime(tlv.contents, tlv.contentsLength);
            break;
        // Every SEQUENCE at any level goes to the name parser, not just real names, so it must
        // cope with unrelated structures.
        case 0x30:
            crypto::parseName(tlv);
            break;
        case 0x31:
            crypto::parseRdn(tlv);
            break;
        default:
            break;
    }
    // Any primitive value is tried as text whatever its tag. Only std::runtime_error counts as a
    // refusal here; a std::logic_error such as std::invalid_argument would pass through.
    if (!tlv.constructed()) {
        try {
            crypto::asn1StringToText(tlv);
        } catch (const std::runtime_error&) {
        }
    }
    for (const auto& child : tlv.children) visit(child);
}

void walk(std::string_view bytes, int depth) {
    softcsp::detail::DerReader reader(bytes);
    while (auto element = reader.next()) {
        if (element->tag == 0x06) softcsp::detail::decodeOid(element->contents);
        // The cap keeps the input's nesting from setting the stack depth. The first call has depth
        // 0 and the deepest 64, where constructed elements are still read but no longer entered.
        if (element->constructed() && depth < 64) walk(element->contents, depth + 1);
    }
}

void certificate(const char* der, std::size_t size) {
    crypto::CertPtr cert;
    try {
        cert = crypto::createCapiCert(der, size);
    } catch (const Exception&) {
        return;
    }
    // Each accessor fails on its own: a malformed extension must not hide
    // the next one's fault.
    auto guarded = [](auto&& call) {
        try {
            call();
        } catch (const Exception&) {
        } catch (const std::invalid_argument&) {
        }
    };
    guarded([&] { cert->keyUsage(); });
    guarded([&] { cert->subjectKeyIdentifierView(); });
    guarded([&] { cert->hashAlgorithmOid(); });
    guarded([&] { cert->getEssIssuerSerialBase64(); });
    guarded([&] { cert->checkEssIssuerSerial(der, size); });
    guarded([&] { cert->notBefore(), cert->notAfter(); });
    guarded([&] { cert->privateKeyNotBefore(), cert->privateKeyNotAfter(); });
    guarded([&] { cert->subjectNameInfo(), cert->issuerNameInfo(); });
    guarded([&] { cert->subjectString(); });
    const auto& issuer = cert->info().issuer;
    guarded([&] { crypto::distinguishedNameStr(true, issuer.data(), issuer.size()); });
    // The length 4 counts the characters of "CN=x" without the terminating zero.
    guarded([&] { crypto::checkDistinguishedName(issuer.data(), issuer.size(), "CN=x", 4); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* der = reinterpret_cast<const char*>(data);
    if (auto tree = crypto::parseDer(der, size)) {
        nuvex::orvo::fuzz::reached();
        visit(*tree);
    }
    // Runs whether or not parseDer took the input, so a refusal there does not keep these bytes
    // from the conversions.
    if (auto tlv = crypto::parseTlv(der, size)) visit(*tlv);
    walk(std::string_view(der, size), 0);
    crypto::parseSigningCertificateV2(der, size);
    try {
        crypto::getNameInfo(der, size);
    } catch (const Exception&) {
    }
    try {
        // Takes the raw input with the flag false; certificate() passes true, but only with the
        // issuer of a certificate that could be created.
        crypto::distinguishedNameStr(false, der, size);
    } catch (const std::invalid_argument&) {
    }
    try {
        softcsp::nameToOidString(der, size);
    } catch (const Exception&) {
    }
    certificate(der, size);
    try {
        crypto::createCapiCrl(der, size);
    } catch (const Exception&) {
    }
    // Refused input also returns 0, which lets libFuzzer keep it in the corpus if it adds
    // coverage.
    return 0;
}

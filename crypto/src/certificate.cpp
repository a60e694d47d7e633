/*
 * Wraps a parsed X.509 certificate context and answers questions about it. Both constructors leave
 * context_ holding the certificate and info_ pointing into it, and the accessors read from that
 * pair. Extension getters decode the DER value again on each call. The ESS methods build and
 * compare an IssuerSerial, and the free functions at the end wrap the class as a CertPtr.
 */
#include "crypto/certificate.h"

#include "capi_call.h"

#include "crypto/asn1.h"
#include "crypto/data_source.h"
#include "crypto/error.h"
#include "softcsp/der.h"
#include "softcsp/oids.h"
#include "utils/base64.h"

#include <cstring>

namespace nuvex::orvo::crypto {

CapiCert::CapiCert(const char* der, std::size_t size) {
    if (!der || size == 0) ORVO_THROW(Exception(Error::UnrecognizedData));
    try {
        context_ = softcsp::CertContext::create(der, size);
    } catch (const Exception& e) {
        // The caller sees InvalidCertificateDer whatever Exception the decoder raised; just its
        // detail text is carried over. Exceptions of other types, such as std::bad_alloc, pass
        // through unchanged.
        Exception error(Error::InvalidCertificateDer);
        if (const std::string* details = errorInfo<TagErrorDetails>(e)) error << TagErrorDetails(*details);
        ORVO_THROW(error);
    }
    info_ = &context_->info();
}

// info_ is taken from the member context_, since the parameter has been moved from by then.
// Members are initialised in declaration order, so context_ has to stay declared before info_.
CapiCert::CapiCert(softcsp::CertContextHandle context)
    : context_(std::move(context)), info_(&context_->info()) {}

std::vector<char> CapiCert::der() const {
    std::vector<char> out;
    DataSink sink(out);
    der(sink);
    return out;
}

void CapiCert::der(DataSink& out) const {
    const auto& encoded = context_->encoded();
    writeToSink(out, encoded.data(), encoded.size());
}

// Puts the first BIT STRING byte in the low half of the result. A certificate without the
// extension yields 0xFFFF, so every usage bit reads as set.
std::uint16_t CapiCert::keyUsage() const {
    const auto* ext = context_->findExtension("2.5.29.15");
    if (!ext) return 0xFFFF;
    auto bits = parseTlv(ext->value.data(), ext->value.size());
    if (!bits || bits->tagNumber() != 3 || bits->contentsLength < 1 || bits->contentsLength > 5)
        ORVO_THROW(Exception(Error::UnrecognizedData));
    const auto* p = reinterpret_cast<const unsigned char*>(bits->contents);
    unsigned unused = p[0];
    std::size_t dataBytes = bits->contentsLength - 1;
    // A BIT STRING leaves at most 7 bits of its last byte unused, and none
    // when it has no bytes.
    if (unused > 7 || (dataBytes == 0 && unused != 0)) ORVO_THROW(Exception(Error::UnrecognizedData));
    std::uint32_t usage = 0;
    // Contents 06 C0 mean one data byte with 6 unused bits: the mask is (0xFF << 6) & 0xFF = 0xC0
    // and usage becomes 0x00C0. Contents 07 00 80 give 0x8000. Up to four bytes are gathered, but
    // the return keeps the low 16 bits.
    for (std::size_t i = 0; i < dataBytes; ++i) {
        std::uint32_t byte = p[1 + i];
        if (i + 1 == dataBytes) byte &= (0xFFu << unused) & 0xFF;
        usage |= byte << (8 * i);
    }
    return static_cast<std::uint16_t>(usage & 0xFFFF);
}

// The returned view does not own its bytes: they belong to the extension inside context_, so it
// must not outlive that context. No extension gives nullopt, while a value with another tag number
// than 4 throws.
std::optional<std::string_view> CapiCert::subjectKeyIdentifierView() const {
    const auto* ext = context_->findExtension("2.5.29.14");
    if (!ext) return std::nullopt;
    auto id = parseTlv(ext->value.data(), ext->value.size());
    if (!id || id->tagNumber() != 4) ORVO_THROW(Exception(Error::UnrecognizedData));
    return id->contentsView();
}

// Any key algorithm other than the two 2012 ones falls through to the 94 hash, so an unknown key
// is not reported here.
const char* CapiCert::hashAlgorithmOid() const {
    const std::string& key = info_->publicKeyAlgorithm;
    if (key == softcsp::oids::kGostR3410_2012_256) return softcsp::oids::kGostR3411_2012_256;
    if (key == softcsp::oids::kGostR3410_2012_512) return softcsp::oids::kGostR3411_2012_512;
    return softcsp::oids::kGostR3411_94;
}

std::string CapiCert::getEssIssuerSerialBase64() const {
    // IssuerSerial ::= SEQUENCE { issuer GeneralNames, serialNumber INTEGER };
    // the issuer is the directoryName [4] choice of GeneralName.
    const auto& issuer = info_->issuer;
    std::string directoryName =
        softcsp::detail::encodeDer(0xA4, std::string_view(issuer.data(), issuer.size()));
    std::string names = softcsp::detail::encodeDer(0x30, directoryName);
    // serialNumber is held least significant byte first and a DER INTEGER wants the opposite:
    // stored 01 02 is written as 02 02 02 01.
    std::string serial(info_->serialNumber.rbegin(), info_->serialNumber.rend());
    std::string issuerSerial =
        softcsp::detail::encodeDer(0x30, names + softcsp::detail::encodeDer(0x02, serial));
    return toBase64(issuerSerial);
}

// A structure of the wrong shape throws; a well-formed one that names another certificate returns
// false.
bool CapiCert::checkEssIssuerSerial(const char* der, std::size_t size) const {
    auto top = parseDer(der, size);
    if (!top || top->tagNumber() != 0x10 || top->children.size() != 2)
        ORVO_THROW(Exception(Error::UnrecognizedData));
    const Tlv& names = top->children[0];
    if (names.tagNumber() != 0x10 || names.children.size() != 1)
        ORVO_THROW(Exception(Error::UnrecognizedData));
    const Tlv& directoryName = names.children[0];
    if (!directoryName.contextSpecific() || directoryName.children.size() != 1 ||
        directoryName.tagNumber() != 4)
        ORVO_THROW(Exception(Error::UnrecognizedData));
    const Tlv& serial = top->children[1];
    if (serial.tagNumber() != 2) ORVO_THROW(Exception(Error::UnrecognizedData));

    // The compared bytes include the tag and length of the Name, because info_->issuer holds the
    // whole element too.
    std::string_view name = directoryName.children[0].encoded();
    const auto& issuer = info_->issuer;
    if (name != std::string_view(issuer.data(), issuer.size())) return false;
    const auto& ours = info_->serialNumber;
    // std::equal with three iterators reads as many bytes from serial as ours has, so the lengths
    // must match first.
    if (serial.contentsLength != ours.size()) return false;
    return std::equal(ours.rbegin(), ours.rend(), serial.contents);
}

boost::posix_time::ptime CapiCert::notBefore() const {
    return fileTimeToPtime(info_->notBefore);
}
boost::posix_time::ptime CapiCert::notAfter() const {
    return fileTimeToPtime(info_->notAfter);
}

namespace {

struct KeyUsagePeriod {
    std::optional<Time> notBefore;
    std::optional<Time> notAfter;
};

// Extension 2.5.29.16: a SEQUENCE that fills the extension value exactly and
// holds [0] and/or [1], each at most once. Any fault: no period at all.
std::optional<KeyUsagePeriod> keyUsagePeriod(const softcsp::CertContext& context) {
    const auto* ext = context.findExtension("2.5.29.16");
    if (!ext) return std::nullopt;
    auto top = parseDer(ext->value.data(), ext->value.size());
    if (!top || top->tag != 0x30 || top->totalLength != ext->value.size() || top->children.empty())
        return std::nullopt;
    KeyUsagePeriod period;
    bool seen[2] = {false, false};
    for (const Tlv& part : top->children) {
        // The range test on the tag number has to come before seen is indexed, as seen has just
        // two slots.
        if (!part.contextSpecific() || part.tagNumber() > 1 || seen[part.tagNumber()]) return std::nullopt;
        seen[part.tagNumber()] = true;
        auto time = parseGeneralizedTime(part.contents, part.contentsLength);
        (part.tagNumber() == 0 ? period.notBefore : period.notAfter) = time;
    }
    return period;
}

}  // namespace

// A bound missing from the private key period falls back to the matching bound of the
// certificate's own validity.
boost::posix_time::ptime CapiCert::privateKeyNotBefore() const {
    auto period = keyUsagePeriod(*context_);
    return period && period->notBefore ? *period->notBefore : notBefore();
}

boost::posix_time::ptime CapiCert::privateKeyNotAfter() const {
    auto period = keyUsagePeriod(*context_);
    return period && period->notAfter ? *period->notAfter : notAfter();
}

NameInfo CapiCert::subjectNameInfo() const {
    return getNameInfo(info_->subject.data(), info_->subject.size());
}
NameInfo CapiCert::issuerNameInfo() const {
    return getNameInfo(info_->issuer.data(), info_->issuer.size());
}

std::string CapiCert::subjectString() const {
    std::string text;
    CRYPTO_CAPI(text = softcsp::nameToOidString(info_->subject.data(), info_->subject.size()));
    return text;
}

// Const covers the pointer alone: the key link is written into the context it points to.
void CapiCert::setPrivateKeyInfo(const std::string& containerName, const std::string& providerName,
                                 unsigned providerType, unsigned keySpec) const {
    context_->setKeyProvInfo({containerName, providerName, providerType, 0, keySpec});
}

CertPtr createCapiCert(const char* der, std::size_t size) {
    return crtp::makeShared<BaseCert<CapiCert>>(der, size);
}

CertPtr createCapiCert(const std::vector<char>& der) {
    return createCapiCert(der.data(), der.size());
}

CertPtr duplicateCert(const CapiCert& certificate) {
    return crtp::makeShared<BaseCert<CapiCert>>(certificate.context());
}

}  // namespace nuvex::orvo::crypto

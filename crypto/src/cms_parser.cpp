/*
 * Decodes a signed CMS message, finds the certificate of each signer and checks the signatures.
 * Message bytes go in through update or parse; the final one triggers examine, which fills
 * certificates_ and signers_. Content kept outside the message is then fed through updateContent,
 * and verifySigner gives the verdict and hands over the signer list. Extra certificates have to be
 * set before the final update, because examine is where they are searched. After close the parser
 * can take another message.
 */
#include "crypto/cms_parser.h"

#include "capi_call.h"

#include "crypto/certificate.h"
#include "crypto/data_source.h"
#include "crypto/error.h"
#include "crypto/hash.h"
#include "softcsp/cms.h"
#include "softcsp/memory_store.h"
#include "utils/system_category.h"

#include <stdexcept>

namespace nuvex::orvo::crypto {
namespace {

constexpr std::size_t kContentBlock = 1024 * 1024;

const char* const kSigningTimeMalformed = "Атрибут signingTime имеет неверный формат";
const char* const kSigningCertificateMalformed = "Атрибут signingCertificateV2 имеет неверный формат";
const char* const kBothMissing = "Отсутствуют обязательные атрибуты contentType и messageDigest";
const char* const kContentTypeMissing = "Отсутствует обязательный атрибут contentType";
const char* const kMessageDigestMissing = "Отсутствует обязательный атрибут messageDigest";
// The texts from here on are verdicts of verifySigner for the whole message; those above are
// stored per signer through diagnose.
const char* const kSignerInfoDamaged = "Информация о подписанте (SignerInfo) повреждена";
const char* const kSignatureInvalid = "Подпись математически не верна";
const char* const kSignerCertificateMissing = "Сертификат подписанта не найден";
const char* const kNoSigners = "Сообщение не содержит ни одной подписи";

std::string_view viewOf(const std::vector<char>& bytes) {
    return {bytes.data(), bytes.size()};
}

// Accepts a single UTCTime or GeneralizedTime element that fills the value exactly; trailing bytes
// or another tag give nullopt.
std::optional<Time> signingTimeOf(const std::vector<char>& value) {
    auto tlv = parseTlv(value.data(), value.size());
    if (!tlv || tlv->totalLength != value.size()) return std::nullopt;
    if (tlv->tag == 0x17) return parseUtcTime(tlv->contents, tlv->contentsLength);
    if (tlv->tag == 0x18) return parseGeneralizedTime(tlv->contents, tlv->contentsLength);
    return std::nullopt;
}

void diagnose(SignatureInfo& info, Error code, const char* text) {
    if (info.errorCode != 0) return;  // the first fault found is kept
    info.errorCode = static_cast<int>(code);
    info.errorText = text;
}

}  // namespace

CmsParser::CmsParser(ProviderPtr provider) : provider_(std::move(provider)) {}

CmsParser::~CmsParser() = default;

void CmsParser::setContent(Content content) {
    content_ = std::move(content);
}

void CmsParser::setExtraCertificates(std::vector<CertPtr> certificates) {
    extraCertificates_ = std::move(certificates);
}

void CmsParser::update(const char* data, std::size_t size, bool final) {
    if (!message_) {
        // The decoder calls back through a pointer to content_, so a handler replaced by
        // setContent takes effect even in mid-message. With no handler the embedded content is
        // dropped. The parser must not change address while message_ exists.
        Content* content = &content_;
        message_ = std::make_unique<softcsp::CmsDecoder>([content](const char* bytes, std::size_t length) {
            if (*content) (*content)(bytes, length);
        });
    }
    CRYPTO_CAPI(message_->update(data, size, final));
    if (final) examine();
}

void CmsParser::parse(const DataSource& source) {
    DataSourceBytes bytes = source.bytes();
    update(bytes.data(), bytes.size(), true);
}

void CmsParser::updateContent(const char* data, std::size_t size, bool final) {
    // Separate content is accepted only after the final update has parsed the message and examine
    // has run.
    if (!message_ || !examined_) ORVO_THROW(Exception(softcsp::cms_codes::kNotReady, cryptoCategory()));
    CRYPTO_CAPI(message_->updateContent(data, size, final));
}

void CmsParser::updateContent(const DataSource& source) {
    DataSourceChunkReader reader(source, kContentBlock);
    for (;;) {
        DataChunk chunk = reader.next();
        // An empty chunk counts as final too, so the decoder is told about the end exactly once
        // before the loop stops.
        updateContent(chunk.data, chunk.size, chunk.last || chunk.size == 0);
        if (chunk.last || chunk.size == 0) break;
    }
}

// Looks a certificate up by issuer and serial through a temporary store, then maps the hit back to
// the list so that the caller gets its own object and not a new wrapper. No match gives nullptr.
CertPtr CmsParser::getCert(const std::vector<CertPtr>& list, std::string_view issuer,
                           std::string_view serial) {
    softcsp::MemoryStore store;
    for (const auto& certificate : list)
        if (certificate) store.addCertificate(certificate->context());
    softcsp::CertContextHandle found = store.findByIssuerSerial(issuer, serial);
    if (!found) return nullptr;
    // The same handle or the same encoded bytes identify the entry. The throw below is reached
    // only if the store returns something that was not put into it.
    for (const auto& certificate : list)
        if (certificate &&
            (certificate->context() == found || certificate->context()->encoded() == found->encoded()))
            return certificate;
    ORVO_THROW(std::runtime_error("getCert: internal error"));
}

// Finds the certificate an ESS identifier refers to. When the identifier carries issuer and
// serial, these filter the list before any hash is computed. An identifier without them needs a
// provider to hash with, which examine checks before calling.
CertPtr CmsParser::findByEssCertId(const std::vector<CertPtr>& list, const EssCertIdV2& id) const {
    for (const auto& certificate : list) {
        if (!certificate) continue;
        if (id.issuerSerial) {
            const auto& info = certificate->info();
            if (viewOf(info.issuer) != id.issuerSerial->issuer) continue;
            const auto& serial = id.issuerSerial->serial;
            // The certificate keeps its serial least significant byte first and the identifier the
            // other way round, so 01 02 here matches 02 01 there. The size test keeps std::equal
            // within bounds.
            if (info.serialNumber.size() != serial.size() ||
                !std::equal(info.serialNumber.rbegin(), info.serialNumber.rend(), serial.begin()))
                continue;
            // The issuer and serial only name a certificate; the hash says it
            // is this one.
            if (!provider_) return certificate;
        }
        try {
            auto der = certificate->der();
            auto hash = hashData(provider_, der, id.hashAlgorithm.c_str());
            if (viewOf(hash) == id.certHash) return certificate;
        } catch (const Exception&) {
            // A hash the provider does not know matches nothing.
        }
    }
    return nullptr;
}

// Builds one SignatureInfo per signer from its signed attributes and then picks its certificate.
// Faults in the attributes are recorded in the entry and do not stop the loop, so the remaining
// signers are still listed.
void CmsParser::examine() {
    examined_ = true;
    for (const auto& context : message_->certificates())
        certificates_.push_back(crtp::makeShared<BaseCert<CapiCert>>(context));

    softcsp::MemoryStore messageStore;
    for (const auto& certificate : certificates_) messageStore.addCertificate(certificate->context());

    for (std::size_t index = 0; index < message_->signerCount(); ++index) {
        softcsp::CmsSigner signer;
        CRYPTO_CAPI(signer = message_->signer(index));
        SignatureInfo info;
        // kind is 0 without signed attributes, 1 with them, and is raised to 2 below when
        // signingCertificateV2 is present.
        info.kind = signer.hasSignedAttributes ? 1 : 0;
        bool contentType = false, messageDigest = false;
        std::optional<EssCertIdV2> essCertId;
        for (const auto& attribute : signer.signedAttributes) {
            if (attribute.oid == softcsp::kOidContentType) {
                contentType = true;
            } else if (attribute.oid == softcsp::kOidMessageDigest) {
                messageDigest = true;
            } else if (attribute.oid == softcsp::kOidSigningTime) {
                auto time = attribute.values.empty() ? std::nullopt : signingTimeOf(attribute.values.front());
                if (time)
                    info.signingTime = time;
                else
                    diagnose(info, Error::SignerInfoParse, kSigningTimeMalformed);
            } else if (attribute.oid == softcsp::kOidSigningCertificateV2) {
                info.kind = 2;
                if (!attribute.values.empty())
                    essCertId = parseSigningCertificateV2(attribute.values.front().data(),
                                                          attribute.values.front().size());
                if (!essCertId) diagnose(info, Error::SignerInfoParse, kSigningCertificateMalformed);
            }
        }
        // contentType and messageDigest are mandatory once signed attributes exist, so a signer
        // without any is exempt. An attribute already found malformed takes precedence over a
        // missing one.
        if (signer.hasSignedAttributes && info.errorCode == 0) {
            if (!contentType && !messageDigest)
                diagnose(info, Error::InvalidSignedAttributes, kBothMissing);
            else if (!contentType)
                diagnose(info, Error::InvalidSignedAttributes, kContentTypeMissing);
            else if (!messageDigest)
                diagnose(info, Error::InvalidSignedAttributes, kMessageDigestMissing);
        }

        // A usable ESS identifier decides alone: if neither list holds its certificate, the entry
        // stays without one and the signer id is not tried. Otherwise the signer is found by key
        // identifier or by issuer and serial. Certificates from the message come before the extra
        // ones in each branch.
        if (essCertId && (essCertId->issuerSerial || provider_)) {
            info.certificate = findByEssCertId(certificates_, *essCertId);
            if (!info.certificate) info.certificate = findByEssCertId(extraCertificates_, *essCertId);
        } else if (!signer.id.keyId.empty()) {
            std::string_view keyId = viewOf(signer.id.keyId);
            if (auto found = messageStore.findByKeyId(keyId)) {
                info.certificate = crtp::makeShared<BaseCert<CapiCert>>(found);
            } else {
                for (const auto& extra : extraCertificates_)
                    if (extra && softcsp::subjectKeyIdentifier(*extra->context()) == keyId) {
                        info.certificate = extra;
                        break;
                    }
            }
        } else {
            std::string_view issuer = viewOf(signer.id.issuer), serial = viewOf(signer.id.serialNumber);
            if (auto found = messageStore.findByIssuerSerial(issuer, serial))
                info.certificate = crtp::makeShared<BaseCert<CapiCert>>(found);
            else
                info.certificate = getCert(extraCertificates_, issuer, serial);
        }
        // Each signer is pushed, faulty or not, because verifySigner uses the position in signers_
        // as the signer index in message_.
        signers_.push_back(std::move(info));
    }
}

// Checks signers in order and stops at the first failure, so error describes that one alone.
// Damaged attributes are reported before a missing certificate, and that before a wrong signature.
CmsVerification CmsParser::verifySigner() {
    CmsVerification result;
    // A certificates-only message signs nothing: with no signer to fail, the
    // loop below would call it verified.
    if (signers_.empty()) {
        result.ok = false;
        result.error = kNoSigners;
        return result;
    }
    for (std::size_t index = 0; index < signers_.size(); ++index) {
        const SignatureInfo& signer = signers_[index];
        if (signer.errorCode != 0) {
            result.ok = false;
            result.error = kSignerInfoDamaged;
            break;
        }
        if (!signer.certificate) {
            result.ok = false;
            result.error = kSignerCertificateMissing;
            break;
        }
        try {
            message_->verifySignature(index, *signer.certificate->context());
        } catch (const Exception&) {
            result.ok = false;
            result.error = kSignatureInvalid;
            break;
        }
    }
    // The list is moved out even after a failure, so the caller can inspect it. A second call
    // without a new message finds signers_ empty and reports kNoSigners.
    result.signers = std::move(signers_);
    signers_.clear();
    return result;
}

// Answers false until the final update has been examined.
bool CmsParser::detached() const {
    return examined_ && message_ && message_->detached();
}

// message_ is released before content_ is cleared, since the decoder's callback points at
// content_. The handler and the extra certificates are dropped as well and have to be set again
// for the next message.
void CmsParser::close() {
    message_.reset();
    examined_ = false;
    signers_.clear();
    certificates_.clear();
    extraCertificates_.clear();
    content_ = nullptr;
}

}  // namespace nuvex::orvo::crypto

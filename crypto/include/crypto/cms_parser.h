// Reading CMS (PKCS #7) signed-data messages: the certificates they carry,
// every signer's signed attributes (contentType, messageDigest, signingTime,
// signingCertificateV2) with Russian diagnostics, each signer's certificate,
// and the signatures themselves.
//
// The signature message is fed first (update or parse); a detached content
// follows in parts (updateContent), streaming through the digests; then
// verifySigner. A message that carries its content hands it to the content
// function while it is read. A parser belongs to one thread at a time;
// close() makes it reusable.
#pragma once

#include "crypto/asn1.h"
#include "crypto/cert_validator.h"
#include "crypto/fwd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::softcsp {
class CmsDecoder;
}

namespace nuvex::orvo::crypto {

class DataSource;

// One signature's verification record.
struct SignatureInfo {
    // 0: no signed attributes; 1: signed attributes; 2: one of them is
    // signingCertificateV2.
    std::uint32_t kind = 0;
    // Empty when none was found.
    CertPtr certificate;
    std::optional<Time> signingTime;
    CertValidationResult certificateCheck = CertValidationResult::notChecked();
    // 0, or crypto::Error 1 (a malformed signed attribute) or 2 (mandatory
    // attributes missing), with its diagnostic; the first fault found.
    int errorCode = 0;
    std::string errorText;
};

struct CmsVerification {
    bool ok = true;
    std::vector<SignatureInfo> signers;
    std::optional<std::string> error;
};

class CmsParser {
public:
    using Content = std::function<void(const char* data, std::size_t size)>;

    // Without a provider, certificates cannot be hashed: a
    // signingCertificateV2 is then matched by issuer and serial number only.
    explicit CmsParser(ProviderPtr provider);
    ~CmsParser();
    CmsParser(const CmsParser&) = delete;
    CmsParser& operator=(const CmsParser&) = delete;

    // Receives the content of a message that carries it. Set before the
    // first update.
    void setContent(Content content);
    // Certificates searched when the message does not hold a signer's
    // certificate. Set before the final update.
    void setExtraCertificates(std::vector<CertPtr> certificates);

    // Feeds the signature message; the final update reads the certificates
    // and examines the signers. Provider failures raise the "crypto" error
    // from `update`.
    void update(const char* data, std::size_t size, bool final);
    // The whole signature as one final update.
    void parse(const DataSource& source);

    // Feeds a detached content, after the signature's final update: in
    // parts, or a whole source read in blocks so that large files stream.
    void updateContent(const char* data, std::size_t size, bool final);
    void updateContent(const DataSource& source);

    // Verifies every signer in order and hands the signer list over (the
    // parser's list is empty afterwards). Stops at the first failure: a
    // damaged SignerInfo, a signer whose certificate was not found, or a
    // signature that does not hold.
    CmsVerification verifySigner();

    // Forgets the message, the signers, both certificate lists and the
    // content function.
    void close();

    const std::vector<SignatureInfo>& signers() const { return signers_; }
    const std::vector<CertPtr>& certificates() const { return certificates_; }
    // Whether the message leaves its content out; false before the final
    // update.
    bool detached() const;

    // The entry of `list` with this issuer (encoded Name) and serial number
    // (little-endian), sharing it; empty when there is none.
    static CertPtr getCert(const std::vector<CertPtr>& list, std::string_view issuer,
                           std::string_view serial);

private:
    void examine();
    CertPtr findByEssCertId(const std::vector<CertPtr>& list, const EssCertIdV2& id) const;

    ProviderPtr provider_;
    Content content_;
    std::vector<SignatureInfo> signers_;
    std::vector<CertPtr> certificates_;
    std::vector<CertPtr> extraCertificates_;
    std::unique_ptr<softcsp::CmsDecoder> message_;
    bool examined_ = false;
};

}  // namespace nuvex::orvo::crypto

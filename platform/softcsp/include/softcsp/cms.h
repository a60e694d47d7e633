// CMS SignedData messages with one provider's GOST keys: the streaming
// encoder (CryptMsgOpenToEncode / CryptMsgUpdate) and the decoder
// (CryptMsgOpenToDecode, CMSG_*_PARAM, CMSG_CTRL_VERIFY_SIGNATURE).
//
// The encoder writes BER with indefinite lengths as it goes: every update's
// content leaves through the output function at once (attached) or only
// feeds the digest (detached), so nothing grows with the content. The
// signature goes out with the final update. The signer's signature
// algorithm is written as its key OID, as OpenSSL's GOST engine does.
//
// The decoder reads the whole signature message (a detached signature is
// small); content, inside the message or fed afterwards, streams through
// the digests. It accepts both the key OIDs and the GOST R 34.10-2012
// signature OIDs (1.2.643.7.1.1.3.2, .3.3) as signature algorithm.
//
// Encoders and decoders belong to one thread at a time. Failures throw in
// the category "crypto" with CryptoAPI's codes.
#pragma once

#include "softcsp/certificate.h"
#include "softcsp/context.h"
#include "softcsp/crl.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::softcsp {

namespace cms_codes {
inline constexpr int kMsgError = static_cast<int>(0x80091001u);        // CRYPT_E_MSG_ERROR
inline constexpr int kInvalidIndex = static_cast<int>(0x80091008u);    // CRYPT_E_INVALID_INDEX
inline constexpr int kHashValue = static_cast<int>(0x80091007u);       // CRYPT_E_HASH_VALUE
inline constexpr int kInvalidMsgType = static_cast<int>(0x8009100Au);  // CRYPT_E_INVALID_MSG_TYPE
inline constexpr int kNotReady = static_cast<int>(0x80091010u);        // CRYPT_E_STREAM_MSG_NOT_READY
}  // namespace cms_codes

// One signed attribute: its type and the DER of each of its values.
struct CmsAttribute {
    std::string oid;
    std::vector<std::vector<char>> values;
};

inline constexpr const char* kOidContentType = "1.2.840.113549.1.9.3";
inline constexpr const char* kOidMessageDigest = "1.2.840.113549.1.9.4";
inline constexpr const char* kOidSigningTime = "1.2.840.113549.1.9.5";
inline constexpr const char* kOidSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";

using CmsOutput = std::function<void(const char* data, std::size_t size)>;

struct CmsSignParameters {
    bool detached = false;
    bool includeCertificate = true;
    // CERT_ID_KEY_IDENTIFIER when the certificate has a subject key
    // identifier; issuer and serial number otherwise.
    bool signerByKeyId = false;
    // Signed attributes besides contentType and messageDigest, which are
    // added whenever there is any signed attribute.
    std::vector<CmsAttribute> signedAttributes;
    // CAdES-BES, as a GOST provider makes it: a signingCertificateV2
    // attribute naming the signer's certificate by its hash (the
    // certificate's own GOST hash) and issuer and serial number. No signing
    // time is added for it.
    bool cades = false;
};

class CmsEncoder {
public:
    // The key is the context's container key of `keySpec`; the certificate
    // is the signer's. The digest is the hash that goes with the key.
    CmsEncoder(ContextHandle context, unsigned keySpec, CertContextHandle certificate,
               CmsSignParameters parameters, CmsOutput output);
    ~CmsEncoder();
    CmsEncoder(const CmsEncoder&) = delete;
    CmsEncoder& operator=(const CmsEncoder&) = delete;

    // Feeds content; the final update signs and ends the message. Updates
    // after the final one: CRYPT_E_MSG_ERROR.
    void update(const void* data, std::size_t size, bool final);

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct CmsSignerId {
    // Issuer and serial number (serial little-endian, as CryptoAPI gives
    // it), or the subject key identifier.
    std::vector<char> issuer;
    std::vector<char> serialNumber;
    std::vector<char> keyId;
};

struct CmsSigner {
    CmsSignerId id;
    std::string digestAlgorithm;
    std::string signatureAlgorithm;
    bool hasSignedAttributes = false;
    std::vector<CmsAttribute> signedAttributes;  // in message order
};

class CmsDecoder {
public:
    // `content` receives the content of a message that carries it, in parts.
    explicit CmsDecoder(CmsOutput content = {});
    ~CmsDecoder();
    CmsDecoder(const CmsDecoder&) = delete;
    CmsDecoder& operator=(const CmsDecoder&) = delete;

    // Feeds the message. The final update decodes it: CRYPT_E_ASN1_BADTAG
    // when it is no CMS message, CRYPT_E_INVALID_MSG_TYPE when it is no
    // SignedData. The content of an attached message is delivered then.
    void update(const void* data, std::size_t size, bool final);

    // Valid after the final update (CRYPT_E_STREAM_MSG_NOT_READY before).
    bool detached() const;
    std::vector<CertContextHandle> certificates() const;
    std::vector<CrlContextHandle> crls() const;
    std::size_t signerCount() const;
    CmsSigner signer(std::size_t index) const;

    // Feeds the content of a detached message, in parts. Not valid for a
    // message that carries its content (CRYPT_E_MSG_ERROR).
    void updateContent(const void* data, std::size_t size, bool final);

    // CMSG_CTRL_VERIFY_SIGNATURE: returns when the signer's signature holds
    // under the certificate's key over the content; NTE_BAD_SIGNATURE when
    // the signature does not match, CRYPT_E_HASH_VALUE when the content's
    // digest does not, CRYPT_E_STREAM_MSG_NOT_READY when a detached content
    // has not been fed to its end, CRYPT_E_INVALID_INDEX for no such signer.
    void verifySignature(std::size_t index, const CertContext& certificate);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace nuvex::orvo::softcsp

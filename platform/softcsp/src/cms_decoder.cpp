/*
 * Decodes a CMS SignedData message and verifies its signatures through OpenSSL. update() collects
 * the message bytes until the final part, then State::decode() parses them in one go and sets up a
 * chain of digest BIOs over the content. Attached content runs through that chain inside decode()
 * and on to the output callback; detached content is fed afterwards with updateContent(). The
 * certificate, CRL and signer accessors need a decoded message, and verifySignature() also needs
 * the content complete, because it relies on the digests the chain has gathered.
 */
#include "engine.h"
#include "failure.h"
#include "openssl_ptr.h"

#include "softcsp/cms.h"

#include <openssl/cms.h>

#include <algorithm>

namespace nuvex::orvo::softcsp {
namespace {

constexpr std::size_t kBlock = 64 * 1024;

// Gives the INTEGER's content octets, most significant first, by encoding it whole and skipping
// the header: 02 02 01 F4 yields 01 F4. A failed encoding gives an empty vector.
std::vector<char> integerContents(const ASN1_INTEGER* integer) {
    unsigned char* out = nullptr;
    int length = i2d_ASN1_INTEGER(const_cast<ASN1_INTEGER*>(integer), &out);
    std::vector<char> contents;
    if (length > 0) {
        // Past the tag and length octets.
        std::size_t header = 2;
        // In the long form the low seven bits of this octet count the length octets that follow
        // it: for 02 81 80 the header is 2 + 1 = 3 octets.
        if (out[1] & 0x80) header += out[1] & 0x7F;
        contents.assign(reinterpret_cast<char*>(out) + header, reinterpret_cast<char*>(out) + length);
    }
    OPENSSL_free(out);
    return contents;
}

std::string oidText(const ASN1_OBJECT* object) {
    char text[128];
    int length = OBJ_obj2txt(text, sizeof text, object, 1);
    // OBJ_obj2txt returns the length the whole text needs even when it had to cut it, so 128 or
    // more means truncation. Such an OID comes back empty rather than as a wrong identifier.
    return length > 0 && static_cast<std::size_t>(length) < sizeof text ? std::string(text) : std::string();
}

}  // namespace

struct CmsDecoder::State {
    CmsOutput content;
    std::string message;
    // Set at the very end of decode(), so a message that failed half way still counts as not
    // decoded.
    bool decoded = false;
    bool detached = false;
    // True once the digests cover the whole content; verifySignature() refuses to run before that.
    bool contentDone = false;
    // Owned. The signer infos that signerAt() returns are borrowed from it and must not be freed.
    CMS_ContentInfo* cms = nullptr;
    BIO* chain = nullptr;    // the digest BIOs over the content, owned
    BIO* pending = nullptr;  // a detached content's memory BIO at the chain's end

    ~State() {
        // The chain goes first: for attached content its last BIO reads memory that belongs to
        // cms. A detached content's pending BIO is part of the chain and is freed with it.
        BIO_free_all(chain);
        CMS_ContentInfo_free(cms);
    }

    void requireDecoded() const {
        if (!decoded) SOFTCSP_FAIL(cms_codes::kNotReady);
    }

    CMS_SignerInfo* signerAt(std::size_t index) const {
        requireDecoded();
        STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
        if (!signers || index >= static_cast<std::size_t>(sk_CMS_SignerInfo_num(signers)))
            SOFTCSP_FAIL(cms_codes::kInvalidIndex);
        return sk_CMS_SignerInfo_value(signers, static_cast<int>(index));
    }

    // Pulls what the chain can give through the digests, handing it on.
    void drain(bool deliver) {
        char buffer[kBlock];
        for (;;) {
            int n = BIO_read(chain, buffer, sizeof buffer);
            // Ends on 0, the end of the content, as well as on -1, which a detached content's BIO
            // returns while it waits for more.
            if (n <= 0) break;
            if (deliver && content) content(buffer, static_cast<std::size_t>(n));
        }
    }

    void decode() {
        // The GOST algorithms have to be registered before CMS_dataInit looks up the digests the
        // message names.
        detail::gostEngine();
        auto bio = detail::memoryBio(message.data(), message.size());
        cms = message.empty() ? nullptr : d2i_CMS_bio(bio.get(), nullptr);
        if (!cms) SOFTCSP_FAIL_DETAIL(crypto_codes::kAsn1BadTag, "not a CMS message");
        if (OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) SOFTCSP_FAIL(cms_codes::kInvalidMsgType);
        // The parsed structure replaces the raw bytes; swapping with an empty string gives their
        // memory back, which clear() need not do.
        std::string().swap(message);
        detached = CMS_is_detached(cms) == 1;
        if (detached) {
            pending = BIO_new(BIO_s_mem());
            if (!pending) SOFTCSP_FAIL(crypto_codes::kNoMemory);
            // An empty buffer means "more to come", not the end.
            BIO_set_mem_eof_return(pending, -1);
            chain = CMS_dataInit(cms, pending);
            if (!chain) {
                // The chain took no ownership when CMS_dataInit failed, so the BIO is still ours
                // to free.
                BIO_free(pending);
                SOFTCSP_FAIL(crypto_codes::kBadAlgorithm);
            }
        } else {
            chain = CMS_dataInit(cms, nullptr);
            if (!chain) SOFTCSP_FAIL(crypto_codes::kBadAlgorithm);
            // Reading to the end both delivers the content and fills the digests, which is why no
            // updateContent() is accepted for such a message.
            drain(true);
            contentDone = true;
        }
        ERR_clear_error();
        decoded = true;
    }
};

CmsDecoder::CmsDecoder(CmsOutput content) : state_(std::make_unique<State>()) {
    state_->content = std::move(content);
}

CmsDecoder::~CmsDecoder() = default;

void CmsDecoder::update(const void* data, std::size_t size, bool final) {
    State& s = *state_;
    if (s.decoded) SOFTCSP_FAIL_DETAIL(cms_codes::kMsgError, "the message is already complete");
    if (size > 0) s.message.append(static_cast<const char*>(data), size);
    // Parsing waits for the last part, so errors in the message show up only in the final call.
    // That call may have a size of 0.
    if (final) s.decode();
}

bool CmsDecoder::detached() const {
    state_->requireDecoded();
    return state_->detached;
}

std::vector<CertContextHandle> CmsDecoder::certificates() const {
    state_->requireDecoded();
    std::vector<CertContextHandle> out;
    // Owned until the end, also when a certificate the message holds is
    // refused on the way.
    if (detail::X509StackPtr certs{CMS_get1_certs(state_->cms)}) {
        for (int i = 0; i < sk_X509_num(certs.get()); ++i) {
            // Each certificate is encoded again and handed to CertContext, so the handles returned
            // do not depend on the decoder's lifetime through the stack.
            auto der = detail::encodingOf<X509>(i2d_X509, sk_X509_value(certs.get(), i));
            out.push_back(CertContext::create(der.data(), der.size()));
        }
    }
    return out;
}

std::vector<CrlContextHandle> CmsDecoder::crls() const {
    state_->requireDecoded();
    std::vector<CrlContextHandle> out;
    if (detail::X509CrlStackPtr crls{CMS_get1_crls(state_->cms)}) {
        for (int i = 0; i < sk_X509_CRL_num(crls.get()); ++i) {
            auto der = detail::encodingOf<X509_CRL>(i2d_X509_CRL, sk_X509_CRL_value(crls.get(), i));
            out.push_back(CrlContext::create(der.data(), der.size()));
        }
    }
    return out;
}

std::size_t CmsDecoder::signerCount() const {
    state_->requireDecoded();
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(state_->cms);
    return signers ? static_cast<std::size_t>(sk_CMS_SignerInfo_num(signers)) : 0;
}

CmsSigner CmsDecoder::signer(std::size_t index) const {
    CMS_SignerInfo* si = state_->signerAt(index);
    CmsSigner out;
    ASN1_OCTET_STRING* keyId = nullptr;
    X509_NAME* issuer = nullptr;
    ASN1_INTEGER* serial = nullptr;
    if (CMS_SignerInfo_get0_signer_id(si, &keyId, &issuer, &serial) != 1)
        SOFTCSP_FAIL(crypto_codes::kAsn1Corrupt);
    // A signer is named either by key identifier or by issuer and serial number; just one of the
    // two forms is filled in.
    if (keyId) {
        out.id.keyId.assign(
            reinterpret_cast<const char*>(ASN1_STRING_get0_data(keyId)),
            reinterpret_cast<const char*>(ASN1_STRING_get0_data(keyId)) + ASN1_STRING_length(keyId));
    } else {
        const unsigned char* name = nullptr;
        std::size_t nameSize = 0;
        if (issuer && X509_NAME_get0_der(issuer, &name, &nameSize))
            out.id.issuer.assign(reinterpret_cast<const char*>(name),
                                 reinterpret_cast<const char*>(name) + nameSize);
        if (serial) {
            auto contents = integerContents(serial);
            // Reversed into least significant octet first: contents 01 F4 are stored as F4 01. The
            // encoder turns them round again when it writes a serial number.
            out.id.serialNumber.assign(contents.rbegin(), contents.rend());
        }
    }
    X509_ALGOR *digest = nullptr, *signature = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, &signature);
    const ASN1_OBJECT* object = nullptr;
    if (digest) {
        X509_ALGOR_get0(&object, nullptr, nullptr, digest);
        out.digestAlgorithm = oidText(object);
    }
    if (signature) {
        X509_ALGOR_get0(&object, nullptr, nullptr, signature);
        out.signatureAlgorithm = oidText(object);
    }
    int count = CMS_signed_get_attr_count(si);
    // The count is -1 when the signer has no signed attributes at all, and 0 or more when the
    // field is present.
    out.hasSignedAttributes = count >= 0;
    for (int i = 0; i < count; ++i) {
        X509_ATTRIBUTE* attribute = CMS_signed_get_attr(si, i);
        CmsAttribute a;
        a.oid = oidText(X509_ATTRIBUTE_get0_object(attribute));
        for (int v = 0; v < X509_ATTRIBUTE_count(attribute); ++v)
            a.values.push_back(
                detail::encodingOf<ASN1_TYPE>(i2d_ASN1_TYPE, X509_ATTRIBUTE_get0_type(attribute, v)));
        out.signedAttributes.push_back(std::move(a));
    }
    return out;
}

void CmsDecoder::updateContent(const void* data, std::size_t size, bool final) {
    State& s = *state_;
    s.requireDecoded();
    if (!s.detached || s.contentDone)
        SOFTCSP_FAIL_DETAIL(cms_codes::kMsgError, s.detached ? "the content is already complete"
                                                             : "the message carries its content");
    // Through the memory BIO a block at a time, so that neither a huge part
    // nor the BIO's int lengths get in the way.
    const char* p = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
        // For 150000 bytes the blocks are 65536, 65536 and 18928. Draining after each one keeps
        // the memory BIO from growing with the content.
        int block = static_cast<int>(std::min(size - done, kBlock));
        if (BIO_write(s.pending, p + done, block) != block) SOFTCSP_FAIL(crypto_codes::kNoMemory);
        done += static_cast<std::size_t>(block);
        s.drain(false);
    }
    // From here an empty buffer reads as the end. A final call with size 0 is enough to close the
    // content, also an empty one.
    if (final) BIO_set_mem_eof_return(s.pending, 0);
    s.drain(false);
    if (final) s.contentDone = true;
}

void CmsDecoder::verifySignature(std::size_t index, const CertContext& certificate) {
    State& s = *state_;
    CMS_SignerInfo* si = s.signerAt(index);
    if (!s.contentDone) SOFTCSP_FAIL_DETAIL(cms_codes::kNotReady, "the detached content has not been fed");
    // Supplies the public key for the checks below. The caller chooses the certificate; it is not
    // compared here with the identifier in the signer info.
    CMS_SignerInfo_set1_signer_cert(si, certificate.x509());
    bool attributes = CMS_signed_get_attr_count(si) >= 0;
    // With signed attributes the signature covers the attributes, not the content, so it is
    // checked first and the content digest separately below.
    if (attributes && CMS_SignerInfo_verify(si) != 1) {
        // The error queue is read before the certificate is released, so the detail describes the
        // failed check.
        std::string detail = detail::drainOpenSslErrors();
        CMS_SignerInfo_set1_signer_cert(si, nullptr);
        SOFTCSP_FAIL_DETAIL(crypto_codes::kBadSignature, detail);
    }
    // With attributes this compares the content's digest with the messageDigest attribute; without
    // them it verifies the signature over the digest itself. The failure code below follows that
    // difference: kHashValue for the first case, kBadSignature for the second.
    int content = CMS_SignerInfo_verify_content(si, s.chain);
    std::string detail = detail::drainOpenSslErrors();
    CMS_SignerInfo_set1_signer_cert(si, nullptr);
    if (content != 1)
        SOFTCSP_FAIL_DETAIL(attributes ? cms_codes::kHashValue : crypto_codes::kBadSignature, detail);
}

}  // namespace nuvex::orvo::softcsp

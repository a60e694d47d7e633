/*
 * Writes a CMS SignedData message with one signer as a stream, building the DER and BER by hand
 * and signing through the provider context. The first update() emits the opening headers, later
 * ones pass content on in segments while hashing it, and the final one adds the certificate, the
 * signer info and the closing octets. Outer structures have indefinite lengths because the
 * content's size is not known when they are opened, so what start() leaves open finish() must
 * close in the same number. With detached content, the bytes are hashed but not written.
 */
#include "engine.h"
#include "failure.h"

#include "softcsp/algorithms.h"
#include "softcsp/cms.h"
#include "softcsp/der.h"
#include "softcsp/memory_store.h"

#include <openssl/objects.h>

#include <algorithm>

namespace nuvex::orvo::softcsp {
namespace {

using detail::encodeDer;

// Returns the complete encoding of a dotted OID, tag and length included, ready to be put inside
// other structures. Names are not accepted, because of the 1 passed to OBJ_txt2obj.
std::string oid(const char* text) {
    ASN1_OBJECT* object = OBJ_txt2obj(text, 1);
    if (!object) SOFTCSP_FAIL(crypto_codes::kBadAlgorithm);
    unsigned char* out = nullptr;
    int length = i2d_ASN1_OBJECT(object, &out);
    ASN1_OBJECT_free(object);
    if (length <= 0) SOFTCSP_FAIL(crypto_codes::kBadEncode);
    std::string encoded(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
    OPENSSL_free(out);
    return encoded;
}

std::string algorithmIdentifier(const char* text) {
    // Holds the OID alone; no parameters field is written, not even a NULL.
    return encodeDer(0x30, oid(text));
}

// Copies the bytes, so the result may outlive the vector.
std::string view(const std::vector<char>& bytes) {
    return {bytes.begin(), bytes.end()};
}

constexpr const char* kOidData = "1.2.840.113549.1.7.1";
constexpr const char* kOidSignedData = "1.2.840.113549.1.7.2";
// Built by count, since a "\0\0" literal would be taken as an empty string.
const std::string kEnd(2, '\0');  // end-of-contents of an indefinite length

}  // namespace

struct CmsEncoder::State {
    ContextHandle context;
    // Says which of the context's keys signs; it goes unchanged to the hash's sign().
    unsigned keySpec = 0;
    CertContextHandle certificate;
    CmsSignParameters parameters;
    CmsOutput output;
    AlgId hashAlgorithm{};
    const char* hashOid = nullptr;
    const char* keyOid = nullptr;
    HashHandle digest;
    // Empty when the signer is named by issuer and serial number.
    std::string keyId;
    bool started = false;
    bool finished = false;

    void emit(std::string_view bytes) {
        if (!output) throw std::bad_function_call();
        output(bytes.data(), bytes.size());
    }

    bool byKeyId() const { return !keyId.empty(); }

    // Version 3 goes with a signer named by key identifier, version 1 with issuer and serial
    // number. signerInfo() makes the same choice, and the two must stay in step.
    std::string signedDataVersion() const { return encodeDer(0x02, byKeyId() ? "\x03" : "\x01"); }

    void start() {
        std::string prefix = oid(kOidSignedData);
        // ContentInfo, [0], SignedData, all with indefinite lengths.
        std::string head = "\x30\x80" + prefix + "\xA0\x80\x30\x80";
        head += signedDataVersion();
        head += encodeDer(0x31, algorithmIdentifier(hashOid));
        if (parameters.detached) {
            // Detached: the content info holds just the type and has a definite length, so
            // finish() has nothing to close for it.
            head += encodeDer(0x30, oid(kOidData));
        } else {
            // Opens three levels, the content info, its [0] and a constructed OCTET STRING, whose
            // segments update() writes.
            head += "\x30\x80" + oid(kOidData) + "\xA0\x80\x24\x80";
        }
        emit(head);
        started = true;
    }

    std::string hashOf(const std::string& bytes) {
        HashHandle hash = context->createHash(hashAlgorithm);
        hash->update(bytes.data(), bytes.size());
        return view(hash->value());
    }

    std::string sign(const std::string& value) {
        HashHandle hash = context->createHash(hashAlgorithm);
        // The value is already a digest, so it is set as the hash's result instead of being hashed
        // again.
        hash->setValue(value.data(), value.size());
        std::vector<char> signature = hash->sign(keySpec);
        // The provider hands signatures over in CryptoAPI's order; CMS holds
        // them as the GOST engine makes them.
        std::reverse(signature.begin(), signature.end());
        return view(signature);
    }

    std::string signingCertificateV2() {
        const CertInfo& info = certificate->info();
        // The certificate info keeps serial numbers least significant octet first, and DER wants
        // the opposite: F4 01 becomes 01 F4.
        std::string serial(info.serialNumber.rbegin(), info.serialNumber.rend());
        std::string issuerSerial =
            encodeDer(0x30, encodeDer(0x30, encodeDer(0xA4, view(info.issuer))) + encodeDer(0x02, serial));
        std::string id =
            encodeDer(0x30, algorithmIdentifier(hashOid) +
                                encodeDer(0x04, hashOf(view(certificate->encoded()))) + issuerSerial);
        return encodeDer(0x30, encodeDer(0x30, id));
    }

    std::string signerInfo(const std::string& contentDigest) {
        const CertInfo& info = certificate->info();
        std::string body = encodeDer(0x02, byKeyId() ? "\x03" : "\x01");
        if (byKeyId()) {
            // A [0] that replaces the OCTET STRING tag, so the identifier's octets follow
            // directly.
            body += encodeDer(0x80, keyId);
        } else {
            std::string serial(info.serialNumber.rbegin(), info.serialNumber.rend());
            body += encodeDer(0x30, view(info.issuer) + encodeDer(0x02, serial));
        }
        body += algorithmIdentifier(hashOid);

        std::vector<std::string> attributes;
        auto attribute = [&](const char* type, const std::vector<std::string>& values) {
            std::string set;
            for (const auto& value : values) set += value;
            attributes.push_back(encodeDer(0x30, oid(type) + encodeDer(0x31, set)));
        };
        // Once there are signed attributes, content type and message digest are mandatory, so one
        // attribute from the caller is enough to bring both in.
        if (!parameters.signedAttributes.empty() || parameters.cades) {
            attribute(kOidContentType, {oid(kOidData)});
            attribute(kOidMessageDigest, {encodeDer(0x04, contentDigest)});
            for (const auto& extra : parameters.signedAttributes) {
                std::vector<std::string> values;
                for (const auto& value : extra.values) values.push_back(view(value));
                attribute(extra.oid.c_str(), values);
            }
            if (parameters.cades) attribute(kOidSigningCertificateV2, {signingCertificateV2()});
        }
        std::string signature;
        if (attributes.empty()) {
            signature = sign(contentDigest);
        } else {
            // A DER SET OF is sorted by the encodings of its members.
            std::sort(attributes.begin(), attributes.end());
            std::string set;
            for (const auto& a : attributes) set += a;
            body += encodeDer(0xA0, set);
            // The attributes are stored under the [0] tag but hashed under the SET tag 0x31.
            // Signing the stored form would give a signature no verifier accepts.
            signature = sign(hashOf(encodeDer(0x31, set)));
        }
        body += algorithmIdentifier(keyOid);
        body += encodeDer(0x04, signature);
        return encodeDer(0x30, body);
    }

    void finish() {
        std::string contentDigest = view(digest->value());
        std::string tail;
        if (!parameters.detached) tail = kEnd + kEnd + kEnd;  // OCTET STRING, [0], encapContentInfo
        if (parameters.includeCertificate) tail += encodeDer(0xA0, view(certificate->encoded()));
        tail += encodeDer(0x31, signerInfo(contentDigest));
        // These close the levels start() opened in every message; the signer infos before them
        // have a definite length.
        tail += kEnd + kEnd + kEnd;  // SignedData, [0], ContentInfo
        emit(tail);
        finished = true;
    }
};

CmsEncoder::CmsEncoder(ContextHandle context, unsigned keySpec, CertContextHandle certificate,
                       CmsSignParameters parameters, CmsOutput output)
    : state_(std::make_unique<State>()) {
    if (!context || !certificate) SOFTCSP_FAIL(crypto_codes::kInvalidParameter);
    detail::gostEngine();
    // The certificate's public key decides both algorithms: its OID entry names the digest that
    // goes with it.
    const OidInfo* key = findOidInfo(certificate->info().publicKeyAlgorithm);
    if (!key || key->group != OidGroup::PublicKey)
        SOFTCSP_FAIL_DETAIL(crypto_codes::kBadAlgorithm, "the certificate's key is no GOST key");
    const OidInfo* hash = findAlgInfo(key->hashAlgId);
    if (!hash) SOFTCSP_FAIL(crypto_codes::kBadAlgorithm);
    State& s = *state_;
    s.context = std::move(context);
    s.keySpec = keySpec;
    s.certificate = std::move(certificate);
    s.parameters = std::move(parameters);
    s.output = std::move(output);
    s.hashAlgorithm = key->hashAlgId;
    s.hashOid = hash->oid;
    s.keyOid = key->oid;
    // If the identifier comes out empty, byKeyId() is false and the signer is named by issuer and
    // serial number.
    if (s.parameters.signerByKeyId) s.keyId = std::string(subjectKeyIdentifier(*s.certificate));
    s.digest = s.context->createHash(s.hashAlgorithm);
}

CmsEncoder::~CmsEncoder() = default;

void CmsEncoder::update(const void* data, std::size_t size, bool final) {
    State& s = *state_;
    if (s.finished) SOFTCSP_FAIL_DETAIL(cms_codes::kMsgError, "the message is already complete");
    // The headers go out even when the first update carries no data, so a single final call with
    // size 0 gives a complete message with empty content.
    if (!s.started) s.start();
    if (size > 0) {
        s.digest->update(data, size);
        if (!s.parameters.detached) {
            // One primitive segment of the constructed OCTET STRING per update.
            if (size < 0x80) {
                // Below 128 the length is a single octet: 5 bytes of content start with 04 05.
                s.emit(std::string("\x04", 1) + static_cast<char>(size));
            } else {
                std::string octets;
                // Collects the length's octets from the lowest up, putting each in front: 300 is
                // 0x012C, so the segment starts with 04 82 01 2C.
                for (std::size_t n = size; n > 0; n >>= 8)
                    octets.insert(octets.begin(), static_cast<char>(n & 0xFF));
                s.emit(std::string("\x04", 1) + static_cast<char>(0x80 | octets.size()) + octets);
            }
            if (!s.output) throw std::bad_function_call();
            // The caller's buffer is passed on directly, without a copy, right after its segment
            // header.
            s.output(static_cast<const char*>(data), size);
        }
    }
    if (final) s.finish();
}

}  // namespace nuvex::orvo::softcsp

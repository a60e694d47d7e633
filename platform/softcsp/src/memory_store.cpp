/*
 * Keeps certificates and CRLs in memory as shared contexts, filled from a signed CMS message, a
 * named store's files, another MemoryStore or one at a time. fromMessage and fromSystemStore build
 * a fresh store and pass each encoding through CertContext::create or CrlContext::create to
 * addCertificate and addCrl, which drop duplicates. One mutex guards both lists, and each method
 * that touches a list takes it for itself. Searches walk the certificates in the order they were
 * added and return the first match, or null.
 */
#include "softcsp/memory_store.h"

#include "engine.h"
#include "failure.h"
#include "openssl_ptr.h"

#include "softcsp/der.h"
#include "softcsp/store.h"

#include <openssl/cms.h>

namespace nuvex::orvo::softcsp {
namespace {

// A little-endian serial without its high-order zero bytes, as
// CertCompareIntegerBlob compares them.
std::string_view significant(std::string_view serial) {
    while (!serial.empty() && serial.back() == 0) serial.remove_suffix(1);
    return serial;
}

using CmsPtr = detail::OpenSslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;

}  // namespace

// Unwraps the OCTET STRING (tag 0x04) inside the extension's value; the result is empty when the
// extension is absent or starts with another tag. It is a view and not a copy, so it must not be
// used after the certificate is gone.
std::string_view subjectKeyIdentifier(const CertContext& certificate) {
    const CertExtension* ext = certificate.findExtension("2.5.29.14");
    if (!ext) return {};
    detail::DerReader reader(std::string_view(ext->value.data(), ext->value.size()));
    auto id = reader.nextIf(0x04);
    return id ? id->contents : std::string_view{};
}

std::shared_ptr<MemoryStore> MemoryStore::fromMessage(const void* message, std::size_t size) {
    detail::gostEngine();
    auto bio = detail::memoryBio(message, size);
    // A null message or a size of zero leaves cms null without parsing, so both end in the same
    // failure as bytes that do not decode.
    CmsPtr cms(message && size ? d2i_CMS_bio(bio.get(), nullptr) : nullptr);
    if (!cms) SOFTCSP_FAIL_DETAIL(crypto_codes::kAsn1BadTag, "not a CMS message");
    // Enveloped and other kinds of content parse as CMS too, so the type needs its own check.
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        SOFTCSP_FAIL(static_cast<int>(0x8009100Au));  // CRYPT_E_INVALID_MSG_TYPE
    // A message without certificates and CRLs still gives a store, an empty one, because a null or
    // empty stack adds nothing.
    auto store = std::make_shared<MemoryStore>();
    // The stacks and encodings are owned until the end, also when a
    // certificate or CRL the message holds is refused on the way.
    if (detail::X509StackPtr certs{CMS_get1_certs(cms.get())}) {
        for (int i = 0; i < sk_X509_num(certs.get()); ++i) {
            auto der = detail::encodingOf<X509>(i2d_X509, sk_X509_value(certs.get(), i));
            if (!der.empty()) store->addCertificate(CertContext::create(der.data(), der.size()));
        }
    }
    if (detail::X509CrlStackPtr crls{CMS_get1_crls(cms.get())}) {
        for (int i = 0; i < sk_X509_CRL_num(crls.get()); ++i) {
            auto der = detail::encodingOf<X509_CRL>(i2d_X509_CRL, sk_X509_CRL_value(crls.get(), i));
            if (!der.empty()) store->addCrl(CrlContext::create(der.data(), der.size()));
        }
    }
    // Empties OpenSSL's per-thread error queue, so that a later caller does not take leftovers of
    // this parsing for its own failure.
    ERR_clear_error();
    return store;
}

std::shared_ptr<MemoryStore> MemoryStore::fromSystemStore(std::string_view name) {
    auto store = std::make_shared<MemoryStore>();
    // storeItems returns nothing for a store whose folder does not exist, so an unknown name gives
    // an empty store and no failure.
    for (const auto& der : storeItems(name, StoreItem::Certificate))
        store->addCertificate(CertContext::create(der.data(), der.size()));
    for (const auto& der : storeItems(name, StoreItem::Crl))
        store->addCrl(CrlContext::create(der.data(), der.size()));
    return store;
}

// Returns the context already held when the same encoding is in the store, and otherwise the new
// one. A caller that needs the instance the searches will return must go on with the result and
// not with its argument.
CertContextHandle MemoryStore::addCertificate(CertContextHandle certificate) {
    if (!certificate) SOFTCSP_FAIL(crypto_codes::kInvalidParameter);
    std::lock_guard lock(mutex_);
    for (const auto& held : certificates_)
        if (held == certificate || held->encoded() == certificate->encoded()) return held;
    certificates_.push_back(std::move(certificate));
    return certificates_.back();
}

CrlContextHandle MemoryStore::addCrl(CrlContextHandle crl) {
    if (!crl) SOFTCSP_FAIL(crypto_codes::kInvalidParameter);
    std::lock_guard lock(mutex_);
    for (const auto& held : crls_)
        if (held == crl || held->encoded() == crl->encoded()) return held;
    crls_.push_back(std::move(crl));
    return crls_.back();
}

void MemoryStore::addAll(const MemoryStore& other) {
    // Every item would be found as its own duplicate, so the walk is skipped.
    if (&other == this) return;
    // certificates() returns a copy and has released the other store's lock before addCertificate
    // takes this one. The two locks are never held together, so two threads adding two stores to
    // each other cannot deadlock.
    for (auto& certificate : other.certificates()) addCertificate(std::move(certificate));
    for (auto& crl : other.crls()) addCrl(std::move(crl));
}

std::vector<CertContextHandle> MemoryStore::certificates() const {
    std::lock_guard lock(mutex_);
    return certificates_;
}

std::vector<CrlContextHandle> MemoryStore::crls() const {
    std::lock_guard lock(mutex_);
    return crls_;
}

CertContextHandle MemoryStore::findByIssuerSerial(std::string_view issuer, std::string_view serial) const {
    std::lock_guard lock(mutex_);
    // Both sides lose their high-order zero bytes, so a serial held as E5 D4 C3 B2 A1 00 is also
    // found by E5 D4 C3 B2 A1. The issuer, in contrast, has to match byte for byte.
    std::string_view wanted = significant(serial);
    for (const auto& held : certificates_) {
        const CertInfo& info = held->info();
        if (std::string_view(info.issuer.data(), info.issuer.size()) != issuer) continue;
        if (significant(std::string_view(info.serialNumber.data(), info.serialNumber.size())) == wanted)
            return held;
    }
    return nullptr;
}

CertContextHandle MemoryStore::findByKeyId(std::string_view keyId) const {
    std::lock_guard lock(mutex_);
    // A certificate without the extension has an empty identifier, which an empty keyId would
    // otherwise match.
    if (keyId.empty()) return nullptr;
    for (const auto& held : certificates_)
        if (subjectKeyIdentifier(*held) == keyId) return held;
    return nullptr;
}

}  // namespace nuvex::orvo::softcsp

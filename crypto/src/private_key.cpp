/*
 * Wraps an opened provider key together with its context and certificate, and signs hash values
 * that were computed elsewhere. The certificate decides the hash algorithm, both for signing and
 * for the provider object made from the same context. The object owns its handles, and clone gives
 * a second object with a duplicated key.
 */
#include "crypto/private_key.h"

#include "capi_call.h"

#include "crypto/certificate.h"
#include "crypto/data_source.h"
#include "crypto/provider.h"
#include "softcsp/algorithms.h"
#include "utils/system_category.h"

#include <cstring>

namespace nuvex::orvo::crypto {
namespace {

// CryptDuplicateKey.
softcsp::KeyHandle hcrypt_add_ref(const softcsp::Key& key) {
    softcsp::KeyHandle copy;
    CRYPTO_CAPI(copy = key.duplicate());
    return copy;
}

}  // namespace

CapiPrivateKey::CapiPrivateKey(softcsp::ContextHandle& context, softcsp::KeyHandle& key, unsigned keySpec,
                               CertPtr certificate)
    : context_(std::move(context)),
      key_(std::move(key)),
      keySpec_(keySpec),
      certificate_(std::move(certificate)) {
    // Both handles arrive by reference and are left empty in the caller, so ownership visibly
    // passes to this object.
    context.reset();
    key.reset();
}

CapiPrivateKey::~CapiPrivateKey() {
    // The explicit order releases the key while the context it was opened in is still held.
    certificate_.reset();
    key_.reset();
    context_.reset();
}

void CapiPrivateKey::signHash(const std::vector<char>& hashValue, DataSink& out) const {
    const softcsp::OidInfo* info = softcsp::findOidInfo(certificate_->hashAlgorithmOid());
    if (!info) ORVO_THROW(Exception(crypto_codes::kUnknownAlgorithm, cryptoCategory()));
    std::vector<char> signature;
    softcsp::HashHandle hash;
    CRYPTO_CAPI(hash = context_->createHash(info->algId));
    // The value is already a finished hash, so it is set on the hash object and not fed in as
    // data, which would hash it a second time.
    CRYPTO_CAPI(hash->setValue(hashValue.data(), hashValue.size()));
    // CryptoAPI is asked for the exchange key, whatever keySpec the key was
    // opened with: GOST containers keep their key as AT_KEYEXCHANGE.
    CRYPTO_CAPI(signature = hash->sign(softcsp::kAtKeyExchange));
    // The sink supplies the buffer for the exact signature size, and finish() follows once it is
    // filled.
    char* buffer = out.prepare(signature.size());
    std::memcpy(buffer, signature.data(), signature.size());
    out.finish();
}

std::vector<char> CapiPrivateKey::signHash(const std::vector<char>& hashValue) const {
    std::vector<char> signature;
    DataSink sink(signature);
    signHash(hashValue, sink);
    return signature;
}

PrivateKeyPtr CapiPrivateKey::clone() const {
    // Local copies are needed because the constructor empties the handles it is given; passing the
    // members would strip this object.
    softcsp::ContextHandle context = context_;  // CryptContextAddRef
    softcsp::KeyHandle key = hcrypt_add_ref(*key_);
    return crtp::makeUnique<BasePrivateKey<CapiPrivateKey>>(context, key, keySpec_, certificate_);
}

ProviderPtr CapiPrivateKey::provider() const {
    return CapiProvider::create(context_, certificate_->hashAlgorithmOid());
}

}  // namespace nuvex::orvo::crypto

/*
 * Computes hashes by two routes: the builder classes drive hash and HMAC objects of a
 * cryptographic provider, while the sha256 functions use OpenSSL and need no provider. A builder
 * is constructed, fed through update as often as needed and then asked for its value; hashData
 * does all three for one buffer. Hash algorithms are named by OID and resolved by findHash before
 * a provider object is created.
 */
#include "crypto/hash.h"

#include "capi_call.h"

#include "crypto/provider.h"
#include "softcsp/algorithms.h"
#include "utils/system_category.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace nuvex::orvo::crypto {
namespace {

constexpr std::size_t kSha256Block = 4096;

// CryptFindOIDInfo for a hash OID; null when the provider does not know it.
const softcsp::OidInfo* findHash(const char* oid) {
    // A null OID never reaches the lookup, and an OID known under another group also gives null,
    // so a signature algorithm is not mistaken for a hash.
    const softcsp::OidInfo* info = oid ? softcsp::findOidInfo(oid) : nullptr;
    return info && info->group == softcsp::OidGroup::Hash ? info : nullptr;
}

Exception unknownAlgorithm() {
    return Exception(crypto_codes::kUnknownAlgorithm, cryptoCategory());
}

using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

MdCtx sha256Context() {
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    return ctx;
}

// A SHA-256 digest is 32 bytes long. The context is finalised here and must not be updated
// afterwards.
std::vector<char> finish(EVP_MD_CTX* ctx) {
    std::vector<char> out(32);
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()), &length);
    return out;
}

}  // namespace

CapiHashBuilder::CapiHashBuilder(const ProviderPtr& provider, const char* hashOid) {
    // A null hashOid selects the provider's own default hash.
    const softcsp::OidInfo* info = findHash(hashOid ? hashOid : provider->hashOid());
    if (!info) ORVO_THROW(unknownAlgorithm());
    CRYPTO_CAPI(hash_ = provider->handle()->createHash(info->algId));
}

void CapiHashBuilder::update(const char* data, std::size_t size) {
    CRYPTO_CAPI(hash_->update(data, size));
}

std::vector<char> CapiHashBuilder::value() {
    std::vector<char> out;
    CRYPTO_CAPI(out = hash_->value());
    return out;
}

CapiHmacHashBuilder::CapiHmacHashBuilder(const softcsp::ContextHandle& context, const char* hashOid,
                                         const char* keyBlob, std::size_t size) {
    const softcsp::OidInfo* info = findHash(hashOid);
    if (!info) ORVO_THROW(unknownAlgorithm());
    // The key is imported first because the HMAC object is created from it, and it is kept as a
    // member for as long as that object exists.
    CRYPTO_CAPI(key_ = context->importSecretKey(keyBlob, size));
    CRYPTO_CAPI(hash_ = context->createHmac(*key_, info->algId));
}

// The hash goes before the key it was made with.
CapiHmacHashBuilder::~CapiHmacHashBuilder() {
    hash_.reset();
}

void CapiHmacHashBuilder::update(const char* data, std::size_t size) {
    CRYPTO_CAPI(hash_->update(data, size));
}

std::vector<char> CapiHmacHashBuilder::value() {
    std::vector<char> out;
    CRYPTO_CAPI(out = hash_->value());
    return out;
}

std::vector<char> hashData(const ProviderPtr& provider, const char* data, std::size_t size,
                           const char* hashOid) {
    CapiHashBuilder builder(provider, hashOid);
    builder.update(data, size);
    return builder.value();
}

std::vector<char> sha256(const char* data, std::size_t size) {
    auto ctx = sha256Context();
    // The last piece may be shorter: 5000 bytes are fed as 4096 and 904. With size 0 the loop is
    // skipped and the result is the digest of empty input.
    for (std::size_t at = 0; at < size; at += kSha256Block)
        EVP_DigestUpdate(ctx.get(), data + at, std::min(kSha256Block, size - at));
    return finish(ctx.get());
}

std::vector<char> sha256(std::istream& in) {
    auto ctx = sha256Context();
    char block[kSha256Block];
    // A short last read sets the stream's fail bit but still delivers bytes, so gcount() is hashed
    // before good() is tested again.
    while (in.good()) {
        in.read(block, sizeof block);
        EVP_DigestUpdate(ctx.get(), block, static_cast<std::size_t>(in.gcount()));
    }
    return finish(ctx.get());
}

}  // namespace nuvex::orvo::crypto

/*
 * Opens contexts over key containers and hands out key and hash handles that work through OpenSSL
 * and its GOST engine. A context looks up its container at once, but loads the private key only
 * when a key handle or signature first needs it, with the PIN set by then. Handles hold their
 * context, so it stays alive while one remains. A hash takes data through update or a finished
 * value from outside, and reading the value closes it to more data. Signing uses the container's
 * key, verifying a key handle.
 */
#include "softcsp/context.h"

#include "container_store.h"
#include "engine.h"
#include "failure.h"
#include "openssl_ptr.h"

#include "softcsp/containers.h"
#include "softcsp/providers.h"
#include "softcsp/random.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <optional>

namespace nuvex::orvo::softcsp {

namespace detail {

// The provider and container fields are filled before the context is handed out and not changed
// afterwards, so they are read without the mutex.
struct ContextState {
    ProviderRow provider;
    std::string container;
    unsigned containerKeySpec = 0;
    std::mutex mutex;  // guards pin and key
    std::string pin;
    SharedPkey key;

    // The string's own destructor would free the PIN characters without overwriting them.
    ~ContextState() { OPENSSL_cleanse(pin.data(), pin.size()); }
};

// A secret wiped when its last holder goes.
struct Secret {
    std::vector<unsigned char> bytes;
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Private and public keys fill pkey, secret keys fill only secret, so code must test kind or the
// pointer before using either.
struct KeyState {
    enum class Kind { Private, Public, Secret } kind;
    ContextHandle context;
    AlgId algorithm;
    unsigned keySpec = 0;
    SharedPkey pkey;
    std::shared_ptr<const Secret> secret;
};

struct HmacFree {
    void operator()(HMAC_CTX* p) const { HMAC_CTX_free(p); }
};

// Either md or hmac is set, not both, and a non-null hmac marks a keyed hash. Once value is
// filled, update is refused.
struct HashState {
    ContextHandle context;
    AlgId algorithm;
    std::size_t size = 0;
    MdCtxPtr md;
    std::unique_ptr<HMAC_CTX, HmacFree> hmac;
    std::optional<std::vector<char>> value;
};

}  // namespace detail

namespace {

using detail::ContextState;
using detail::HashState;
using detail::KeyState;
using detail::PkeyCtxPtr;
using detail::SharedPkey;

// Loads the key on first use and caches it until setPin drops it. Loading under the mutex keeps a
// concurrent setPin from changing the PIN midway. A verify context has an empty container name and
// so ends in kNoKey, as does a key spec other than the container's.
SharedPkey containerKey(ContextState& state, unsigned keySpec) {
    if (state.container.empty() || keySpec != state.containerKeySpec) SOFTCSP_FAIL(crypto_codes::kNoKey);
    std::lock_guard lock(state.mutex);
    if (!state.key) state.key = detail::loadContainerKey(state.container, state.pin);
    return state.key;
}

// Names the GOST engine explicitly and throws when no operation can be created, so callers use the
// result without testing it.
PkeyCtxPtr keyOperation(EVP_PKEY* key) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, detail::gostEngine()));
    if (!ctx) SOFTCSP_FAIL(crypto_codes::kFail);
    return ctx;
}

}  // namespace

ContextHandle acquireContext(std::string_view container, std::string_view providerName, unsigned providerType,
                             unsigned flags) {
    auto state = std::make_unique<ContextState>();
    state->provider = selectProvider(providerName, providerType);
    if (flags & kVerifyContext) {
        if (!container.empty())
            SOFTCSP_FAIL_DETAIL(crypto_codes::kBadFlags, "a verify context has no container");
    } else {
        auto info = findContainer(container);
        if (!info) SOFTCSP_FAIL_DETAIL(crypto_codes::kKeysetNotDefined, std::string(container));
        state->container = info->name;
        state->containerKeySpec = info->keySpec;
    }
    // Loading the engine now reports a missing one when the context is opened, not at the first
    // key operation.
    detail::gostEngine();
    return ContextHandle(new Context(std::move(state)));
}

// Flags of 0 ask for an ordinary context, so the named container must exist. The key spec returned
// beside it is the one to pass to userKey or sign.
CertificatePrivateKey acquireCertificatePrivateKey(const CertContext& certificate, unsigned /*flags*/) {
    auto info = certificate.keyProvInfo();
    if (!info) SOFTCSP_FAIL(crypto_codes::kNoKeyProperty);
    return {acquireContext(info->containerName, info->providerName, info->providerType, 0), info->keySpec};
}

Context::Context(std::unique_ptr<detail::ContextState> state) : state_(std::move(state)) {}
Context::~Context() = default;

const std::string& Context::providerName() const {
    return state_->provider.name;
}
unsigned Context::providerType() const {
    return state_->provider.type;
}
const std::string& Context::containerName() const {
    return state_->container;
}

// The old PIN is wiped before assign, which may move to a larger buffer and free the old one as it
// is. The new PIN takes effect at the next key load; key handles already given out keep the key
// they hold.
void Context::setPin(PinKind, std::string_view pin) {
    std::lock_guard lock(state_->mutex);
    OPENSSL_cleanse(state_->pin.data(), state_->pin.size());
    state_->pin.assign(pin);
    // A key decrypted with another PIN must be opened again with this one.
    state_->key.reset();
}

KeyHandle Context::userKey(unsigned keySpec) {
    SharedPkey pkey = containerKey(*state_, keySpec);
    auto key = std::make_unique<KeyState>();
    key->kind = KeyState::Kind::Private;
    key->context = shared_from_this();
    key->algorithm = detail::keyAlgorithm(pkey.get());
    key->keySpec = keySpec;
    key->pkey = std::move(pkey);
    return KeyHandle(new Key(std::move(key)));
}

void Context::random(void* buffer, std::size_t size) {
    randomBytes(buffer, size);
}

HashHandle Context::createHash(AlgId hash) {
    auto digest = detail::digestFor(hash);
    auto state = std::make_unique<HashState>();
    state->context = shared_from_this();
    state->algorithm = hash;
    state->size = hashSize(hash);
    state->md.reset(EVP_MD_CTX_new());
    if (!state->md || EVP_DigestInit_ex(state->md.get(), digest.md, digest.engine) != 1)
        SOFTCSP_FAIL(crypto_codes::kFail);
    return HashHandle(new Hash(std::move(state)));
}

// The key bytes are worked into the HMAC state at initialisation, so the secret handle need not
// outlive this call.
HashHandle Context::createHmac(const Key& secret, AlgId hash) {
    if (secret.state_->kind != KeyState::Kind::Secret) SOFTCSP_FAIL(crypto_codes::kBadKey);
    auto digest = detail::digestFor(hash);
    auto state = std::make_unique<HashState>();
    state->context = shared_from_this();
    state->algorithm = hash;
    state->size = hashSize(hash);
    state->hmac.reset(HMAC_CTX_new());
    const auto& bytes = secret.state_->secret->bytes;
    if (!state->hmac || HMAC_Init_ex(state->hmac.get(), bytes.data(), static_cast<int>(bytes.size()),
                                     digest.md, digest.engine) != 1)
        SOFTCSP_FAIL(crypto_codes::kFail);
    return HashHandle(new Hash(std::move(state)));
}

// Copies the blob as raw key bytes, so the caller may wipe its own buffer afterwards. Duplicated
// handles share this one copy.
KeyHandle Context::importSecretKey(const void* blob, std::size_t size) {
    if (!blob || size == 0) SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "empty key blob");
    auto secret = std::make_shared<detail::Secret>();
    const auto* p = static_cast<const unsigned char*>(blob);
    secret->bytes.assign(p, p + size);
    auto key = std::make_unique<KeyState>();
    key->kind = KeyState::Kind::Secret;
    key->context = shared_from_this();
    key->algorithm = AlgId::Hmac;
    key->secret = std::move(secret);
    return KeyHandle(new Key(std::move(key)));
}

KeyHandle Context::importPublicKeyInfo(const void* spki, std::size_t size) {
    // The engine must be loaded before decoding, or OpenSSL would not understand GOST key types.
    detail::gostEngine();
    const auto* p = static_cast<const unsigned char*>(spki);
    detail::PkeyPtr pkey(spki ? d2i_PUBKEY(nullptr, &p, static_cast<long>(size)) : nullptr);
    if (!pkey) SOFTCSP_FAIL_DETAIL(crypto_codes::kAsn1BadTag, "malformed public key");
    auto key = std::make_unique<KeyState>();
    key->kind = KeyState::Kind::Public;
    key->context = shared_from_this();
    // Throws for a key that is not GOST while pkey still owns it, so the key is freed.
    key->algorithm = detail::keyAlgorithm(pkey.get());
    key->pkey = detail::sharePkey(pkey.release());
    return KeyHandle(new Key(std::move(key)));
}

Key::Key(std::unique_ptr<detail::KeyState> state) : state_(std::move(state)) {}
Key::~Key() = default;

KeyHandle Key::duplicate() const {
    // The key material is immutable once loaded, so the copy shares it; each
    // handle keeps it alive on its own.
    return KeyHandle(new Key(std::make_unique<KeyState>(*state_)));
}

unsigned Key::keySpec() const {
    return state_->keySpec;
}
AlgId Key::algorithm() const {
    return state_->algorithm;
}

Hash::Hash(std::unique_ptr<detail::HashState> state) : state_(std::move(state)) {}
Hash::~Hash() = default;

AlgId Hash::algorithm() const {
    return state_->algorithm;
}
std::size_t Hash::size() const {
    return state_->size;
}

// The closed check comes first, so even an empty update fails once the value is fixed. On an open
// hash an empty update does nothing.
void Hash::update(const void* data, std::size_t size) {
    if (state_->value) SOFTCSP_FAIL(crypto_codes::kBadHashState);
    if (size == 0) return;
    int ok = state_->hmac ? HMAC_Update(state_->hmac.get(), static_cast<const unsigned char*>(data), size)
                          : EVP_DigestUpdate(state_->md.get(), data, size);
    if (ok != 1) SOFTCSP_FAIL(crypto_codes::kFail);
}

// Lets a digest computed elsewhere be signed or verified: value() then returns it, and data fed in
// before is ignored. The length must match the algorithm, so 20 bytes are refused for SHA-256,
// which needs 32.
void Hash::setValue(const void* value, std::size_t size) {
    if (state_->hmac) SOFTCSP_FAIL(crypto_codes::kBadHashState);
    if (!value || size != state_->size)
        SOFTCSP_FAIL_DETAIL(crypto_codes::kBadLength, "a hash value of " + std::to_string(state_->size) +
                                                          " bytes is expected, not " + std::to_string(size));
    const char* p = static_cast<const char*>(value);
    state_->value.emplace(p, p + size);
}

// An OpenSSL digest state can be finalised only once, so the result is kept and later calls,
// including those from sign and verify, return the same bytes.
std::vector<char> Hash::value() {
    if (!state_->value) {
        std::vector<char> out(EVP_MAX_MD_SIZE);
        unsigned length = 0;
        int ok =
            state_->hmac
                ? HMAC_Final(state_->hmac.get(), reinterpret_cast<unsigned char*>(out.data()), &length)
                : EVP_DigestFinal_ex(state_->md.get(), reinterpret_cast<unsigned char*>(out.data()), &length);
        if (ok != 1) SOFTCSP_FAIL(crypto_codes::kFail);
        out.resize(length);
        state_->value = std::move(out);
    }
    return *state_->value;
}

std::vector<char> Hash::sign(unsigned keySpec) {
    if (state_->hmac) SOFTCSP_FAIL(crypto_codes::kBadHashState);
    SharedPkey pkey = containerKey(*state_->context->state_, keySpec);
    AlgId keyAlgorithm = detail::keyAlgorithm(pkey.get());
    const OidInfo* info = findAlgInfo(keyAlgorithm);
    if (!info || info->hashAlgId != state_->algorithm)
        SOFTCSP_FAIL_DETAIL(crypto_codes::kBadAlgorithm, "the hash does not go with the key");
    // Finalising waits until the key and algorithm are accepted, so a refusal above leaves the
    // hash open to update.
    std::vector<char> digest = value();
    auto ctx = keyOperation(pkey.get());
    std::vector<char> signature(signatureSize(keyAlgorithm));
    std::size_t length = signature.size();
    if (EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                      reinterpret_cast<const unsigned char*>(digest.data()), digest.size()) != 1)
        SOFTCSP_FAIL(crypto_codes::kFail);
    signature.resize(length);
    // CryptoAPI signatures run in the opposite byte order to the engine's, so 01 02 03 leaves as
    // 03 02 01. Verify must undo exactly this.
    std::reverse(signature.begin(), signature.end());
    return signature;
}

bool Hash::verify(const void* signature, std::size_t size, const Key& publicKey) {
    if (state_->hmac) SOFTCSP_FAIL(crypto_codes::kBadHashState);
    const KeyState& key = *publicKey.state_;
    // Secret keys have no pkey and stop here; private and public handles both carry one.
    if (!key.pkey) SOFTCSP_FAIL(crypto_codes::kBadKey);
    const OidInfo* info = findAlgInfo(key.algorithm);
    if (!info || info->hashAlgId != state_->algorithm)
        SOFTCSP_FAIL_DETAIL(crypto_codes::kBadAlgorithm, "the hash does not go with the key");
    // Runs before the signature is looked at, so the hash is closed even when a wrong size returns
    // false.
    std::vector<char> digest = value();
    if (!signature || size != signatureSize(key.algorithm)) return false;
    const char* p = static_cast<const char*>(signature);
    std::vector<unsigned char> reversed(p, p + size);
    std::reverse(reversed.begin(), reversed.end());
    auto ctx = keyOperation(key.pkey.get());
    if (EVP_PKEY_verify_init(ctx.get()) != 1) SOFTCSP_FAIL(crypto_codes::kFail);
    // A result of 1 is a match and 0 a mismatch; a negative one means the check itself failed and
    // must not pass for a bad signature.
    int result = EVP_PKEY_verify(ctx.get(), reversed.data(), reversed.size(),
                                 reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
    if (result < 0) SOFTCSP_FAIL(crypto_codes::kFail);
    // Errors left by a mismatch would otherwise end up in the text of the next, unrelated
    // cryptoError.
    ERR_clear_error();
    return result == 1;
}

}  // namespace nuvex::orvo::softcsp

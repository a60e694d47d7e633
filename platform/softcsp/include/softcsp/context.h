// Provider contexts, keys and hash objects: the operations the crypto
// library performs through CryptoAPI, given by this software provider.
//
// A Context is a session with one provider row, optionally bound to a key
// container. It is shared through ContextHandle; copying the handle is
// CryptContextAddRef and dropping the last copy releases the context. Keys
// and hashes are owned by one holder each (KeyHandle, HashHandle) and keep
// their context alive.
//
// Thread-safety: a Context may be used from several threads at once (its PIN
// and the container's decrypted key are guarded inside). A Key or Hash
// belongs to one thread at a time; Key::duplicate gives another thread its
// own handle.
//
// Byte orders: hash values are handed over in the order OpenSSL prints them;
// signatures in CryptoAPI's order, which is the reverse of OpenSSL's s || r.
// Failures throw Exception in the category "crypto" with CryptoAPI's codes
// (for example 86 for a wrong PIN, 0x80090016 for a missing container).
#pragma once

#include "softcsp/algorithms.h"
#include "softcsp/certificate.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::softcsp {

inline constexpr unsigned kAtKeyExchange = 1;
inline constexpr unsigned kAtSignature = 2;

// Flags of acquireContext.
inline constexpr unsigned kVerifyContext = 0xF0000000u;  // no container
// Flags of acquireCertificatePrivateKey.
inline constexpr unsigned kAcquireSilent = 0x40;

class Context;
class Key;
class Hash;
using ContextHandle = std::shared_ptr<Context>;
using KeyHandle = std::unique_ptr<Key>;
using HashHandle = std::unique_ptr<Hash>;

namespace detail {
struct ContextState;
struct KeyState;
struct HashState;
}  // namespace detail

// CryptAcquireContext. With kVerifyContext the container must be empty and
// none is opened; otherwise the named container must exist
// (NTE_BAD_KEYSET). The provider row is chosen by selectProvider.
ContextHandle acquireContext(std::string_view container, std::string_view providerName, unsigned providerType,
                             unsigned flags);

struct CertificatePrivateKey {
    ContextHandle context;
    unsigned keySpec = 0;
};

// CryptAcquireCertificatePrivateKey: opens the container named by the
// certificate's key-provider property. No property: CRYPT_E_NO_KEY_PROPERTY.
// The layer never asks for a PIN interactively, so the silent flag changes
// nothing.
CertificatePrivateKey acquireCertificatePrivateKey(const CertContext& certificate, unsigned flags);

enum class PinKind { Signature, KeyExchange };

class Context : public std::enable_shared_from_this<Context> {
public:
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // PP_NAME, PP_PROVTYPE, PP_CONTAINER.
    const std::string& providerName() const;
    unsigned providerType() const;
    const std::string& containerName() const;

    // PP_SIGNATURE_PIN / PP_KEYEXCHANGE_PIN. A container has one PIN, which
    // either parameter sets; it is checked when the key is first needed.
    void setPin(PinKind kind, std::string_view pin);

    // CryptGetUserKey: the container's key pair. NTE_NO_KEY when the context
    // has no container or the container's key has another specification;
    // 86 when the PIN does not open the key.
    KeyHandle userKey(unsigned keySpec);

    // CryptGenRandom (RAND_bytes). NTE_FAIL when the generator fails.
    void random(void* buffer, std::size_t size);

    // CryptCreateHash for a plain hash. NTE_BAD_ALGID for what is no hash.
    HashHandle createHash(AlgId hash);
    // CryptCreateHash(CALG_HMAC) with a secret key, and HP_HMAC_INFO naming
    // the hash.
    HashHandle createHmac(const Key& secret, AlgId hash);

    // CryptImportKey: the key blob of an HMAC secret is the secret itself.
    // An empty blob is NTE_BAD_DATA.
    KeyHandle importSecretKey(const void* blob, std::size_t size);
    // CryptImportPublicKeyInfo from a complete SubjectPublicKeyInfo.
    // NTE_BAD_ALGID for a key that is no GOST key, CRYPT_E_ASN1_BADTAG for a
    // malformed one.
    KeyHandle importPublicKeyInfo(const void* spki, std::size_t size);

private:
    friend ContextHandle acquireContext(std::string_view, std::string_view, unsigned, unsigned);
    friend class Hash;
    explicit Context(std::unique_ptr<detail::ContextState> state);

    std::unique_ptr<detail::ContextState> state_;
};

class Key {
public:
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // CryptDuplicateKey: an independent handle to the same key.
    KeyHandle duplicate() const;

    // AT_KEYEXCHANGE or AT_SIGNATURE for a container's key, 0 otherwise.
    unsigned keySpec() const;
    // The public-key algorithm, or AlgId::Hmac for a secret.
    AlgId algorithm() const;

private:
    friend class Context;
    friend class Hash;
    explicit Key(std::unique_ptr<detail::KeyState> state);

    std::unique_ptr<detail::KeyState> state_;
};

class Hash {
public:
    ~Hash();
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    AlgId algorithm() const;
    std::size_t size() const;

    // CryptHashData. NTE_BAD_HASH_STATE once the value has been taken or set.
    void update(const void* data, std::size_t size);
    // CryptSetHashParam(HP_HASHVAL): the value to sign or verify instead of
    // hashing. It must be exactly size() bytes (NTE_BAD_LEN).
    void setValue(const void* value, std::size_t size);
    // CryptGetHashParam(HP_HASHVAL): finishes the hash; later calls give the
    // same value.
    std::vector<char> value();

    // CryptSignHash: signs the value with the context's container key of
    // `keySpec`. The hash must be the key's own hash algorithm (NTE_BAD_ALGID).
    std::vector<char> sign(unsigned keySpec);
    // CryptVerifySignature: false for a signature that does not match (or has
    // the wrong length); true when it does.
    bool verify(const void* signature, std::size_t size, const Key& publicKey);

private:
    friend class Context;
    explicit Hash(std::unique_ptr<detail::HashState> state);

    std::unique_ptr<detail::HashState> state_;
};

}  // namespace nuvex::orvo::softcsp

// Owning pointers over OpenSSL objects.
#pragma once

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace nuvex::orvo::softcsp::detail {

// The free function is a template argument, so the deleter holds no data and the unique_ptr needs
// no room for a function pointer.
template <class T, void (*Free)(T*)>
struct OpenSslFree {
    void operator()(T* p) const { Free(p); }
};

template <class T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree<T, Free>>;

using BioPtr = OpenSslPtr<BIO, BIO_free_all>;
using PkeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxPtr = OpenSslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MdCtxPtr = OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using X509Ptr = OpenSslPtr<X509, X509_free>;
using X509CrlPtr = OpenSslPtr<X509_CRL, X509_CRL_free>;
using X509SigPtr = OpenSslPtr<X509_SIG, X509_SIG_free>;
using P8InfoPtr = OpenSslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using Pkcs12Ptr = OpenSslPtr<PKCS12, PKCS12_free>;

// Stacks that own their certificates or CRLs (CMS_get1_certs, ...).
struct X509StackFree {
    // Drops the reference to each certificate along with the stack; sk_X509_free alone would leak
    // the references that a get1 call added.
    void operator()(STACK_OF(X509) * certificates) const { sk_X509_pop_free(certificates, X509_free); }
};
struct X509CrlStackFree {
    void operator()(STACK_OF(X509_CRL) * crls) const { sk_X509_CRL_pop_free(crls, X509_CRL_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;
using X509CrlStackPtr = std::unique_ptr<STACK_OF(X509_CRL), X509CrlStackFree>;

// EVP_PKEY objects are reference counted; shared ownership goes through this.
using SharedPkey = std::shared_ptr<EVP_PKEY>;
// Takes over the caller's reference without adding one, so the caller must not free the key
// afterwards. To share it further, copy the SharedPkey; a second call on the same reference would
// free it twice.
inline SharedPkey sharePkey(EVP_PKEY* key) {
    return SharedPkey(key, EVP_PKEY_free);
}

// The DER encoding of an object by its i2d function; empty when that fails.
template <class T>
std::vector<char> encodingOf(int (*encode)(const T*, unsigned char**), const T* value) {
    // Given a null out, the i2d function allocates the buffer itself, which is why it is copied
    // and then released with OPENSSL_free.
    unsigned char* out = nullptr;
    int length = encode(value, &out);
    std::vector<char> bytes;
    if (length > 0) bytes.assign(reinterpret_cast<char*>(out), reinterpret_cast<char*>(out) + length);
    // Accepts null, so a failed encoding needs no branch of its own.
    OPENSSL_free(out);
    return bytes;
}

// The BIO reads the caller's memory in place, so the data must stay alive and unchanged as long as
// the BIO is used.
inline BioPtr memoryBio(const void* data, std::size_t size) {
    return BioPtr(BIO_new_mem_buf(data, static_cast<int>(size)));
}

}  // namespace nuvex::orvo::softcsp::detail

#include "engine.h"

#include "failure.h"

#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

#include <mutex>

namespace nuvex::orvo::softcsp::detail {
namespace {

ENGINE* loadEngine() {
    OPENSSL_init_crypto(OPENSSL_INIT_ENGINE_ALL_BUILTIN | OPENSSL_INIT_LOAD_CONFIG, nullptr);
    ENGINE* e = ENGINE_by_id("gost");
    if (!e)
        SOFTCSP_FAIL_DETAIL(crypto_codes::kProviderDllFail, "the GOST engine of OpenSSL is not installed");
    if (!ENGINE_init(e)) {
        ENGINE_free(e);
        SOFTCSP_FAIL_DETAIL(crypto_codes::kProviderDllFail, "the GOST engine of OpenSSL does not start");
    }
    // Only the GOST key types and digests are registered with the engine, so
    // nothing else in the process changes its implementation.
    ENGINE_register_pkey_asn1_meths(e);
    ENGINE_register_pkey_meths(e);
    ENGINE_register_digests(e);
    return e;
}

}  // namespace

ENGINE* gostEngine() {
    // A failed load is retried by the next caller, so the error repeats
    // instead of turning into a null engine.
    static std::mutex mutex;
    static ENGINE* engine = nullptr;
    std::lock_guard lock(mutex);
    if (!engine) engine = loadEngine();
    return engine;
}

Digest digestFor(AlgId hash) {
    int nid = NID_undef;
    switch (hash) {
        case AlgId::Md5:
            return {EVP_md5(), nullptr};
        case AlgId::Sha1:
            return {EVP_sha1(), nullptr};
        case AlgId::Sha256:
            return {EVP_sha256(), nullptr};
        case AlgId::Gr3411:
            nid = NID_id_GostR3411_94;
            break;
        case AlgId::Gr3411_2012_256:
            nid = NID_id_GostR3411_2012_256;
            break;
        case AlgId::Gr3411_2012_512:
            nid = NID_id_GostR3411_2012_512;
            break;
        default:
            SOFTCSP_FAIL(crypto_codes::kBadAlgorithm);
    }
    ENGINE* e = gostEngine();
    const EVP_MD* md = ENGINE_get_digest(e, nid);
    if (!md) SOFTCSP_FAIL(crypto_codes::kBadAlgorithm);
    return {md, e};
}

AlgId keyAlgorithm(const EVP_PKEY* key) {
    switch (EVP_PKEY_get_base_id(key)) {
        case NID_id_GostR3410_2001:
            return AlgId::Gr3410El;
        case NID_id_GostR3410_2012_256:
            return AlgId::Gr3410_2012_256;
        case NID_id_GostR3410_2012_512:
            return AlgId::Gr3410_2012_512;
        default:
            SOFTCSP_FAIL_DETAIL(crypto_codes::kBadAlgorithm, "not a GOST key");
    }
}

}  // namespace nuvex::orvo::softcsp::detail

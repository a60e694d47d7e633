// The GOST engine of OpenSSL, loaded by the layer itself rather than through
// a system configuration file, and the digests it and OpenSSL give.
#pragma once

#include "softcsp/algorithms.h"

#include <openssl/engine.h>
#include <openssl/evp.h>

namespace nuvex::orvo::softcsp::detail {

// The initialised engine, loaded on first use (thread-safe) and kept for the
// life of the process. Its key and key-encoding methods are registered for
// the GOST key types, so X.509 and PKCS#8 decoding understand GOST keys.
// Throws NTE_PROVIDER_DLL_FAIL when the engine cannot be loaded.
ENGINE* gostEngine();

struct Digest {
    const EVP_MD* md;
    ENGINE* engine;  // null for OpenSSL's own digests
};

// The digest of a hash algorithm; NTE_BAD_ALGID for anything else.
Digest digestFor(AlgId hash);

// The key algorithm of an OpenSSL key; NTE_BAD_ALGID when it is no GOST key.
AlgId keyAlgorithm(const EVP_PKEY* key);

}  // namespace nuvex::orvo::softcsp::detail

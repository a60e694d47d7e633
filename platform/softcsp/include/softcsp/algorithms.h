// The algorithms of the software GOST provider and the object identifiers
// that name them.
//
// Algorithm numbers are those CryptoAPI gives the GOST algorithms (ALG_ID);
// they stay inside the process. findOidInfo is the lookup callers use to turn
// an OID text into an algorithm, as CryptFindOIDInfo does. The tables are
// constant and safe to read from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace nuvex::orvo::softcsp {

enum class AlgId : unsigned {
    Md5 = 0x8003,
    Sha1 = 0x8004,
    Hmac = 0x8009,
    Sha256 = 0x800C,
    Gr3411 = 0x801E,  // GOST R 34.11-94 with the CryptoPro parameters
    Gr3411_2012_256 = 0x8021,
    Gr3411_2012_512 = 0x8022,
    Gr3410El = 0x2E23,  // GOST R 34.10-2001 key
    Gr3410_2012_256 = 0x2E49,
    Gr3410_2012_512 = 0x2E3D,
};

enum class OidGroup { Hash, PublicKey, Signature };

struct OidInfo {
    const char* oid;
    const char* name;
    AlgId algId;
    OidGroup group;
    // Public keys and signatures: the hash that goes with them.
    AlgId hashAlgId;
};

// The OID's row, or null when the provider does not know it.
const OidInfo* findOidInfo(std::string_view oid);
// The first row of an algorithm (a public-key algorithm gives its key OID).
const OidInfo* findAlgInfo(AlgId algId);

// The digest length of a hash algorithm; 0 for anything else.
std::size_t hashSize(AlgId hash);
// The signature length of a GOST public-key algorithm; 0 for anything else.
std::size_t signatureSize(AlgId key);

}  // namespace nuvex::orvo::softcsp

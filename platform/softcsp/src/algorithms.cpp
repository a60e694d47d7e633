/*
 * Maps between the algorithm OIDs, the provider's AlgId values and their byte sizes. The two
 * lookups scan one constant table, kOids, and return pointers into it, so a result stays valid for
 * the life of the program and needs no freeing. The two size functions do not read the table: they
 * switch on the AlgId, so a new algorithm needs both a row and a case. Unknown input gives null or
 * 0 rather than an exception.
 */
#include "softcsp/algorithms.h"

#include "softcsp/oids.h"

#include <iterator>

namespace nuvex::orvo::softcsp {
namespace {

// Row order matters to findAlgInfo, which takes the first match. A GOST key algorithm has a
// PublicKey row and a Signature row with the same algId, and the PublicKey row must stay first.
constexpr OidInfo kOids[] = {
    {oids::kGostR3411_94, "GOST R 34.11-94", AlgId::Gr3411, OidGroup::Hash, AlgId::Gr3411},
    {oids::kGostR3411_2012_256, "GOST R 34.11-2012 256", AlgId::Gr3411_2012_256, OidGroup::Hash,
     AlgId::Gr3411_2012_256},
    {oids::kGostR3411_2012_512, "GOST R 34.11-2012 512", AlgId::Gr3411_2012_512, OidGroup::Hash,
     AlgId::Gr3411_2012_512},
    {"1.3.14.3.2.26", "sha1", AlgId::Sha1, OidGroup::Hash, AlgId::Sha1},
    {"2.16.840.1.101.3.4.2.1", "sha256", AlgId::Sha256, OidGroup::Hash, AlgId::Sha256},
    {"1.2.840.113549.2.5", "md5", AlgId::Md5, OidGroup::Hash, AlgId::Md5},
    {oids::kGostR3410_2001, "GOST R 34.10-2001", AlgId::Gr3410El, OidGroup::PublicKey, AlgId::Gr3411},
    {oids::kGostR3410_2012_256, "GOST R 34.10-2012 256", AlgId::Gr3410_2012_256, OidGroup::PublicKey,
     AlgId::Gr3411_2012_256},
    {oids::kGostR3410_2012_512, "GOST R 34.10-2012 512", AlgId::Gr3410_2012_512, OidGroup::PublicKey,
     AlgId::Gr3411_2012_512},
    {oids::kGostR3411_94WithR3410_2001, "GOST R 34.11-94/34.10-2001", AlgId::Gr3410El, OidGroup::Signature,
     AlgId::Gr3411},
    {oids::kGostR3410_2012_256WithR3411_2012_256, "GOST R 34.10-2012 256 with GOST R 34.11-2012 256",
     AlgId::Gr3410_2012_256, OidGroup::Signature, AlgId::Gr3411_2012_256},
    {oids::kGostR3410_2012_512WithR3411_2012_512, "GOST R 34.10-2012 512 with GOST R 34.11-2012 512",
     AlgId::Gr3410_2012_512, OidGroup::Signature, AlgId::Gr3411_2012_512},
};

}  // namespace

const OidInfo* findOidInfo(std::string_view oid) {
    for (const auto& row : kOids)
        if (oid == row.oid) return &row;
    return nullptr;
}

// AlgId::Gr3410El matches two rows; the scan stops at the one for 1.2.643.2.2.19.
const OidInfo* findAlgInfo(AlgId algId) {
    for (const auto& row : kOids)
        if (row.algId == algId) return &row;
    return nullptr;
}

// Sizes are in bytes; 0 means the value is not a hash known here.
std::size_t hashSize(AlgId hash) {
    switch (hash) {
        case AlgId::Md5:
            return 16;
        case AlgId::Sha1:
            return 20;
        case AlgId::Sha256:
        case AlgId::Gr3411:
        case AlgId::Gr3411_2012_256:
            return 32;
        case AlgId::Gr3411_2012_512:
            return 64;
        default:
            return 0;
    }
}

// A GOST signature is two numbers of the key's size: 2 * 32 = 64 bytes for 256 bits, 2 * 64 = 128
// for 512.
std::size_t signatureSize(AlgId key) {
    switch (key) {
        case AlgId::Gr3410El:
        case AlgId::Gr3410_2012_256:
            return 64;
        case AlgId::Gr3410_2012_512:
            return 128;
        default:
            return 0;
    }
}

}  // namespace nuvex::orvo::softcsp

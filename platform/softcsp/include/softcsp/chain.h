// The chain engine: CertGetCertificateChain over OpenSSL's X509_STORE.
//
// The named store "ROOT" holds the trusted roots; "CA" and an optional
// additional store give untrusted intermediates; the CRLs of all three are
// used when revocation checking is asked for. Verification goes on past
// every problem, so the result carries each one as CryptoAPI trust-status
// bits: per element and, ORed together, for the whole chain. Elements come
// in CryptoAPI order: the certificate itself first, the root (or the last
// certificate that could be found) last.
//
// Like the platform's chain engine, it keeps its verdicts (at most 256, none
// longer than five minutes) for as long as they stay true: each is kept
// under the certificate, the flags and the additional store's items, and
// for the store files and the seconds it holds for. A store file that is
// added, removed or rewritten, or a moment at which a certificate or CRL of
// the stores begins or ends, makes it stale. The ROOT and CA stores are read
// again only when their files change. Safe to call from several threads at
// once.
#pragma once

#include "softcsp/certificate.h"
#include "softcsp/memory_store.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace nuvex::orvo::softcsp {

// CERT_TRUST_* error-status bits.
namespace trust {
inline constexpr std::uint32_t kNotTimeValid = 0x1;
inline constexpr std::uint32_t kRevoked = 0x4;
inline constexpr std::uint32_t kNotSignatureValid = 0x8;
inline constexpr std::uint32_t kNotValidForUsage = 0x10;
inline constexpr std::uint32_t kUntrustedRoot = 0x20;
inline constexpr std::uint32_t kRevocationStatusUnknown = 0x40;
inline constexpr std::uint32_t kInvalidExtension = 0x100;
inline constexpr std::uint32_t kInvalidPolicyConstraints = 0x200;
inline constexpr std::uint32_t kInvalidBasicConstraints = 0x400;
inline constexpr std::uint32_t kInvalidNameConstraints = 0x800;
inline constexpr std::uint32_t kPartialChain = 0x10000;
inline constexpr std::uint32_t kOfflineRevocation = 0x1000000;
}  // namespace trust

// CERT_CHAIN_REVOCATION_CHECK_* flags.
inline constexpr unsigned kRevocationCheckEndCert = 0x10000000;
inline constexpr unsigned kRevocationCheckChain = 0x20000000;
inline constexpr unsigned kRevocationCheckChainExcludeRoot = 0x40000000;

struct ChainElement {
    CertContextHandle certificate;
    std::uint32_t errorStatus = 0;
};

struct CertChain {
    std::uint32_t errorStatus = 0;
    std::vector<ChainElement> elements;
};

struct ChainParameters {
    const MemoryStore* additionalStore = nullptr;
    unsigned flags = 0;
    // The time the chain must hold at; the current time when empty.
    std::optional<FileTime> time;
};

// Builds and checks the chain. Failures to build at all (no memory, a store
// that cannot be read) throw in the category "crypto"; anything wrong with
// the chain itself is reported in the bits.
CertChain getCertificateChain(const CertContextHandle& certificate, const ChainParameters& parameters);

}  // namespace nuvex::orvo::softcsp

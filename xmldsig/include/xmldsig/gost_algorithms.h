// The GOST algorithm URIs of XML signatures and the two tables that tie
// certificate key algorithms, signature and digest methods and hash OIDs
// together. Built at start-up, read-only afterwards; keys compare as exact
// texts.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace nuvex::orvo::xmldsig {

inline constexpr char16_t kGost3411Uri[] = u"http://www.w3.org/2001/04/xmldsig-more#gostr3411";
inline constexpr char16_t kGost34102001Uri[] =
    u"http://www.w3.org/2001/04/xmldsig-more#gostr34102001-gostr3411";
inline constexpr char16_t kGost3411UrnUri[] = u"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr3411";
inline constexpr char16_t kGost34112012_256Uri[] =
    u"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34112012-256";
inline constexpr char16_t kGost34112012_512Uri[] =
    u"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34112012-512";
// Defined for completeness; no handler is registered for it.
inline constexpr char16_t kGost34102001UrnUri[] =
    u"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34102001-gostr3411";
inline constexpr char16_t kGost34102012_256Uri[] =
    u"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34102012-gostr34112012-256";
inline constexpr char16_t kGost34102012_512Uri[] =
    u"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr34102012-gostr34112012-512";

struct SignatureAlgorithms {
    std::u16string signatureMethod;
    std::u16string digestMethod;
};
using AlgorithmTable = std::map<std::string, SignatureAlgorithms>;

// Certificate public-key algorithm OID to its signature and digest methods.
const AlgorithmTable& GostAlgorithmUris();
// Digest method URI to hash OID.
const std::map<std::u16string, std::string>& GostDigestOids();

}  // namespace nuvex::orvo::xmldsig

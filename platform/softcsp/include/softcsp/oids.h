// The object identifiers of the GOST algorithms, as certificates, CMS
// messages and the provider name them. The one table of them in the system:
// the provider's algorithm table (algorithms.h), the crypto library, the XML
// signature handlers and the token HMACs all read these.
#pragma once

namespace nuvex::orvo::softcsp::oids {

// Hashes.
inline constexpr char kGostR3411_94[] = "1.2.643.2.2.9";  // with the CryptoPro parameters
inline constexpr char kGostR3411_2012_256[] = "1.2.643.7.1.1.2.2";
inline constexpr char kGostR3411_2012_512[] = "1.2.643.7.1.1.2.3";

// Public keys.
inline constexpr char kGostR3410_2001[] = "1.2.643.2.2.19";
inline constexpr char kGostR3410_2012_256[] = "1.2.643.7.1.1.1.1";
inline constexpr char kGostR3410_2012_512[] = "1.2.643.7.1.1.1.2";

// Signatures: a key algorithm together with its hash.
inline constexpr char kGostR3411_94WithR3410_2001[] = "1.2.643.2.2.3";
inline constexpr char kGostR3410_2012_256WithR3411_2012_256[] = "1.2.643.7.1.1.3.2";
inline constexpr char kGostR3410_2012_512WithR3411_2012_512[] = "1.2.643.7.1.1.3.3";

}  // namespace nuvex::orvo::softcsp::oids

// Object identifiers that tie GOST key algorithms to their hashes.
#pragma once

namespace nuvex::orvo::crypto::oids {

inline constexpr const char* kGostR3411_2012_256 = "1.2.643.7.1.1.2.2";
inline constexpr const char* kGostR3411_2012_512 = "1.2.643.7.1.1.2.3";
inline constexpr const char* kGostR3411_94 = "1.2.643.2.2.9";
inline constexpr const char* kGostR3410_2012_256 = "1.2.643.7.1.1.1.1";
inline constexpr const char* kGostR3410_2012_512 = "1.2.643.7.1.1.1.2";
inline constexpr const char* kGostR3410_2001 = "1.2.643.2.2.19";
inline constexpr const char* kSha256 = "2.16.840.1.101.3.4.2.1";

}  // namespace nuvex::orvo::crypto::oids

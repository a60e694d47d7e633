// OpenSSL times as Windows file times.
#pragma once

#include "softcsp/certificate.h"

#include <openssl/asn1.h>

#include <cstdint>
#include <ctime>
#include <optional>

namespace nuvex::orvo::softcsp::detail {

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr std::int64_t kFileTimeEpochOffset = 11644473600;

// An absent or unreadable time gives nullopt. Ticks are 100 ns, so 1970-01-01 becomes 11644473600
// * 10000000 = 116444736000000000.
inline std::optional<FileTime> fileTimeOf(const ASN1_TIME* time) {
    std::tm tm{};
    if (!time || !ASN1_TIME_to_tm(time, &tm)) return std::nullopt;
    std::int64_t seconds = timegm(&tm);
    return FileTime{static_cast<std::uint64_t>((seconds + kFileTimeEpochOffset) * 10000000)};
}

// The division drops any fraction of a second; ticks of 0 give -11644473600.
inline std::int64_t unixSeconds(FileTime time) {
    return static_cast<std::int64_t>(time.ticks / 10000000) - kFileTimeEpochOffset;
}

}  // namespace nuvex::orvo::softcsp::detail

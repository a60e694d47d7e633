// When the server token of a user session is renewed: `margin` before it
// expires, but never sooner than `minimum` after it was obtained. A renewal
// that fails falls back to a fresh login after `firstRetry`, and each further
// failure doubles the wait up to `maxRetry`, so that a platform that is down
// is not asked every second for ever.
#pragma once

#include <chrono>
#include <cstdint>

namespace nuvex::orvo::client::core {

struct TokenTiming {
    std::chrono::seconds margin{30};
    std::chrono::seconds minimum{30};
    std::chrono::seconds firstRetry{1};
    std::chrono::seconds maxRetry{300};
};

// The wait before renewing a token of claims `iat` and `exp`.
std::chrono::seconds renewalDelay(std::uint64_t iat, std::uint64_t exp, const TokenTiming& timing);
// The wait before the fallback login after `failures` (1 or more) failed
// renewals and logins in a row.
std::chrono::seconds retryDelay(unsigned failures, const TokenTiming& timing);

}  // namespace nuvex::orvo::client::core

// The time of tokens: whole seconds since 1970-01-01 00:00 UTC.
#pragma once

#include <chrono>
#include <cstdint>

namespace nuvex::orvo::jwt {

inline std::uint64_t secondsSince1970() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace nuvex::orvo::jwt

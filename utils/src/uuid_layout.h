// Seams of the UUID generator that tests reach without a clock or a
// network adapter.
#pragma once

#include "utils/uuid.h"

#include <ifaddrs.h>

namespace nuvex::orvo::detail {

// 100-nanosecond intervals from 1582-10-15 (the Gregorian reform) to 1970-01-01.
inline constexpr std::uint64_t kUuidEpochOffset = 122'192'928'000'000'000ull;

// `timestamp` in 100-nanosecond steps since 1582-10-15; the clock sequence is
// bits 4-17 of `random`.
boost::uuids::uuid makeTimeBasedUuid(std::uint64_t timestamp, std::uint32_t random, const NodeId& node);

// The first AF_PACKET entry of `interfaces` with an Ethernet address of six
// bytes, else zeros.
NodeId nodeIdOf(const ifaddrs* interfaces);

}  // namespace nuvex::orvo::detail

// Time-based (version 1) UUIDs: the current UTC time in 100-nanosecond steps
// since 1582-10-15, a fresh random clock sequence for every UUID and the
// hardware address of the machine's first Ethernet adapter, so that a UUID
// also tells when it was made (getTimestampFromUuid reads that back).
//
// A TimeBasedUuidGenerator may be shared between threads: its engine is drawn
// under a lock. Copies share the engine and the lock.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/uuid/uuid.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>

namespace nuvex::orvo {

using NodeId = std::array<std::uint8_t, 6>;

// A new Mersenne Twister seeded from std::random_device, so that engines made
// at the same moment draw different series.
std::shared_ptr<std::mt19937> makeRandomEngine();

class TimeBasedUuidGenerator {
public:
    TimeBasedUuidGenerator();

    // Fails only as getNodeId does.
    boost::uuids::uuid operator()() const;

private:
    std::shared_ptr<std::mt19937> engine_;
    std::shared_ptr<std::mutex> mutex_;
};

// The six-byte address of the first Ethernet adapter the system lists, or six
// zero bytes when there is none (loopback is not Ethernet). A failing query
// throws Exception with the errno value in win32Category(), from "getNodeId".
NodeId getNodeId();

// The time stored in a time-based UUID, UTC, whole seconds. Never fails: the
// version is not checked, and a time field before 1970 wraps round to a time
// far in the future.
boost::posix_time::ptime getTimestampFromUuid(const boost::uuids::uuid& uuid);

}  // namespace nuvex::orvo

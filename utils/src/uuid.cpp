/*
 * Generates version 1 UUIDs and reads the time back out of them. The generator combines the system
 * clock, a random clock sequence and the address of an Ethernet interface, and makeTimeBasedUuid
 * packs the three into 16 bytes. getTimestampFromUuid reverses the time part of that layout, so
 * the two must change together.
 */
#include "utils/uuid.h"

#include "uuid_layout.h"

#include "utils/exception.h"
#include "utils/system_category.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace nuvex::orvo {

namespace detail {

boost::uuids::uuid makeTimeBasedUuid(std::uint64_t t, std::uint32_t r, const NodeId& node) {
    boost::uuids::uuid u{};
    // The time is stored low part first: bytes 0-3 hold bits 0-31, bytes 4-5 bits 32-47 and bytes
    // 6-7 bits 48-59, each group big-endian.
    u.data[0] = static_cast<std::uint8_t>(t >> 24);
    u.data[1] = static_cast<std::uint8_t>(t >> 16);
    u.data[2] = static_cast<std::uint8_t>(t >> 8);
    u.data[3] = static_cast<std::uint8_t>(t);
    u.data[4] = static_cast<std::uint8_t>(t >> 40);
    u.data[5] = static_cast<std::uint8_t>(t >> 32);
    // The high nibble is the version, 1, which leaves four bits here for the top of the time.
    u.data[6] = static_cast<std::uint8_t>(0x10 | ((t >> 56) & 0x0F));
    u.data[7] = static_cast<std::uint8_t>(t >> 48);
    // The two top bits are the variant, binary 10. With r = 0x3FFFF this byte is 0xBF and the next
    // 0xFF.
    u.data[8] = static_cast<std::uint8_t>(0x80 | ((r >> 12) & 0x3F));
    u.data[9] = static_cast<std::uint8_t>(r >> 4);
    std::memcpy(u.data + 10, node.data(), node.size());
    return u;
}

NodeId nodeIdOf(const ifaddrs* interfaces) {
    for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
        // getifaddrs leaves ifa_addr null for an interface without an address, so that test must
        // come first.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6) continue;
        NodeId id;
        std::memcpy(id.data(), link->sll_addr, id.size());
        return id;
    }
    return NodeId{};
}

}  // namespace detail

std::shared_ptr<std::mt19937> makeRandomEngine() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::make_shared<std::mt19937>(seed);
}

// Engine and mutex are held by shared_ptr, so copies of a generator draw from one sequence under
// one lock instead of repeating each other's numbers.
TimeBasedUuidGenerator::TimeBasedUuidGenerator()
    : engine_(makeRandomEngine()), mutex_(std::make_shared<std::mutex>()) {}

boost::uuids::uuid TimeBasedUuidGenerator::operator()() const {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Microseconds times 10 are 100-nanosecond steps; the offset moves the origin from 1970 to
    // 1582.
    const std::uint64_t t = static_cast<std::uint64_t>(micros) * 10 + detail::kUuidEpochOffset;
    const NodeId node = getNodeId();
    std::uint32_t r;
    {
        // The engine's state changes with each draw, so the lock covers the draw and nothing
        // slower.
        std::lock_guard lock(*mutex_);
        r = static_cast<std::uint32_t>((*engine_)());
    }
    return detail::makeTimeBasedUuid(t, r, node);
}

NodeId getNodeId() {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) ORVO_THROW(Exception(errno, win32Category()));
    // The id is copied out by value, so the list can be freed before returning.
    const NodeId id = detail::nodeIdOf(interfaces);
    ::freeifaddrs(interfaces);
    return id;
}

boost::posix_time::ptime getTimestampFromUuid(const boost::uuids::uuid& u) {
    // Reads `count` bytes from `from` as one big-endian number.
    auto field = [&u](int from, int count) {
        std::uint64_t value = 0;
        for (int i = from; i < from + count; ++i) value = value << 8 | u.data[i];
        return value;
    };
    // The mask drops the version nibble that shares byte 6 with the time.
    const std::uint64_t t = (field(6, 2) & 0x0FFF) << 48 | field(4, 2) << 32 | field(0, 4);
    // Whole seconds since 1970; the fraction is cut off, so 15,000,000 steps past the epoch give
    // 1.
    const std::uint64_t seconds = (t - detail::kUuidEpochOffset) / 10'000'000;
    return boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1),
                                    boost::posix_time::seconds(static_cast<long>(seconds)));
}

}  // namespace nuvex::orvo

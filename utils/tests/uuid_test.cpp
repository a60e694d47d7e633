/*
 * Tests time-based UUIDs: their bit layout, reading the time back, uniqueness across calls and
 * threads, and the choice of the node address. Layout and time use fixed inputs through the detail
 * functions, while generated values are checked only for properties that hold on each run. Node
 * selection runs on a fake adapter list, so its result does not depend on the machine's network.
 */
#include "utils/uuid.h"

#include "uuid_layout.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <thread>

namespace nuvex::orvo {
namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

const boost::uuids::uuid kRfcExample =
    boost::uuids::string_generator()("6ba7b810-9dad-11d1-80b4-00c04fd430c8");

TEST(Uuid, LayoutOfTheRfcExample) {
    // 1998-02-04 22:13:53.151182 UTC, clock sequence 0x00b4 in bits 4-17 of the draw.
    const auto u = detail::makeTimeBasedUuid(0x1d19dad6ba7b810ull, 0x00b4u << 4 | 0xF,
                                             {0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8});
    // The timestamp 0x1d1'9dad'6ba7b810 is stored low part first: 6ba7b810, 9dad, then 1d1 with
    // version 1 in front as 11d1. The clock sequence 00b4 gains the variant bits and becomes 80b4.
    // The draw's low four bits are set to show that they do not leak into the result.
    EXPECT_EQ(u, kRfcExample) << u;
    EXPECT_EQ(u.version(), boost::uuids::uuid::version_time_based);
    EXPECT_EQ(u.variant(), boost::uuids::uuid::variant_rfc_4122);
}

TEST(Uuid, TimestampReadBack) {
    // Times come back in whole seconds, rounded down. The unit is 100 ns, so 17'999'999 units past
    // the epoch are 1.7999999 s and read as 1 s.
    const std::pair<boost::uuids::uuid, ptime> cases[] = {
        {kRfcExample, time_from_string("1998-02-04 22:13:53")},
        // Version and variant bits do not count.
        {boost::uuids::string_generator()("6ba7b810-9dad-01d1-00b4-00c04fd430c8"),
         time_from_string("1998-02-04 22:13:53")},
        {detail::makeTimeBasedUuid(detail::kUuidEpochOffset, 0, {}), time_from_string("1970-01-01 00:00:00")},
        {detail::makeTimeBasedUuid(detail::kUuidEpochOffset + 17'999'999, 0, {}),
         time_from_string("1970-01-01 00:00:01")},
    };
    for (const auto& [uuid, time] : cases) EXPECT_EQ(getTimestampFromUuid(uuid), time) << uuid;
    // Before 1970 the unsigned subtraction wraps round.
    EXPECT_GT(getTimestampFromUuid(boost::uuids::uuid{}), time_from_string("9999-12-31 23:59:59"));
}

TEST(Uuid, GeneratedUuids) {
    const TimeBasedUuidGenerator generate;
    const NodeId node = getNodeId();
    const ptime before = boost::posix_time::second_clock::universal_time();
    std::set<boost::uuids::uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto u = generate();
        // The high half of byte 6 is the version, the top two bits of byte 8 are the variant
        // (binary 10), and the last six bytes are the node.
        ASSERT_EQ(u.data[6] >> 4, 1) << u;
        ASSERT_EQ(u.data[8] >> 6, 2) << u;
        ASSERT_TRUE(std::equal(node.begin(), node.end(), u.data + 10)) << u;
        seen.insert(u);
    }
    const ptime after = boost::posix_time::second_clock::universal_time();
    EXPECT_EQ(seen.size(), 1000u);
    // The set orders UUIDs by their bytes, which start with the low part of the time, so this need
    // not be the earliest one made. The bounds hold for whichever it is, as both clock readings
    // are whole seconds too.
    const ptime first = getTimestampFromUuid(*seen.begin());
    EXPECT_LE(before, first);
    EXPECT_GE(after, first);
}

// Generators made in the same second must not share a series of clock sequences.
TEST(Uuid, GeneratorsMadeTogetherDrawDifferently) {
    const TimeBasedUuidGenerator a, b;
    bool differ = false;
    // Bytes 8 and 9 hold the clock sequence. One equal pair can occur by chance, so a single
    // difference in four rounds is enough.
    for (int i = 0; i < 4; ++i) {
        const auto x = a(), y = b();
        differ |= x.data[8] != y.data[8] || x.data[9] != y.data[9];
    }
    EXPECT_TRUE(differ);
    EXPECT_NE((*makeRandomEngine())(), (*makeRandomEngine())());
}

TEST(Uuid, SharedGeneratorAcrossThreads) {
    const TimeBasedUuidGenerator generate;
    // The four lists exist before the threads start, so the references stay valid and each thread
    // appends to its own list. Only the generator is shared.
    std::vector<std::vector<boost::uuids::uuid>> made(4);
    std::vector<std::thread> threads;
    for (auto& list : made)
        threads.emplace_back([&generate, &list] {
            for (int i = 0; i < 500; ++i) list.push_back(generate());
        });
    for (auto& t : threads) t.join();
    std::set<boost::uuids::uuid> all;
    for (const auto& list : made) all.insert(list.begin(), list.end());
    // Four threads made 500 each; a duplicate would make the set smaller.
    EXPECT_EQ(all.size(), 2000u);
}

// A fake adapter list: entries are linked in the order given.
class Adapters {
public:
    // The length field records the full address size, while the copy stops at the room in
    // sll_addr. The length must fit in an unsigned char.
    Adapters& packet(unsigned short type, std::vector<std::uint8_t> address) {
        auto& link = links_.emplace_back();
        link.sll_family = AF_PACKET;
        link.sll_hatype = type;
        link.sll_halen = static_cast<unsigned char>(address.size());
        std::memcpy(link.sll_addr, address.data(), std::min(address.size(), sizeof link.sll_addr));
        return add(reinterpret_cast<sockaddr*>(&link));
    }
    Adapters& inet() {
        auto& in = inets_.emplace_back();
        in.sa_family = AF_INET;
        return add(&in);
    }
    Adapters& noAddress() { return add(nullptr); }

    // Links entries only now, because adding one may move the vector's storage and leave earlier
    // links dangling. Call it after the last addition; the pointer is valid until the next one.
    // The last entry's link stays null from its value initialization.
    const ifaddrs* list() {
        for (std::size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].ifa_next = &entries_[i + 1];
        return entries_.empty() ? nullptr : &entries_.front();
    }

private:
    Adapters& add(sockaddr* address) {
        entries_.emplace_back().ifa_addr = address;
        return *this;
    }
    // Entries point into these deques. Appending to a deque does not move its elements, and
    // neither does moving the whole Adapters object into a test case, so those pointers stay
    // valid.
    std::deque<sockaddr_ll> links_;
    std::deque<sockaddr> inets_;
    std::vector<ifaddrs> entries_;
};

TEST(Uuid, NodeIdIsTheFirstEthernetAddress) {
    const std::vector<std::uint8_t> mac1{0x02, 0x42, 0xac, 0x11, 0x00, 0x02}, mac2{1, 2, 3, 4, 5, 6};
    const NodeId first{0x02, 0x42, 0xac, 0x11, 0x00, 0x02}, zeros{};
    struct Case {
        const char* name;
        Adapters adapters;
        NodeId expected;
    };
    // All zeros means that no adapter qualified: it must be Ethernet with a six-byte address. An
    // eight-byte address is refused, not cut, and in the last case the loopback entry is passed
    // over although its address is not zero.
    Case cases[] = {
        {"no adapter", Adapters(), zeros},
        {"loopback only", std::move(Adapters().packet(ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0})), zeros},
        {"address families other than packet", std::move(Adapters().noAddress().inet()), zeros},
        {"Ethernet with a long address", std::move(Adapters().packet(ARPHRD_ETHER, {1, 2, 3, 4, 5, 6, 7, 8})),
         zeros},
        {"not Ethernet", std::move(Adapters().packet(ARPHRD_INFINIBAND, mac2)), zeros},
        {"first of two",
         std::move(
             Adapters()
                 .packet(ARPHRD_LOOPBACK, mac2)
                 .inet()
                 .packet(ARPHRD_ETHER, mac1)
                 .packet(ARPHRD_ETHER, mac2)),
         first},
    };
    // The reference is not const because list() writes the links into the entries.
    for (auto& c : cases) EXPECT_EQ(detail::nodeIdOf(c.adapters.list()), c.expected) << c.name;
}

}  // namespace
}  // namespace nuvex::orvo

#include "utils/wipe.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace nuvex::orvo {
namespace {

TEST(Wipe, OverwritesEveryByteWithNonZeroValues) {
    std::string untouched = "kept";
    wipeWithRandomBytes(untouched.data(), 0);
    EXPECT_EQ(untouched, "kept");

    // Zero bytes would end a wiped C string early; every byte is drawn anew.
    std::string first(4096, '\0'), second(4096, '\0');
    wipeWithRandomBytes(first.data(), first.size());
    wipeWithRandomBytes(second.data(), second.size());
    EXPECT_EQ(first.find('\0'), std::string::npos);
    EXPECT_EQ(second.find('\0'), std::string::npos);
    EXPECT_NE(first, second);

    std::string secret = "password";
    wipeWithRandomBytes(secret.data(), 3);
    EXPECT_EQ(secret.substr(3), "sword");
    EXPECT_NE(secret.substr(0, 3), "pas");
}

TEST(Wipe, DrawsEveryValueFromOneTo255) {
    // 64 KiB of draws: a value of 1..255 that never comes up, or comes up
    // far from 1/255 of the time, is a bias of the wipe.
    std::string wiped(65536, '\0');
    wipeWithRandomBytes(wiped.data(), wiped.size());
    std::array<int, 256> counts{};
    for (char c : wiped) ++counts[static_cast<unsigned char>(c)];
    EXPECT_EQ(counts[0], 0);
    for (int value = 1; value < 256; ++value) {
        EXPECT_GT(counts[value], 128) << value;
        EXPECT_LT(counts[value], 400) << value;
    }
}

}  // namespace
}  // namespace nuvex::orvo

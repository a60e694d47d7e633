#include "utils/wipe.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nuvex::orvo

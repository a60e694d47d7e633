#include "verbose.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvex::curl::aux {
namespace {

TEST(VerboseDump, FortyBytesMakeTwoBlocks) {
    std::string data;
    for (int i = 0; i < 40; ++i) data += static_cast<char>(i < 32 ? 'a' + (i % 26) : 0x80 + i);
    const auto records =
        verboseRecords("<= Recv data", reinterpret_cast<const unsigned char*>(data.data()), data.size());
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0], "<= Recv data, 0000000040 bytes");
    EXPECT_EQ(records[1], "0000: ");
    EXPECT_EQ(records[2].size(), 32u * 3 + 32);
    EXPECT_EQ(records[2].substr(0, 6), "61 62 ");
    EXPECT_EQ(records[2].substr(96), "abcdefghijklmnopqrstuvwxyzabcdef");
    EXPECT_EQ(records[3], "0020: ");
    // 8 byte columns, 24 runs of four spaces, 8 characters (bytes above 0x7f
    // shown as ".").
    EXPECT_EQ(records[4].size(), 8u * 3 + 24 * 4 + 8);
    EXPECT_EQ(records[4].substr(0, 3), "a0 ");
    EXPECT_EQ(records[4].substr(24, 96), std::string(96, ' '));
    EXPECT_EQ(records[4].substr(120), "........");
}

TEST(VerboseDump, MasksCredentialHeaders) {
    const std::string headers =
        "POST /x HTTP/1.1\r\nHost: h\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"
        "proxy-authorization: Basic cDpx\r\nX-ORVO-Token: eyJhbGciOi\r\nX-Other: visible\r\n\r\n";
    const auto masked = maskSecretHeaders(headers.data(), headers.size());
    EXPECT_EQ(masked.size(), headers.size());
    EXPECT_EQ(masked.find("dXNlcjpwYXNz"), std::string::npos);
    EXPECT_EQ(masked.find("cDpx"), std::string::npos);
    EXPECT_EQ(masked.find("eyJhbGciOi"), std::string::npos);
    EXPECT_NE(masked.find("Authorization: ******************\r\n"), std::string::npos);
    EXPECT_NE(masked.find("X-Other: visible\r\n"), std::string::npos);
    EXPECT_NE(masked.find("POST /x HTTP/1.1\r\nHost: h\r\n"), std::string::npos);
}

}  // namespace
}  // namespace nuvex::curl::aux

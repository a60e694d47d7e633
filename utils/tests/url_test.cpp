#include "utils/url.h"

#include <gtest/gtest.h>

namespace nuvex::orvo {
namespace {

TEST(UrlEncoding, Encode) {
    EXPECT_EQ(urlEncode(" "), "%20");
    EXPECT_EQ(urlEncode("/"), "%2F");
    EXPECT_EQ(urlEncode("ж"), "%D0%B6");
    EXPECT_EQ(urlEncode("A-z.0_~"), "A-z.0_~");
    EXPECT_EQ(urlEncode(std::string_view("\0", 1)), "%00");
}

TEST(UrlEncoding, Decode) {
    const std::pair<std::string, std::string> cases[] = {
        {"a+b%2Fc", "a b/c"},
        {"%d0%B6", "ж"},
        {"abc", "abc"},
        // Incomplete or non-hexadecimal escapes are copied and nothing past
        // the end is read.
        {"%", "%"},
        {"%4", "%4"},
        {"a%zz", "a%zz"},
        {"%2", "%2"},
        {"%41%", "A%"},
    };
    for (const auto& [in, out] : cases) {
        // A heap copy without a terminator lets sanitizers catch over-reads.
        std::unique_ptr<char[]> exact(new char[in.size() ? in.size() : 1]);
        std::copy(in.begin(), in.end(), exact.get());
        EXPECT_EQ(urlDecode(exact.get(), in.size()), out) << in;
    }
}

TEST(UrlEncoding, RoundTripOfEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(urlDecode(urlEncode(all)), all);
}

}  // namespace
}  // namespace nuvex::orvo

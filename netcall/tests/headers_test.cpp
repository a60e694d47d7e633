#include "netcall/request.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace nuvex::orvo::http::client {
namespace {

using Headers = IRequest::Headers;

TEST(Headers, NamesIgnoreCaseAndKeepEveryOccurrence) {
    Headers headers;
    headers.emplace("Content-Type", "text/plain");
    headers.emplace("content-type", "Application/JSON");
    headers.emplace("X-Other", "1");

    EXPECT_EQ(headers.count("CONTENT-TYPE"), 2u);
    auto [first, last] = headers.equal_range("content-TYPE");
    std::multiset<std::string> values;
    for (auto it = first; it != last; ++it) values.insert(it->second);
    // Values are kept as given.
    EXPECT_EQ(values, (std::multiset<std::string>{"text/plain", "Application/JSON"}));
    EXPECT_EQ(headers.count("X-Othe"), 0u);
}

TEST(Headers, HashIsTheSumOfFoldedBytes) {
    const IRequest::HeadersHash hash;
    const IRequest::HeadersIequals equals;
    EXPECT_EQ(hash("Ab"), static_cast<std::size_t>('a' + 'b'));
    EXPECT_EQ(hash("Content-Type"), hash("cONTENT-tYPE"));
    // Anagrams hash alike and still differ.
    EXPECT_EQ(hash("abc"), hash("cab"));
    EXPECT_FALSE(equals("abc", "cab"));
    EXPECT_FALSE(equals("abc", "abcd"));
    EXPECT_TRUE(equals("", ""));
}

TEST(Headers, HighBytesAreUnsigned) {
    const IRequest::HeadersHash hash;
    const IRequest::HeadersIequals equals;
    // A byte of 0xFF adds 255, never -1, and folds to nothing else.
    EXPECT_EQ(hash(std::string("\xff")), 255u);
    EXPECT_EQ(hash(std::string("\xff\xff")), 510u);
    // Only ASCII letters fold: 0xC0 and 0xE0 stay distinct.
    EXPECT_FALSE(equals(std::string("\xc0"), std::string("\xe0")));
    EXPECT_TRUE(equals(std::string("X-\xd0\x9f"), std::string("x-\xd0\x9f")));
}

}  // namespace
}  // namespace nuvex::orvo::http::client

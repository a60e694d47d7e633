#include "http_server/headers.h"

#include "connection.h"

#include "http_server/path_router.h"
#include "http_server/request.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvex::orvo::client::http_server {
namespace {

TEST(HeadersTest, NamesAreCaseBlindAndOneValuePerName) {
    Headers headers;
    headers.set("Authorization", "Bearer a");
    ASSERT_NE(headers.find("authorization"), nullptr);
    EXPECT_EQ(*headers.find("AUTHORIZATION"), "Bearer a");
    headers.set("authorization", "Bearer b");
    EXPECT_EQ(headers.size(), 1u);
    EXPECT_EQ(*headers.find("Authorization"), "Bearer b");
    EXPECT_EQ(headers.begin()->first, "Authorization");
    EXPECT_EQ(headers.find("Authorizatio"), nullptr);
    EXPECT_EQ(CaseBlindHash()("Content-Length"), CaseBlindHash()("content-length"));
}

TEST(HeadParseTest, RequestLineAndHeaderLines) {
    struct Row {
        std::string head;
        aux::HeadStatus status;
        std::string method, target;
        bool http11;
    };
    const std::vector<Row> rows = {
        {"GET /x?y HTTP/1.1\r\n\r\n", aux::HeadStatus::Ok, "GET", "/x?y", true},
        {"POST / HTTP/1.0\r\n\r\n", aux::HeadStatus::Ok, "POST", "/", false},
        {"GET /x HTTP/2.0\r\n\r\n", aux::HeadStatus::BadVersion, "", "", true},
        {"GET /x http/1.1\r\n\r\n", aux::HeadStatus::BadVersion, "", "", true},
        {"GET /x  HTTP/1.1\r\n\r\n", aux::HeadStatus::BadVersion, "", "", true},
        {"GET /x\r\n\r\n", aux::HeadStatus::BadVersion, "", "", true},
        {"\r\n\r\n", aux::HeadStatus::BadVersion, "", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.head);
        aux::ParsedHead head;
        ASSERT_EQ(aux::parseHead(row.head, head), row.status);
        if (row.status != aux::HeadStatus::Ok) continue;
        EXPECT_EQ(head.method, row.method);
        EXPECT_EQ(head.target, row.target);
        EXPECT_EQ(head.http11, row.http11);
    }
}

TEST(HeadParseTest, HeadersKeepTheLastValueTrimmedAndSkipLinesWithoutColon) {
    aux::ParsedHead head;
    const std::string text =
        "GET / HTTP/1.1\r\nX-A:  one \r\nno colon here\r\nx-a:\ttwo\t\r\nAuthorization: Basic dTpw\r\n"
        "Empty:\r\n\r\n";
    ASSERT_EQ(aux::parseHead(text, head), aux::HeadStatus::Ok);
    EXPECT_EQ(*head.headers.find("X-A"), "two");
    EXPECT_EQ(*head.headers.find("empty"), "");
    EXPECT_EQ(head.headers.size(), 3u);
    ASSERT_EQ(head.credentialLines.size(), 1u);
    EXPECT_EQ(text.substr(head.credentialLines[0].first, head.credentialLines[0].second),
              "Authorization: Basic dTpw");
}

// What one parser reads otherwise than the next: refused.
TEST(HeadParseTest, AmbiguousHeaderLinesAreRefused) {
    using namespace std::string_literals;
    const std::pair<std::string, aux::HeadStatus> rows[] = {
        {"Host: a\r\nHost: b\r\n", aux::HeadStatus::BadHeader},
        {"host: a\r\nHOST: a\r\n", aux::HeadStatus::BadHeader},
        {"Host : a\r\n", aux::HeadStatus::BadHeader},
        {"Host\t: a\r\n", aux::HeadStatus::BadHeader},
        // A line that begins with white space continues the one before
        // (obs-fold) for some parsers and is dropped by others.
        {" Host: a\r\n", aux::HeadStatus::FoldedHeader},
        {"X-A: a\r\n b\r\n", aux::HeadStatus::FoldedHeader},
        {"X-A: a\r\n\tHost: b\r\n", aux::HeadStatus::FoldedHeader},
        {": a\r\n", aux::HeadStatus::BadHeader},
        {"X-A\0: a\r\n"s, aux::HeadStatus::BadHeader},
        {"X-A: a\0b\r\n"s, aux::HeadStatus::BadHeader},
        {"X-A: a\nHost: b\r\n", aux::HeadStatus::BadHeader},
        {"X-A: a\rb\r\n", aux::HeadStatus::BadHeader},
        {"X-A: a\x7f\r\n", aux::HeadStatus::BadHeader},
        {"X-A: a\tb, \xd0\x94\r\n", aux::HeadStatus::Ok},
        {"Host: a\r\nX-Host: b\r\n", aux::HeadStatus::Ok},
    };
    for (const auto& [lines, status] : rows) {
        SCOPED_TRACE(lines);
        aux::ParsedHead head;
        EXPECT_EQ(aux::parseHead("GET / HTTP/1.1\r\n" + lines + "\r\n", head), status);
    }
}

TEST(HeadParseTest, ContentLengthIsAStrictUnsigned32BitNumber) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"0", true},   {"17", true},  {"4294967295", true}, {"4294967296", false}, {"abc", false},
        {"-1", false}, {"+1", false}, {"", false},          {"1 2", false},        {"0x10", false},
    };
    for (const auto& [text, ok] : rows) {
        std::uint32_t value = 0;
        EXPECT_EQ(aux::parseContentLength(text, value), ok) << text;
    }
}

}  // namespace
}  // namespace nuvex::orvo::client::http_server

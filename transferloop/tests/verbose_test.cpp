/*
 * Checks the text that the curl verbose log is built from, on literal input: the hex dump of
 * transferred bytes, and the masking that keeps credentials and query strings out of header lines
 * and info texts. Each test calls its functions directly and shares no state with the others.
 * Expected texts are exact, so a change in spacing, padding or number of asterisks fails here.
 */
#include "verbose.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvex::curl::aux {
namespace {

TEST(VerboseDump, FortyBytesMakeTwoBlocks) {
    std::string data;
    // Bytes 0 to 31 give a to z, then a to f; bytes 32 to 39 give 0xa0 to 0xa7, which are outside
    // ASCII.
    for (int i = 0; i < 40; ++i) data += static_cast<char>(i < 32 ? 'a' + (i % 26) : 0x80 + i);
    const auto records =
        verboseRecords("<= Recv data", reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // One title, then an offset record and a row record for each block of up to 32 bytes. ASSERT
    // stops the test here, since the lines below index up to records[4].
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0], "<= Recv data, 0000000040 bytes");
    EXPECT_EQ(records[1], "0000: ");
    EXPECT_EQ(records[2].size(), 32u * 3 + 32);
    EXPECT_EQ(records[2].substr(0, 6), "61 62 ");
    // Each byte takes three characters in hex, so the text of a full row starts at 32 * 3 = 96.
    EXPECT_EQ(records[2].substr(96), "abcdefghijklmnopqrstuvwxyzabcdef");
    EXPECT_EQ(records[3], "0020: ");
    // 8 byte columns, 24 runs of four spaces, 8 characters (bytes above 0x7f
    // shown as ".").
    EXPECT_EQ(records[4].size(), 8u * 3 + 24 * 4 + 8);
    // A byte above 0x7f must print as two digits, without sign extension.
    EXPECT_EQ(records[4].substr(0, 3), "a0 ");
    EXPECT_EQ(records[4].substr(24, 96), std::string(96, ' '));
    // In the short row the text starts at 24 + 96 = 120.
    EXPECT_EQ(records[4].substr(120), "........");
}

TEST(VerboseDump, MasksSecretHeadersAndDropsQueries) {
    const std::string headers =
        "POST /x?ticket=q1 HTTP/1.1\r\nHost: h\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"
        "proxy-authorization: Basic cDpx\r\nX-ORVO-Token: eyJhbGciOi\r\nCookie: sid=c1\r\n"
        "Referer: https://h/p?ref=q2\r\nX-Other: visible?yes\r\n\r\n";
    const auto masked = maskHeaderLines(headers.data(), headers.size(), false);
    for (const char* secret : {"dXNlcjpwYXNz", "cDpx", "eyJhbGciOi", "sid=c1", "q1", "q2"}) {
        EXPECT_EQ(masked.find(secret), std::string::npos) << secret;
    }
    // The scheme is masked with the credentials, one asterisk per character: "Basic " is 6 and the
    // rest 12, giving 18.
    EXPECT_NE(masked.find("Authorization: ******************\r\n"), std::string::npos);
    EXPECT_NE(masked.find("POST /x HTTP/1.1\r\nHost: h\r\n"), std::string::npos);
    EXPECT_NE(masked.find("Referer: https://h/p\r\n"), std::string::npos);
    // A question mark in an ordinary header is not taken for a query, even with keepQueries false.
    EXPECT_NE(masked.find("X-Other: visible?yes\r\n"), std::string::npos);

    // Incoming lines come one at a time.
    const struct {
        std::string line;
        // Governs query strings only: the Set-Cookie and token rows are masked although it is
        // true.
        bool keepQueries;
        std::string logged;
    } rows[] = {
        {"Set-Cookie: sid=s1; HttpOnly\r\n", true, "Set-Cookie: ****************\r\n"},
        {"x-orvo-token: t1\r\n", true, "x-orvo-token: **\r\n"},
        {"Location: http://h/next?code=q3\r\n", false, "Location: http://h/next\r\n"},
        {"Location: http://h/next?code=q3\r\n", true, "Location: http://h/next?code=q3\r\n"},
        {"HTTP/1.1 302 Found\r\n", false, "HTTP/1.1 302 Found\r\n"},
        {"GET /a?b HTTP/1.1\r\n", true, "GET /a?b HTTP/1.1\r\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(maskHeaderLines(row.line.data(), row.line.size(), row.keepQueries), row.logged) << row.line;
    }
}

TEST(VerboseDump, InfoTextsLoseQueryStrings) {
    // The query ends at the closing quote, so the quote and line break survive.
    EXPECT_EQ(withoutQueryStrings("Issue another request to this URL: 'http://h:1/p?code=q1'\n"),
              "Issue another request to this URL: 'http://h:1/p'\n");
    EXPECT_EQ(withoutQueryStrings("a https://x/?q b http://y/z?w=1"), "a https://x/ b http://y/z");
    // Without a URL before it, a question mark stays.
    EXPECT_EQ(withoutQueryStrings("no url? here"), "no url? here");
    EXPECT_EQ(maskInfoText("Server auth using Basic with user 'alice'\n", false),
              "Server auth using Basic with user '*****'\n");
    EXPECT_EQ(maskInfoText("Proxy auth using Basic with user 'bob' to http://p/?q=1\n", true),
              "Proxy auth using Basic with user '***' to http://p/?q=1\n");
}

}  // namespace
}  // namespace nuvex::curl::aux

#include "url_parts.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::http::client {
namespace {

TEST(ProxyUrl, Composition) {
    const struct {
        const char* address;
        std::uint32_t port;
        const char* url;
    } rows[] = {
        {"", 3128, ""},
        {"10.0.0.1", 3128, "10.0.0.1:3128"},
        {"http://10.0.0.1/path/x", 8080, "http://10.0.0.1:8080/path/x"},
        {"https://proxy.example", 443, "https://proxy.example:443"},
        {"proxy//a", 1, "proxy:1//a"},
        // Only the two prefixes are recognised, exactly as written.
        {"HTTP://proxy", 1, "HTTP::1//proxy"},
        {"socks5://proxy", 1080, "socks5::1080//proxy"},
        // The port is appended even when the address names one.
        {"10.0.0.1:3128", 8080, "10.0.0.1:3128:8080"},
    };
    for (const auto& row : rows) EXPECT_EQ(composeProxyUrl(row.address, row.port), row.url) << row.address;
}

TEST(UrlCredentials, AreRemovedFromTheAuthorityOnly) {
    const struct {
        const char* url;
        const char* clean;
    } rows[] = {
        {"http://user:secret@host:1/p?q=a@b", "http://host:1/p?q=a@b"},
        {"https://user@host/", "https://host/"},
        {"http://host/path@x", "http://host/path@x"},
        {"ftp://a:b@c@host", "ftp://host"},
        {"user:pw@host/x", "host/x"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(withoutCredentials(row.url), row.clean) << row.url;
}

TEST(RedirectProtocols, NeverDowngrade) {
    EXPECT_EQ(redirectProtocols("https://h/"), "https");
    EXPECT_EQ(redirectProtocols("HTTPS://h/"), "https");
    EXPECT_EQ(redirectProtocols("http://h/"), "http,https");
    EXPECT_EQ(redirectProtocols("ftp://h/"), "ftp");
    EXPECT_EQ(redirectProtocols("no scheme"), "https");
}

}  // namespace
}  // namespace nuvex::orvo::http::client

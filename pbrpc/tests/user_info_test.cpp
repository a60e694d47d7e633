#include "user_info.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::pbrpc {
namespace {

TEST(UserInfoTest, RemovesCredentialsOfEveryUrl) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"https://platform.test/a", "https://platform.test/a"},
        {"https://user:pass@platform.test:8443/a?b=c@d", "https://platform.test:8443/a?b=c@d"},
        {"http://user@host", "http://host"},
        {"http://us@er:p@ss@host/x", "http://host/x"},
        {"ftp://a:b@h1/x and http://c:d@h2?q", "ftp://h1/x and http://h2?q"},
        {"no url here, user@host", "no url here, user@host"},
        {"/upstream/path", "/upstream/path"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(withoutUserInfo(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace nuvex::orvo::pbrpc
